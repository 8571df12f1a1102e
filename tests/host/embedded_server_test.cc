#include "app/embedded_server.h"

#include "host/net/net_connection.h"
#include "platform/data/errors.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

#include <gtest/gtest.h>

TEST(EmbeddedServer, CreatesTheDemoDatabaseListensOnLoopbackAndStops) {
    QTemporaryDir dir;
    const QString db = dir.filePath("demo.db");
    app::EmbeddedServer server;
    server.start(INVOICE_SERVER_PATH, db);
    ASSERT_TRUE(server.running());
    EXPECT_EQ(server.host(), "127.0.0.1");
    EXPECT_GT(server.port(), 0);
    EXPECT_TRUE(QFileInfo(db).size() > 0);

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

// Gone, or a zombie waiting for whoever adopted it to reap it.
bool processEnded(qint64 pid) {
    if (::kill(pid_t(pid), 0) != 0) return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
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
