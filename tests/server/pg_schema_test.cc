// Schema creation on PostgreSQL when several servers start on one new store at once.
#include "server/storage/schema.h"
#include "tests/server/pg_test_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(PgSchema, ServersMigratingANewStoreTogetherAllSucceed) {
    PG_TEST_REQUIRE_SERVER();
    pgtest::ScratchSchema schema;
    constexpr int kServers = 6;
    // Each thread writes only its own slot, so the vector needs no lock; a slot left empty means
    // that server's migration succeeded.
    std::vector<std::string> failures(kServers);
    std::vector<std::thread> servers;
    servers.reserve(kServers);
    for (int i = 0; i < kServers; ++i)
        servers.emplace_back([&, i] {
            // An exception leaving a thread's function would call std::terminate and end the whole
            // test program, so its text is kept for the main thread to check.
            try {
                auto db = server::openDatabase(schema.conninfo());
                server::migrateSchema(*db);
            } catch (const std::exception& e) {
                failures[i] = e.what();
            }
        });
    // Joining first makes every slot safe to read.
    for (auto& t : servers) t.join();
    for (const std::string& f : failures) EXPECT_EQ(f, "");
    auto db = server::openDatabase(schema.conninfo());
    EXPECT_EQ(server::storedSchemaVersion(*db), server::currentSchemaVersion());
    auto versions = db->prepare("SELECT COUNT(*) FROM SCHEMA_VERSION");
    ASSERT_TRUE(versions->step());
    // Six migrations, yet one version row: a second would mean two servers both recorded the
    // schema.
    EXPECT_EQ(versions->columnInt64(0), 1);
}

}  // namespace
