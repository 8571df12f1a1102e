#include "app/embedded_server.h"

#include "host/net/net_connection.h"
#include "platform/data/errors.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifdef INVOICE_SERVER_PATH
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
#endif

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
