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
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

TEST(EmbeddedServer, CreatesTheDemoDatabaseListensOnLoopbackAndStops) {
    QTemporaryDir dir;
    const QString db = dir.filePath("demo.db");
    app::EmbeddedServer server;
    server.setLogFile(dir.filePath("server.log"));
    server.start(INVOICE_SERVER_PATH, db);
    ASSERT_TRUE(server.running());
    EXPECT_EQ(server.host(), "127.0.0.1");
    EXPECT_GT(server.port(), 0);
    EXPECT_TRUE(QFileInfo(db).size() > 0);
    // Every invoice and client is in these files: nobody but their owner reads them.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(dir.filePath("server.log")); }, 10000));
    for (const QString& name : {QStringLiteral("demo.db"), QStringLiteral("demo.db-wal"), QStringLiteral("server.log")}) {
        const QFileInfo file(dir.filePath(name));
        EXPECT_TRUE(file.exists()) << name.toStdString();
        EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                        QFileDevice::WriteOther),
                  QFileDevice::Permissions()) << name.toStdString();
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

TEST(EmbeddedServer, RefusesWhatTheHostsMessageLimitRefuses) {
    QTemporaryDir dir;
    app::EmbeddedServer server;
    server.setMaxMessageMb(1);
    server.start(INVOICE_SERVER_PATH, dir.filePath("demo.db"));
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
        previous_ = host::setHostLogSink([this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
    }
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
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

TEST(EmbeddedServer, AKilledServerIsStartedAgainAndAConnectionFollowsItToItsNewPort) {
    QTemporaryDir dir;
    HostLogCapture log;
    app::EmbeddedServer server;
    int restarts = 0;
    server.onRestarted = [&] { ++restarts; };
    server.onGaveUp = [](const std::string& text) { ADD_FAILURE() << text; };
    server.setLogFile(dir.filePath("server.log"));
    server.start(INVOICE_SERVER_PATH, dir.filePath("demo.db"));

    // As the screen does: the address comes from the host at every connect.
    int hostPort = server.port();
    host::TNetConnection conn;
    conn.BeforeConnect = [&](host::TNetConnection& c) {
        c.setHost("127.0.0.1");
        c.setPort(hostPort);
    };
    conn.Open();
    ASSERT_TRUE(conn.AppServer().GetMax("0001").ok);

    const int oldPort = server.port();
    const qint64 oldPid = server.processId();
    ::kill(pid_t(oldPid), SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return restarts == 1; }, 30000)) << log.all();
    ASSERT_TRUE(server.running());
    EXPECT_NE(server.processId(), oldPid);
    EXPECT_TRUE(log.has("terminou de forma anormal")) << log.all();
    EXPECT_TRUE(log.has("reiniciado em 127.0.0.1:" + std::to_string(server.port()))) << log.all();
    hostPort = server.port();  // the host points its settings at the new server

    // The call that meets the dead server fails in Portuguese only, the transport's own
    // detail in the log; the repeat reaches the new server. (The kernel may hand the new
    // server the old port: then the first call may already succeed.)
    if (server.port() != oldPort) {
        try {
            conn.AppServer().GetMax("0001");
            ADD_FAILURE() << "a call to the dead server succeeded";
        } catch (const host::ServerUnavailable& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Servidor de aplicação indisponível em 127.0.0.1:" + std::to_string(oldPort) +
                          ". Verifique se ele está em execução.");
        }
        EXPECT_TRUE(log.has("GetMax em 127.0.0.1:" + std::to_string(oldPort) + " falhou (código 14): "))
            << log.all();
    }
    const host::ServerResult again = conn.AppServer().GetMax("0001");
    EXPECT_TRUE(again.ok) << again.message;
    EXPECT_EQ(conn.Port(), server.port());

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
    probe.start(EMBEDDED_SERVER_PROBE_PATH, {INVOICE_SERVER_PATH, dir.filePath("demo.db")});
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
    server.start(fakeServer(dir, "exit 3"), dir.filePath("demo.db"));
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
    server.start(fakeServer(dir, "head -c 4194304 /dev/zero | tr '\\0' x; exec sleep 30"), dir.filePath("demo.db"));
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
                 dir.filePath("demo.db"));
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
        server.start(dir.filePath("no_such_server"), dir.filePath("demo.db"), 5000);
        FAIL();
    } catch (const platform::Error& e) {
        EXPECT_NE(std::string(e.what()).find("Não foi possível iniciar o servidor"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(server.running());
}
