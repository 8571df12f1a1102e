// What the PostgreSQL backend adds to the storage contract (database_contract_test.cc runs
// that on both engines): placeholder rewriting, numbers read from result texts, error
// texts that quote no values, poisoned transactions, the server-side statement cache,
// reconnection, lock timeouts and deadlocks.
#include "server/storage/connection_pool.h"
#include "server/storage/postgres_database.h"
#include "tests/server/pg_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <thread>
#include <unistd.h>

namespace {

using server::Database;
using server::DatabaseError;
using server::DbErrorKind;

// Each ? outside quotes and comments becomes $1, $2 and so on from left to right, and count
// receives how many were replaced. In "SELECT '?', ?" the quoted mark stays as it is and uses up
// no number, so the mark after it becomes $1 and count is 1.
TEST(PgPlaceholders, RewritesOnlyPlaceholdersOutsideQuotesAndComments) {
    struct Case {
        const char* sql;
        const char* expected;
        int count;
    };
    // The quoted forms end by different rules. A doubled '' does not close a literal, a backslash
    // escapes the quote only after E, block comments nest, and a dollar quote closes only at its
    // own tag, so the apostrophe in "it's" opens nothing. An unterminated literal runs to the end
    // of the text, which leaves count at 0.
    const Case cases[] = {
        {"SELECT 1", "SELECT 1", 0},
        {"SELECT ? , ?", "SELECT $1 , $2", 2},
        {"WHERE A = ? AND B IN (?,?,?)", "WHERE A = $1 AND B IN ($2,$3,$4)", 4},
        {"SELECT '?', ?", "SELECT '?', $1", 1},
        {"SELECT 'it''s ?', ?", "SELECT 'it''s ?', $1", 1},
        {"SELECT E'\\' ?', ?", "SELECT E'\\' ?', $1", 1},
        {"SELECT '\\', ?", "SELECT '\\', $1", 1},  // standard strings: backslash is plain
        {"SELECT \"co?l\" FROM T WHERE X = ?", "SELECT \"co?l\" FROM T WHERE X = $1", 1},
        {"SELECT ? -- why?\n, ?", "SELECT $1 -- why?\n, $2", 2},
        {"SELECT ? -- trailing?", "SELECT $1 -- trailing?", 1},
        {"SELECT /* a ? /* nested ? */ still ? */ ?", "SELECT /* a ? /* nested ? */ still ? */ $1", 1},
        {"SELECT $$ ? $$, $tag$ it's ? $tag$, ?", "SELECT $$ ? $$, $tag$ it's ? $tag$, $1", 1},
        {"SELECT 'unterminated ?", "SELECT 'unterminated ?", 0},
        {"SELECT 'São ?', ?", "SELECT 'São ?', $1", 1},
    };
    for (const Case& c : cases) {
        // Starts at a value that no case expects, so the cases with no placeholder also prove that
        // count is written.
        int count = -1;
        EXPECT_EQ(server::translatePlaceholders(c.sql, count), c.expected) << c.sql;
        EXPECT_EQ(count, c.count) << c.sql;
    }
}

// Every test gets its own scratch schema with an empty table T, so row counts start at 0 and keys
// can be reused from test to test.
class PgDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        PG_TEST_REQUIRE_SERVER();
        schema_ = std::make_unique<pgtest::ScratchSchema>();
        db_ = server::openDatabase(schema_->conninfo());
        db_->exec("CREATE TABLE T (K TEXT PRIMARY KEY, S TEXT, D DOUBLE PRECISION, I BIGINT)");
    }

    // K is the primary key, so a repeated key makes step() throw; several tests insert a key twice
    // for exactly that.
    void insert(Database& db, std::string_view key, std::string_view s = "") {
        auto st = db.prepare("INSERT INTO T (K, S) VALUES (?, ?)");
        st->bindText(1, key);
        st->bindText(2, s);
        st->step();
    }

    // Runs on the connection it is given: inside an open transaction it would also see that
    // transaction's own uncommitted rows.
    std::int64_t count(Database& db) {
        auto st = db.prepare("SELECT COUNT(*) FROM T");
        EXPECT_TRUE(st->step());
        return st->columnInt64(0);
    }

    // The server process behind `db`, ended from another connection.
    void terminateBackend(Database& db) {
        // Asked through db itself, because the function names the process that serves the asking
        // connection.
        auto pid = db.prepare("SELECT pg_backend_pid()");
        ASSERT_TRUE(pid->step());
        const std::int64_t backend = pid->columnInt64(0);
        auto kill = schema_->admin().prepare("SELECT pg_terminate_backend(CAST(? AS INTEGER))");
        kill->bindInt64(1, backend);
        kill->step();
        // Termination is asynchronous: wait until the backend is gone.
        for (int i = 0; i < 200; ++i) {
            auto alive = schema_->admin().prepare("SELECT 1 FROM pg_stat_activity WHERE pid = CAST(? AS INTEGER)");
            alive->bindInt64(1, backend);
            if (!alive->step()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Declared before db_ and so destroyed after it: the connection is closed before the schema
    // object goes.
    std::unique_ptr<pgtest::ScratchSchema> schema_;
    std::unique_ptr<Database> db_;
};

// One row is read through both numeric getters. PostgreSQL sends a boolean as the text t or f,
// which has to read as 1 or 0, and a text that is no number reads as zero.
TEST_F(PgDatabase, ResultTextsReadAsNumbersLikeSqlite) {
    auto st = db_->prepare("SELECT 1 > 0, 1 < 0, CAST(2.75 AS DOUBLE PRECISION), CAST(-7 AS BIGINT), '1e300', 'abc'");
    ASSERT_TRUE(st->step());
    EXPECT_EQ(st->columnInt64(0), 1);
    EXPECT_EQ(st->columnInt64(1), 0);
    EXPECT_EQ(st->columnDouble(0), 1.0);
    // The fraction is cut off, not rounded: 2.75 gives 2, where rounding would give 3.
    EXPECT_EQ(st->columnInt64(2), 2);
    EXPECT_EQ(st->columnDouble(2), 2.75);
    EXPECT_EQ(st->columnInt64(3), -7);
    EXPECT_EQ(st->columnInt64(4), std::numeric_limits<std::int64_t>::max());  // clamped, never overflowed
    EXPECT_EQ(st->columnInt64(5), 0);
    EXPECT_EQ(st->columnDouble(5), 0.0);
}

TEST_F(PgDatabase, ErrorsHaveTheirKindAndNeverQuoteValues) {
    insert(*db_, "segredo-123");
    // PostgreSQL's detail for a duplicate key names the key's value. The error must leave that out
    // and still carry the SQLSTATE 23505, by which the cause can be recognised.
    try {
        insert(*db_, "segredo-123");
        FAIL() << "duplicate key accepted";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.kind(), DbErrorKind::UniqueViolation);
        EXPECT_EQ(std::string(e.what()).find("segredo-123"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("23505"), std::string::npos) << e.what();
    }
    // The server's own message for a malformed number quotes the text it was given, so this is a
    // second way for a value to reach an error.
    try {
        auto st = db_->prepare("UPDATE T SET D = ?");
        st->bindText(1, "valor-confidencial");
        st->step();
        FAIL() << "text accepted as a number";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.kind(), DbErrorKind::Other);
        EXPECT_EQ(std::string(e.what()).find("confidencial"), std::string::npos) << e.what();
        // Both ways of reading the error give the same text, so what was checked on the exception
        // holds for lastError() too.
        EXPECT_EQ(db_->lastError(), e.what());
    }
    // The whole chain is inside the check, so it does not matter whether prepare() or step()
    // reports the bad text.
    EXPECT_THROW(db_->prepare("SELEC nonsense")->step(), DatabaseError);
    auto st = db_->prepare("SELECT K FROM T WHERE K = ?");
    // Bind positions count from 1, and this statement has a single placeholder, so 2 is out of
    // range.
    EXPECT_THROW(st->bindText(2, "x"), DatabaseError);
    EXPECT_THROW(server::openDatabase("host=127.0.0.1 port=1 dbname=x user=x password=senha-secreta connect_timeout=2"),
                 DatabaseError);
    // The same failed connection again, this time to look at the error: the host must be in it,
    // the password must not. No FAIL is needed after the call, since the check above already
    // demands the throw.
    try {
        server::openDatabase("host=127.0.0.1 port=1 dbname=x user=x password=senha-secreta connect_timeout=2");
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.kind(), DbErrorKind::Connection);
        EXPECT_EQ(std::string(e.what()).find("senha-secreta"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("127.0.0.1"), std::string::npos) << e.what();
    }
}

TEST_F(PgDatabase, TransactionsAreAllOrNothing) {
    {
        // The end of this block destroys tx without a commit, and that is what undoes the insert.
        server::Transaction tx(*db_);
        insert(*db_, "0001");
        EXPECT_TRUE(db_->inTransaction());
    }  // not committed: rolled back
    EXPECT_FALSE(db_->inTransaction());
    EXPECT_EQ(count(*db_), 0);

    // A statement that failed poisons the transaction: its commit must not report success.
    db_->begin();
    insert(*db_, "0001");
    EXPECT_THROW(insert(*db_, "0001"), DatabaseError);
    // PostgreSQL answers COMMIT in a failed transaction with a rollback and no error, so commit()
    // has to notice this itself. The transaction is over after the throw; no rollback() follows
    // here.
    EXPECT_THROW(db_->commit(), DatabaseError);
    EXPECT_FALSE(db_->inTransaction());
    EXPECT_EQ(count(*db_), 0);

    // A text the server cannot prepare does not poison it.
    db_->begin();
    insert(*db_, "0002");
    // PostgreSQL normally aborts a transaction on any error, a syntax error included. That 0002
    // and 0003 are both stored shows that a failed preparation is kept apart from the transaction
    // around it.
    EXPECT_THROW(db_->prepare("SELECT FROM WHERE ?")->step(), DatabaseError);
    insert(*db_, "0003");
    db_->commit();
    EXPECT_EQ(count(*db_), 2);

    // commit() without a transaction is an error while rollback() is not, so cleanup code may call
    // rollback() without asking first.
    EXPECT_THROW(db_->commit(), DatabaseError);
    db_->rollback();  // harmless without a transaction
    db_->begin();
    // The refused second begin() leaves the first transaction open, which the rollback below then
    // ends.
    EXPECT_THROW(db_->begin(), DatabaseError);
    db_->rollback();
}

TEST_F(PgDatabase, ExecRunsSeveralStatements) {
    db_->exec("INSERT INTO T (K) VALUES ('a'); INSERT INTO T (K) VALUES ('b');");
    EXPECT_EQ(count(*db_), 2);
    // 'c' is valid and comes first; the count staying at 2 shows that it was undone together with
    // the duplicate 'a'.
    EXPECT_THROW(db_->exec("INSERT INTO T (K) VALUES ('c'); INSERT INTO T (K) VALUES ('a')"), DatabaseError);
    EXPECT_EQ(count(*db_), 2);  // one simple query is one implicit transaction
}

// Runs 400 different texts twice, more than the cache may hold, so the second round meets texts
// that had to be dropped. The added i shows that the right statement ran: round 1 with i = 399
// must give 400.
TEST_F(PgDatabase, StatementCacheStaysBoundedAndCorrect) {
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 400; ++i) {
            auto st = db_->prepare("SELECT CAST(? AS BIGINT) + " + std::to_string(i));
            st->bindInt64(1, round);
            ASSERT_TRUE(st->step());
            ASSERT_EQ(st->columnInt64(0), i + round);
        }
    }
    // This view lists the prepared statements of the asking session only. The upper bound shows
    // that dropped statements are also released on the server, the lower one that statements are
    // really kept.
    auto prepared = db_->prepare("SELECT COUNT(*) FROM pg_prepared_statements");
    ASSERT_TRUE(prepared->step());
    EXPECT_LE(prepared->columnInt64(0), 300);
    EXPECT_GE(prepared->columnInt64(0), 200);

    // Two statements of one text, used in turn, keep their own results.
    insert(*db_, "0001", "x");
    insert(*db_, "0002", "y");
    auto a = db_->prepare("SELECT S FROM T WHERE K = ?");
    auto b = db_->prepare("SELECT S FROM T WHERE K = ?");
    a->bindText(1, "0001");
    b->bindText(1, "0002");
    // Both are stepped before either is read, so a result kept per text instead of per statement
    // would show up as "y" in a.
    ASSERT_TRUE(a->step());
    ASSERT_TRUE(b->step());
    EXPECT_EQ(a->columnText(0), "x");
    EXPECT_EQ(b->columnText(0), "y");
}

TEST_F(PgDatabase, LostConnectionIsReopenedOutsideATransactionOnly) {
    insert(*db_, "0001");
    auto select = db_->prepare("SELECT COUNT(*) FROM T WHERE K = ?");
    select->bindText(1, "0001");
    ASSERT_TRUE(select->step());

    // A connection lost while idle (a restart of PostgreSQL ends every backend) is found
    // before its next statement: that statement runs, re-prepared, on a new connection.
    terminateBackend(*db_);
    // The key is not bound again: the count of 1 below needs the earlier binding to survive both
    // the reset and the new connection.
    select->reset();
    ASSERT_TRUE(select->step());
    EXPECT_EQ(select->columnInt64(0), 1);

    db_->begin();
    insert(*db_, "0002");
    terminateBackend(*db_);
    try {
        // Reconnecting here would store 0003 by itself, without the 0002 that was lost, so the
        // statement has to fail instead.
        insert(*db_, "0003");
        FAIL() << "statement ran on a lost transaction";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.kind(), DbErrorKind::Connection);
    }
    // The loss does not quietly end the transaction for its caller: commit() still throws, and
    // rollback() clears the state so that the count can run on a new connection.
    EXPECT_THROW(db_->commit(), DatabaseError);
    db_->rollback();
    EXPECT_EQ(count(*db_), 1);  // nothing of the lost transaction was stored
}

// A restart of PostgreSQL ends every pooled connection while it waits: each call after it
// still succeeds, the first included, on a connection opened for it.
TEST_F(PgDatabase, EveryPooledConnectionEndedByARestartIsReopenedBeforeUse) {
    constexpr int kConnections = 4;
    const std::string name = "pool_restart_" + std::to_string(::getpid());
    // The application name marks this pool's backends in pg_stat_activity; the process id in it
    // keeps test processes running side by side from ending each other's.
    server::ConnectionPool pool(schema_->conninfo() + " application_name=" + name, kConnections);
    // Takes all the leases before using any, which forces the pool to hand out four connections at
    // once instead of the same one four times. They go back when the vector is destroyed at the
    // end of the call.
    const auto holdAll = [&](const std::function<void(Database&)>& use) {
        std::vector<server::ConnectionPool::Lease> leases;
        leases.reserve(kConnections);
        for (int i = 0; i < kConnections; ++i) leases.push_back(pool.acquire());
        for (auto& lease : leases) use(*lease);
    };
    // Fills the pool, so that four connections are open and idle when they are ended.
    holdAll([](Database&) {});
    auto kill = schema_->admin().prepare(
        "SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE application_name = ?");
    kill->bindText(1, name);
    ASSERT_TRUE(kill->step());
    ASSERT_EQ(kill->columnInt64(0), kConnections);
    for (int i = 0; i < 200; ++i) {
        auto alive = schema_->admin().prepare("SELECT 1 FROM pg_stat_activity WHERE application_name = ?");
        alive->bindText(1, name);
        if (!alive->step()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    int answered = 0;
    // T is empty, so a working connection answers 0. Errors are caught for each lease, so that one
    // bad connection does not hide the state of the others.
    holdAll([&](Database& db) {
        try {
            answered += count(db) == 0 ? 1 : 0;
        } catch (const DatabaseError& e) {
            ADD_FAILURE() << e.what();
        }
    });
    EXPECT_EQ(answered, kConnections);
}

TEST_F(PgDatabase, ARowLockIsWaitedForABoundedTime) {
    // The lock timeout that a connection has when its conninfo does not set one.
    auto show = db_->prepare("SHOW lock_timeout");
    ASSERT_TRUE(show->step());
    EXPECT_EQ(show->columnText(0), "15s");

    insert(*db_, "0001");
    // A short timeout keeps the test fast, and the search_path makes T the same table that db_ has
    // locked.
    auto impatient = server::openDatabase(pgtest::serverConninfo() +
                                          " options='-c lock_timeout=100ms -c search_path=" + schema_->name() + "'");
    db_->begin();
    auto hold = db_->prepare("UPDATE T SET S = 'a' WHERE K = '0001'");
    // Takes the row lock, which lasts until db_->rollback() at the end of the test.
    hold->step();
    impatient->begin();
    auto wait = impatient->prepare("UPDATE T SET S = 'b' WHERE K = '0001'");
    try {
        wait->step();
        FAIL() << "the row lock was not waited for";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.kind(), DbErrorKind::Busy);
    }
    impatient->rollback();
    db_->rollback();
}

TEST_F(PgDatabase, DeadlockIsReportedAsBusy) {
    insert(*db_, "0001");
    insert(*db_, "0002");
    auto other = server::openDatabase(schema_->conninfo());
    for (Database* db : {db_.get(), other.get()}) {
        try {
            db->exec("SET deadlock_timeout = '100ms'");  // needs a superuser; else the 1 s default
        } catch (const DatabaseError&) {
        }
    }
    auto touch = [](Database& db, std::string_view key) {
        auto st = db.prepare("UPDATE T SET S = 'x' WHERE K = ?");
        st->bindText(1, key);
        st->step();
    };
    db_->begin();
    other->begin();
    // Each transaction now holds one row; each then asks for the other's, which closes the circle.
    touch(*db_, "0001");
    touch(*other, "0002");
    // Written by the thread and read only after join(), so neither this nor otherFailed needs a
    // lock.
    DbErrorKind otherKind = DbErrorKind::Other;
    bool otherFailed = false;
    std::thread second([&] {
        try {
            touch(*other, "0001");  // waits for the first transaction
        } catch (const DatabaseError& e) {
            otherFailed = true;
            otherKind = e.kind();
            // Frees row 0002, for which the main thread may be waiting.
            other->rollback();
        }
    });
    bool firstFailed = false;
    try {
        touch(*db_, "0002");
    } catch (const DatabaseError& e) {
        firstFailed = true;
        EXPECT_EQ(e.kind(), DbErrorKind::Busy);
        // Frees row 0001, so that the thread's update can finish and join() returns.
        db_->rollback();
    }
    if (!firstFailed) db_->rollback();  // lets the waiting one go on
    second.join();
    if (!otherFailed) other->rollback();
    EXPECT_NE(firstFailed, otherFailed);  // exactly one of the two is chosen as the victim
    if (otherFailed) {
        EXPECT_EQ(otherKind, DbErrorKind::Busy);
    }
}

}  // namespace
