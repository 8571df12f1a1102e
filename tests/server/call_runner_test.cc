// A call's run on busy storage: it is tried again while the caller waits, and stops as
// soon as the caller has given up.
#include "server/call_runner.h"
#include "server/service_error.h"
#include "tests/server/scratch_store.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using server::DatabaseError;
using server::DbErrorKind;

// Runs each test once per engine, on a new store with an empty table T, so that no test sees
// another's rows.
class CallRunnerTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        SKIP_UNLESS_ENGINE(GetParam());
        store_ = std::make_unique<storetest::ScratchStore>(GetParam());
        // Two connections, because the test of idle connections holds both at the same time.
        pool_ = std::make_unique<server::ConnectionPool>(store_->location(), 2);
        auto db = pool_->acquire();
        // The primary key does part of the checking: busyFor inserts the same "k" on each run, so
        // a row left by a failed run would make the next one fail on the duplicate.
        db->exec("CREATE TABLE T (K TEXT PRIMARY KEY)");
    }
    // The pool goes first, so its connections are closed before the store under them is removed.
    // When SetUp skipped the engine both pointers are null and the resets do nothing.
    void TearDown() override {
        pool_.reset();
        store_.reset();
    }
    std::int64_t rows() {
        auto db = pool_->acquire();
        auto st = db->prepare("SELECT COUNT(*) FROM T");
        st->step();
        return st->columnInt64(0);
    }

    std::unique_ptr<storetest::ScratchStore> store_;
    std::unique_ptr<server::ConnectionPool> pool_;
};

// Work that meets a lock timeout on its first runs, each after writing in its transaction.
std::function<void(server::Database&)> busyFor(int busyRuns, int& runs) {
    // `runs` is held by reference and must outlive the returned function; the caller reads it to
    // learn how often the work ran.
    return [busyRuns, &runs](server::Database& db) {
        server::Transaction tx(db);
        auto st = db.prepare("INSERT INTO T (K) VALUES (?)");
        st->bindText(1, "k");
        st->step();
        // The count goes up before the comparison: with busyRuns 2, runs 1 and 2 throw and run 3
        // commits. The throw leaves `tx` uncommitted, so the insert is rolled back.
        if (++runs <= busyRuns) throw DatabaseError(DbErrorKind::Busy, "tempo de espera de bloqueio esgotado");
        tx.commit();
    };
}

TEST_P(CallRunnerTest, BusyStorageIsTriedAgainWhileTheCallerWaits) {
    int runs = 0, resets = 0;
    // The fourth argument is asked whether the caller has gone; the last is called before a run is
    // repeated, so three attempts give two resets.
    const server::CallOutcome o = server::runCall(
        *pool_, server::CallKind::Write, busyFor(2, runs), [] { return false; }, [&] { ++resets; });
    EXPECT_TRUE(o.ok) << o.message;
    EXPECT_EQ(o.attempts, 3);
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(resets, 2);
    EXPECT_EQ(rows(), 1);  // the runs that failed left nothing

    // The committed "k" has to go, or the next inserts would fail on the duplicate key instead of
    // reaching the Busy error.
    pool_->acquire()->exec("DELETE FROM T");
    runs = 0;
    const server::CallOutcome worn =
        server::runCall(*pool_, server::CallKind::Write, busyFor(100, runs), [] { return false; });
    EXPECT_FALSE(worn.ok);
    // `refused` is kept for a decision of the service itself; storage that stays busy is a
    // failure, though the caller hears that nothing was stored.
    EXPECT_FALSE(worn.refused);
    EXPECT_EQ(runs, server::kCallAttempts);
    EXPECT_EQ(worn.message, "Falha no armazenamento do servidor; nada foi gravado.");
}

TEST_P(CallRunnerTest, CallerThatGaveUpGetsNoFurtherRun) {
    int runs = 0;
    bool gone = false;
    const server::CallOutcome o = server::runCall(*pool_, server::CallKind::Write, busyFor(100, runs), [&] {
        // The answer follows the run count: false after the first run, so a second is made, and
        // true after it, so there is no third although the work would stay busy for 100.
        gone = runs >= 2;  // the client is cancelled during the second run
        return gone;
    });
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(o.attempts, 2);
    EXPECT_NE(o.message.find("cancelada ou passou do prazo"), std::string::npos) << o.message;
    EXPECT_EQ(rows(), 0);
}

TEST_P(CallRunnerTest, RefusalsAndOtherFailuresAreNotRetried) {
    int runs = 0;
    // The comma operator counts the run before throwing, which lets one counter serve both calls;
    // a total of 2 at the end means neither was repeated.
    const server::CallOutcome refused = server::runCall(
        *pool_, server::CallKind::Write, [&](server::Database&) { ++runs, throw server::ServiceError("Recusado."); },
        [] { return false; });
    EXPECT_TRUE(refused.refused);
    EXPECT_EQ(refused.message, "Recusado.");
    const server::CallOutcome broken = server::runCall(
        *pool_, server::CallKind::Write,
        [&](server::Database&) { ++runs, throw DatabaseError(DbErrorKind::Other, "x"); }, [] { return false; });
    EXPECT_FALSE(broken.refused);
    EXPECT_EQ(runs, 2);
}

TEST_P(CallRunnerTest, AFaultOfTheStoreIsNamedAndOnlyAWriteSaysNothingWasStored) {
    // Messages are compared whole, so the "x" of the thrown error must not reach the caller, and a
    // read must not carry the ending "nada foi gravado".
    struct Case {
        DbErrorKind error;
        server::CallKind call;
        const char* message;
    } const cases[] = {
        {DbErrorKind::DiskFull, server::CallKind::Write,
         "O disco do armazenamento do servidor está cheio; nada foi gravado."},
        {DbErrorKind::DiskFull, server::CallKind::Read, "O disco do armazenamento do servidor está cheio."},
        {DbErrorKind::ReadOnly, server::CallKind::Write,
         "O armazenamento do servidor não aceita gravações (somente leitura); nada foi gravado."},
        {DbErrorKind::Connection, server::CallKind::Read, "O armazenamento do servidor está indisponível."},
        {DbErrorKind::Damaged, server::CallKind::Read, "O arquivo do armazenamento do servidor está danificado."},
        {DbErrorKind::Other, server::CallKind::Read, "Falha no armazenamento do servidor."},
    };
    for (const Case& c : cases) {
        const server::CallOutcome o = server::runCall(
            *pool_, c.call, [&](server::Database&) { throw DatabaseError(c.error, "x"); }, [] { return false; });
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.message, c.message);
    }
}

// A connection that can no longer write is dropped: the next call opens a new one and
// succeeds, with no restart of the server.
TEST_P(CallRunnerTest, AConnectionThatCannotWriteIsReplacedByTheNextCall) {
    {
        // The inner block hands the connection back to the pool; while it was still held, the call
        // below would be given another one that can write.
        auto db = pool_->acquire();
        // Both settings belong to the session, not to the store, so a newly opened connection can
        // write again.
        db->exec(db->engine() == "sqlite" ? "PRAGMA query_only = ON" : "SET default_transaction_read_only = on");
    }
    const auto insert = [](server::Database& db) {
        server::Transaction tx(db);
        db.exec("INSERT INTO T (K) VALUES ('k')");
        tx.commit();
    };
    const server::CallOutcome refused = server::runCall(*pool_, server::CallKind::Write, insert, [] { return false; });
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.message.find("somente leitura"), std::string::npos) << refused.message;
    const server::CallOutcome next = server::runCall(*pool_, server::CallKind::Write, insert, [] { return false; });
    EXPECT_TRUE(next.ok) << next.message;
    EXPECT_EQ(rows(), 1);
}

// Every idle connection opened under the same fault goes with the one that met it: the next
// call does not meet the fault again on another of them.
TEST_P(CallRunnerTest, AFaultOfTheStoreReplacesTheIdleConnectionsToo) {
    {
        // Holding both at once forces the pool to open two separate connections. Both are then
        // idle and read-only when the block ends.
        auto a = pool_->acquire();
        auto b = pool_->acquire();
        for (server::Database* db : {&*a, &*b})
            db->exec(db->engine() == "sqlite" ? "PRAGMA query_only = ON" : "SET default_transaction_read_only = on");
    }
    const auto insert = [](server::Database& db) {
        server::Transaction tx(db);
        db.exec("INSERT INTO T (K) VALUES ('k')");
        tx.commit();
    };
    EXPECT_FALSE(server::runCall(*pool_, server::CallKind::Write, insert, [] { return false; }).ok);
    // Had the first call dropped just its own connection, this one would be given the other
    // read-only one and fail.
    const server::CallOutcome next = server::runCall(*pool_, server::CallKind::Write, insert, [] { return false; });
    EXPECT_TRUE(next.ok) << next.message;
}

TEST(CallRunnerSqlite, AFullDiskIsNamedAndTheNextCallRecovers) {
    storetest::ScratchStore store("sqlite");
    server::ConnectionPool pool(store.location(), 1);
    {
        auto db = pool.acquire();
        db->exec("CREATE TABLE T (K TEXT)");
        // The store's room ends here, as a full disk ends it.
        auto st = db->prepare("PRAGMA page_count");
        st->step();
        // With the limit at the present page count the file cannot grow by a page. SQLite keeps
        // this limit per connection, so it disappears with the connection.
        db->exec("PRAGMA max_page_count = " + std::to_string(st->columnInt64(0)));
    }
    const auto fill = [](server::Database& db) {
        server::Transaction tx(db);
        auto st = db.prepare("INSERT INTO T (K) VALUES (?)");
        // 100000 bytes exceed even SQLite's largest page of 65536, so the row needs new pages
        // whatever free space is left in the existing ones.
        st->bindText(1, std::string(100000, 'x'));
        st->step();
        tx.commit();
    };
    const server::CallOutcome full = server::runCall(pool, server::CallKind::Write, fill, [] { return false; });
    EXPECT_EQ(full.message, "O disco do armazenamento do servidor está cheio; nada foi gravado.");
    // The same insert now fits, because the connection that carried the limit was replaced after
    // the failure.
    EXPECT_TRUE(server::runCall(pool, server::CallKind::Write, fill, [] { return false; }).ok);
}

// The engine's name becomes the suffix of the test name, so a failure shows which engine it came
// from.
INSTANTIATE_TEST_SUITE_P(Engines, CallRunnerTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
