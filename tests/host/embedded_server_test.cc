#include "app/embedded_server.h"

#include "host/net/host_log.h"
#include "host/net/net_connection.h"
#include "platform/data/errors.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <QCoreApplication>
#include <QTest>

#include <csignal>
#include <utility>

#include <unistd.h>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

// The socket in an owner-only folder of the data folder, as the host puts it.
QString socketIn(const QTemporaryDir& dir) { return dir.filePath(QStringLiteral("servidor/invoice.sock")); }

TEST(EmbeddedServer, CreatesTheDemoDatabaseListensOnItsOwnSocketAndStops) {
    QTemporaryDir dir;
    const QString db = dir.filePath("demo.db");
    app::EmbeddedServer server;
    server.setLogFile(dir.filePath("server.log"));
    server.start(INVOICE_SERVER_PATH, db, socketIn(dir));
    ASSERT_TRUE(server.running());
    EXPECT_EQ(server.host(), "unix:" + socketIn(dir));
    EXPECT_EQ(server.port(), 0);
    EXPECT_TRUE(QFileInfo(db).size() > 0);
    // Every invoice and client is in these files: nobody but their owner reads them, and
    // nobody but their owner reaches the server.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(dir.filePath("server.log")); }, 10000));
    for (const QString& name : {QStringLiteral("demo.db"), QStringLiteral("demo.db-wal"), QStringLiteral("server.log"),
                                QStringLiteral("servidor"), QStringLiteral("servidor/invoice.sock")}) {
        const QFileInfo file(dir.filePath(name));
        EXPECT_TRUE(file.exists()) << name.toStdString();
        EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                        QFileDevice::WriteOther | QFileDevice::ExeGroup | QFileDevice::ExeOther),
                  QFileDevice::Permissions())
            << name.toStdString();
    }

    host::TNetConnection conn;
    conn.setHost(server.host().toStdString());
    conn.setPort(server.port());
    conn.Open();  // answers a ping
    const host::ServerResult r = conn.AppServer().GetMax("0001");
    EXPECT_TRUE(r.ok) << r.message;
    conn.Close();

    server.stop();
    EXPECT_FALSE(server.running());
}

// `invoice_server --check` on the socket, run by `user` (empty: this one): exit code and output.
std::pair<int, QString> checkAs(const QString& user, const QString& socket) {
    QStringList args{QStringLiteral("--check"), QStringLiteral("unix:") + socket};
    QString program = QStringLiteral(INVOICE_SERVER_PATH);
    if (!user.isEmpty()) {
        args = QStringList{QStringLiteral("--reuid=") + user, QStringLiteral("--regid=") + user,
                           QStringLiteral("--clear-groups"), program} +
               args;
        program = QStringLiteral("setpriv");
    }
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(program, args);
    if (!check.waitForFinished(30000)) return {-1, QStringLiteral("sem resposta")};
    return {check.exitStatus() == QProcess::NormalExit ? check.exitCode() : -1, QString::fromUtf8(check.readAll())};
}

TEST(EmbeddedServer, AnotherAccountOfTheMachineCannotReachIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another account (nobody)";
    QTemporaryDir dir;
    // The data folder open to everyone, as a home folder may be: the server's own folder
    // and socket are what keep others out.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                          QFileDevice::ExeGroup);
    app::EmbeddedServer server;
    server.start(INVOICE_SERVER_PATH, dir.filePath("demo.db"), socketIn(dir));

    const auto [ownerCode, ownerText] = checkAs({}, socketIn(dir));
    EXPECT_EQ(ownerCode, 0) << ownerText.toStdString();
    // 65534: nobody and nogroup. The check ran (its own words), and found no server it may reach.
    const auto [otherCode, otherText] = checkAs(QStringLiteral("65534"), socketIn(dir));
    EXPECT_EQ(otherCode, 1) << otherText.toStdString();
    EXPECT_TRUE(otherText.contains(QStringLiteral("indisponível"))) << otherText.toStdString();
    server.stop();
}

TEST(EmbeddedServer, RefusesWhatTheHostsMessageLimitRefuses) {
    QTemporaryDir dir;
    app::EmbeddedServer server;
    server.setMaxMessageMb(1);
    server.start(INVOICE_SERVER_PATH, dir.filePath("demo.db"), socketIn(dir));
    host::TNetConnection conn;  // the default limit, far above 1 MB
    conn.setHost(server.host().toStdString());
    conn.setPort(server.port());
    conn.setThrowException(false);
    conn.Open();
    const host::ServerResult r = conn.AppServer().SetItens(std::string(2UL * 1024 * 1024, 'd'));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("excede o tamanho máximo permitido (1 MB)"), std::string::npos) << r.message;
    conn.Close();
    server.stop();
}

// Captures the host's log for the scope of a test.
class HostLogCapture {
public:
    HostLogCapture() {
        // The sink captures this object's address, so the object must stay in place while it is
        // installed. The mutex allows lines to arrive from another thread while a test is reading.
        previous_ = host::setHostLogSink([this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
    }
    // Puts the earlier sink back; otherwise the next log line would be written into a destroyed
    // object.
    ~HostLogCapture() { host::setHostLogSink(previous_); }
    bool has(const std::string& part) const {
        std::lock_guard lock(mutex_);
        for (const std::string& l : lines_)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    std::string all() const {
        std::lock_guard lock(mutex_);
        std::string s;
        for (const std::string& l : lines_) s += l + "\n";
        return s;
    }

private:
    host::HostLogSink previous_;
    // Mutable because the const readers have to lock it too.
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

TEST(EmbeddedServer, AKilledServerIsStartedAgainAndAConnectionReachesTheNewOne) {
    QTemporaryDir dir;
    HostLogCapture log;
    app::EmbeddedServer server;
    int restarts = 0;
    server.onRestarted = [&] { ++restarts; };
    server.onGaveUp = [](const std::string& text) { ADD_FAILURE() << text; };
    server.setLogFile(dir.filePath("server.log"));
    server.start(INVOICE_SERVER_PATH, dir.filePath("demo.db"), socketIn(dir));

    // As the screen does: the address comes from the host at every connect.
    host::TNetConnection conn;
    conn.BeforeConnect = [&](host::TNetConnection& c) {
        c.setHost(server.host().toStdString());
        c.setPort(server.port());
    };
    conn.setThrowException(false);
    conn.Open();
    ASSERT_TRUE(conn.AppServer().GetMax("0001").ok);

    const qint64 oldPid = server.processId();
    ::kill(pid_t(oldPid), SIGKILL);
    // While the server is down a call fails in Portuguese only, the transport's own detail
    // in the log.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.running(); }, 10000));
    const host::ServerResult down = conn.AppServer().GetMax("0001");
    EXPECT_FALSE(down.ok);
    EXPECT_EQ(down.message, "Servidor de aplicação indisponível em unix:" + socketIn(dir).toStdString() +
                                ". Verifique se ele está em execução.");
    EXPECT_TRUE(log.has("GetMax em unix:" + socketIn(dir).toStdString() + " falhou (código 14): ")) << log.all();

    ASSERT_TRUE(QTest::qWaitFor([&] { return restarts == 1; }, 30000)) << log.all();
    ASSERT_TRUE(server.running());
    EXPECT_NE(server.processId(), oldPid);
    EXPECT_TRUE(log.has("terminou de forma anormal")) << log.all();
    EXPECT_TRUE(log.has("reiniciado em unix:" + socketIn(dir).toStdString())) << log.all();

    // The new server took the socket the old one left; the next call reaches it at once.
    const host::ServerResult again = conn.AppServer().GetMax("0001");
    EXPECT_TRUE(again.ok) << again.message;

    // The server's call log went to the log file, not into the host's memory.
    QCoreApplication::processEvents();
    QFile serverLog(dir.filePath("server.log"));
    ASSERT_TRUE(serverLog.open(QIODevice::ReadOnly));
    EXPECT_TRUE(serverLog.readAll().contains("GetMax")) << "the server's output is not in its log file";
}

// Gone, or a zombie waiting for whoever adopted it to reap it.
bool processEnded(qint64 pid) {
    if (::kill(pid_t(pid), 0) != 0) return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray line = stat.readAll();
    const auto close = line.lastIndexOf(')');
    return close > 0 && line.mid(close + 2, 1) == "Z";
}

TEST(EmbeddedServer, DoesNotOutliveAHostThatEndsWithoutCleaningUp) {
    QTemporaryDir dir;
    QProcess probe;
    probe.start(EMBEDDED_SERVER_PROBE_PATH, {INVOICE_SERVER_PATH, dir.filePath("demo.db"), socketIn(dir)});
    ASSERT_TRUE(probe.waitForFinished(60000));
    const qint64 pid = probe.readAllStandardOutput().trimmed().toLongLong();
    ASSERT_GT(pid, 0) << probe.readAllStandardError().toStdString();
    QDeadlineTimer deadline(15000);
    while (!processEnded(pid) && !deadline.hasExpired()) QThread::msleep(20);
    EXPECT_TRUE(processEnded(pid)) << "the server outlived its host";
    if (!processEnded(pid)) ::kill(pid_t(pid), SIGKILL);
}

// A stand-in server: prints its listening line, then writes `bytes` of output and ends
// (or waits) as told.
QString fakeServer(const QTemporaryDir& dir, const QString& body) {
    QString path = dir.filePath("fake_server.sh");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(("#!/bin/sh\necho 'listening on 127.0.0.1:9'\n" + body + "\n").toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

TEST(EmbeddedServer, AServerThatKeepsEndingRightAfterItsStartIsLeftStoppedWithAClearText) {
    QTemporaryDir dir;
    HostLogCapture log;
    app::EmbeddedServer server;
    int restarts = 0;
    std::string gaveUp;
    server.onRestarted = [&] { ++restarts; };
    server.onGaveUp = [&](const std::string& text) { gaveUp = text; };
    server.start(fakeServer(dir, "exit 3"), dir.filePath("demo.db"), socketIn(dir));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !gaveUp.empty(); }, 20000)) << log.all();
    EXPECT_EQ(restarts, 2);
    EXPECT_NE(gaveUp.find("não foi reiniciado"), std::string::npos) << gaveUp;
    EXPECT_TRUE(log.has("terminou com o código 3")) << log.all();
    QTest::qWait(200);
    EXPECT_EQ(restarts, 2);
    EXPECT_FALSE(server.running());
}

TEST(EmbeddedServer, TheServersOutputGoesToItsLogFileAsItComes) {
    QTemporaryDir dir;
    app::EmbeddedServer server;
    server.setLogFile(dir.filePath("server.log"));
    // 4 MB of call log, then the server stays up.
    server.start(fakeServer(dir, "head -c 4194304 /dev/zero | tr '\\0' x; exec sleep 30"), dir.filePath("demo.db"),
                 socketIn(dir));
    const QFileInfo logFile(dir.filePath("server.log"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo(logFile.filePath()).size() >= 4194304; }, 20000))
        << QFileInfo(logFile.filePath()).size();
    server.stop();
}

TEST(EmbeddedServer, ALogFileThatGrowsTooLargeStartsAnew) {
    QTemporaryDir dir;
    app::EmbeddedServer server;
    server.setLogFile(dir.filePath("server.log"));
    // 20 MB of call log, then a last line, and the server stays up.
    server.start(fakeServer(dir, "head -c 20971520 /dev/zero | tr '\\0' x; echo; echo fim; exec sleep 30"),
                 dir.filePath("demo.db"), socketIn(dir));
    auto endsWithTheLastLine = [&] {
        QFile log(dir.filePath("server.log"));
        if (!log.open(QIODevice::ReadOnly) || log.size() < 4) return false;
        log.seek(log.size() - 4);
        return log.read(4) == "fim\n";
    };
    ASSERT_TRUE(QTest::qWaitFor(endsWithTheLastLine, 30000)) << QFileInfo(dir.filePath("server.log")).size();
    EXPECT_LT(QFileInfo(dir.filePath("server.log")).size(), 10 * 1024 * 1024);
    server.stop();
}

TEST(EmbeddedServer, AProgramThatDoesNotStartIsAClearError) {
    QTemporaryDir dir;
    app::EmbeddedServer server;
    try {
        server.start(dir.filePath("no_such_server"), dir.filePath("demo.db"), socketIn(dir), 5000);
        FAIL();
    } catch (const platform::Error& e) {
        EXPECT_NE(std::string(e.what()).find("Não foi possível iniciar o servidor"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(server.running());
}
