// The PostgreSQL backend of the storage interface: placeholder rewriting, values that must
// survive the text protocol exactly, error kinds and texts, transactions, the statement
// cache and reconnection.
#include "server/storage/postgres_database.h"
#include "tests/server/pg_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>
#include <thread>
#include <unistd.h>

namespace {

using server::Database;
using server::DatabaseError;
using server::DbErrorKind;

TEST(PgPlaceholders, RewritesOnlyPlaceholdersOutsideQuotesAndComments) {
    struct Case {
        const char* sql;
        const char* expected;
        int count;
    };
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
        int count = -1;
        EXPECT_EQ(server::translatePlaceholders(c.sql, count), c.expected) << c.sql;
        EXPECT_EQ(count, c.count) << c.sql;
    }
}

class PgDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        PG_TEST_REQUIRE_SERVER();
        schema_ = std::make_unique<pgtest::ScratchSchema>();
        db_ = server::openDatabase(schema_->conninfo());
        db_->exec("CREATE TABLE T (K TEXT PRIMARY KEY, S TEXT, D DOUBLE PRECISION, I BIGINT)");
    }

    void insert(Database& db, std::string_view key, std::string_view s = "") {
        auto st = db.prepare("INSERT INTO T (K, S) VALUES (?, ?)");
        st->bindText(1, key);
        st->bindText(2, s);
        st->step();
    }

    std::int64_t count(Database& db) {
        auto st = db.prepare("SELECT COUNT(*) FROM T");
        EXPECT_TRUE(st->step());
        return st->columnInt64(0);
    }

    // The server process behind `db`, ended from another connection.
    void terminateBackend(Database& db) {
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

    std::unique_ptr<pgtest::ScratchSchema> schema_;
    std::unique_ptr<Database> db_;
};

TEST_F(PgDatabase, ValuesSurviveTheRoundTripExactly) {
    struct Row {
        std::string key;
        std::string text;
        double number;
        std::int64_t integer;
    };
    const Row rows[] = {
        {"0001", "São Paulo – exportação “ação” ç ã õ é", 0.1, 0},
        {"0002", "", 1.0 / 3.0, std::numeric_limits<std::int64_t>::max()},
        {"0003", "quote ' and \" and \\ and ?", -2.5e300, std::numeric_limits<std::int64_t>::min()},
        {"0004", "日本語 🚢", 5e-324, -1},
    };
    auto insert = db_->prepare("INSERT INTO T (K, S, D, I) VALUES (?, ?, ?, ?)");
    for (const Row& r : rows) {
        insert->bindText(1, r.key);
        insert->bindText(2, r.text);
        insert->bindDouble(3, r.number);
        insert->bindInt64(4, r.integer);
        EXPECT_FALSE(insert->step());
        EXPECT_EQ(insert->changes(), 1);
        insert->reset();
    }
    insert->bindText(1, "0005");
    insert->bindNull(2);
    insert->bindNull(3);
    insert->bindNull(4);
    insert->step();

    auto select = db_->prepare("SELECT K, S, D, I FROM T WHERE K = ?");
    for (const Row& r : rows) {
        select->reset();
        select->bindText(1, r.key);
        ASSERT_TRUE(select->step()) << r.key;
        EXPECT_EQ(select->columnText(1), r.text);
        EXPECT_EQ(select->columnDouble(2), r.number) << r.key;
        EXPECT_EQ(select->columnInt64(3), r.integer);
        EXPECT_FALSE(select->columnIsNull(1));
        EXPECT_FALSE(select->step());
    }
    select->bindText(1, "0005");  // rebinding after a run starts a new run
    ASSERT_TRUE(select->step());
    EXPECT_TRUE(select->columnIsNull(1));
    EXPECT_TRUE(select->columnIsNull(2));
    EXPECT_EQ(select->columnText(1), "");
    EXPECT_EQ(select->columnDouble(2), 0.0);
    EXPECT_EQ(select->columnInt64(3), 0);
}

TEST_F(PgDatabase, CodesStayTextAndUnboundParametersAreNull) {
    insert(*db_, "0012");
    auto st = db_->prepare("SELECT K FROM T WHERE K = ?");
    st->bindText(1, "12");
    EXPECT_FALSE(st->step());
    st->reset();
    st->bindText(1, "0012");
    ASSERT_TRUE(st->step());
    EXPECT_EQ(st->columnText(0), "0012");

    auto unbound = db_->prepare("SELECT COUNT(*) FROM T WHERE S = ?");
    ASSERT_TRUE(unbound->step());
    EXPECT_EQ(unbound->columnInt64(0), 0);
}

TEST_F(PgDatabase, ParametersOfUndeterminedTypeTakeTheBoundType) {
    db_->begin();
    auto st = db_->prepare("SELECT ?, ?, ? IS NULL");
    st->bindText(1, "ação");
    st->bindDouble(2, 2.5);
    st->bindNull(3);
    ASSERT_TRUE(st->step());
    EXPECT_EQ(st->columnText(0), "ação");
    EXPECT_EQ(st->columnDouble(1), 2.5);
    EXPECT_EQ(st->columnInt64(2), 1);  // a boolean reads as a number, as on SQLite
    insert(*db_, "0001");  // the transaction is still usable
    db_->commit();
    EXPECT_EQ(count(*db_), 1);
}

TEST_F(PgDatabase, ResultTextsReadAsNumbersLikeSqlite) {
    auto st = db_->prepare("SELECT 1 > 0, 1 < 0, CAST(2.75 AS DOUBLE PRECISION), CAST(-7 AS BIGINT), '1e300', 'abc'");
    ASSERT_TRUE(st->step());
    EXPECT_EQ(st->columnInt64(0), 1);
    EXPECT_EQ(st->columnInt64(1), 0);
    EXPECT_EQ(st->columnDouble(0), 1.0);
    EXPECT_EQ(st->columnInt64(2), 2);
    EXPECT_EQ(st->columnDouble(2), 2.75);
    EXPECT_EQ(st->columnInt64(3), -7);
    EXPECT_EQ(st->columnInt64(4), std::numeric_limits<std::int64_t>::max());  // clamped, never overflowed
    EXPECT_EQ(st->columnInt64(5), 0);
    EXPECT_EQ(st->columnDouble(5), 0.0);
}

TEST_F(PgDatabase, ChangesCountRowsOfUpdateAndDelete) {
    insert(*db_, "0001", "a");
    insert(*db_, "0002", "a");
    insert(*db_, "0003", "b");
    auto update = db_->prepare("UPDATE T SET S = ? WHERE S = ?");
    update->bindText(1, "c");
    update->bindText(2, "a");
    update->step();
    EXPECT_EQ(update->changes(), 2);
    update->reset();
    update->step();  // nothing holds "a" any more
    EXPECT_EQ(update->changes(), 0);
    auto remove = db_->prepare("DELETE FROM T WHERE K = ?");
    remove->bindText(1, "0003");
    remove->step();
    EXPECT_EQ(remove->changes(), 1);
}

TEST_F(PgDatabase, ErrorsHaveTheirKindAndNeverQuoteValues) {
    insert(*db_, "segredo-123");
    try {
        insert(*db_, "segredo-123");
        FAIL() << "duplicate key accepted";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.kind(), DbErrorKind::UniqueViolation);
        EXPECT_EQ(std::string(e.what()).find("segredo-123"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("23505"), std::string::npos) << e.what();
    }
    try {
        auto st = db_->prepare("UPDATE T SET D = ?");
        st->bindText(1, "valor-confidencial");
        st->step();
        FAIL() << "text accepted as a number";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.kind(), DbErrorKind::Other);
        EXPECT_EQ(std::string(e.what()).find("confidencial"), std::string::npos) << e.what();
        EXPECT_EQ(db_->lastError(), e.what());
    }
    EXPECT_THROW(db_->prepare("SELEC nonsense")->step(), DatabaseError);
    auto st = db_->prepare("SELECT K FROM T WHERE K = ?");
    EXPECT_THROW(st->bindText(2, "x"), DatabaseError);
    EXPECT_THROW(server::openDatabase("host=127.0.0.1 port=1 dbname=x user=x password=senha-secreta connect_timeout=2"),
                 DatabaseError);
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
    EXPECT_THROW(db_->commit(), DatabaseError);
    EXPECT_FALSE(db_->inTransaction());
    EXPECT_EQ(count(*db_), 0);

    // A text the server cannot prepare does not poison it.
    db_->begin();
    insert(*db_, "0002");
    EXPECT_THROW(db_->prepare("SELECT FROM WHERE ?")->step(), DatabaseError);
    insert(*db_, "0003");
    db_->commit();
    EXPECT_EQ(count(*db_), 2);

    EXPECT_THROW(db_->commit(), DatabaseError);
    db_->rollback();  // harmless without a transaction
    db_->begin();
    EXPECT_THROW(db_->begin(), DatabaseError);
    db_->rollback();
}

TEST_F(PgDatabase, ExecRunsSeveralStatements) {
    db_->exec("INSERT INTO T (K) VALUES ('a'); INSERT INTO T (K) VALUES ('b');");
    EXPECT_EQ(count(*db_), 2);
    EXPECT_THROW(db_->exec("INSERT INTO T (K) VALUES ('c'); INSERT INTO T (K) VALUES ('a')"), DatabaseError);
    EXPECT_EQ(count(*db_), 2);  // one simple query is one implicit transaction
}

TEST_F(PgDatabase, StatementCacheStaysBoundedAndCorrect) {
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 400; ++i) {
            auto st = db_->prepare("SELECT CAST(? AS BIGINT) + " + std::to_string(i));
            st->bindInt64(1, round);
            ASSERT_TRUE(st->step());
            ASSERT_EQ(st->columnInt64(0), i + round);
        }
    }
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
    ASSERT_TRUE(a->step());
    ASSERT_TRUE(b->step());
    EXPECT_EQ(a->columnText(0), "x");
    EXPECT_EQ(b->columnText(0), "y");
}

TEST_F(PgDatabase, StatementOutlivingItsDatabaseIsSafe) {
    auto st = db_->prepare("SELECT 1");
    db_.reset();
    EXPECT_TRUE(st->step());
    EXPECT_EQ(st->columnInt64(0), 1);
}

TEST_F(PgDatabase, LostConnectionIsReopenedOutsideATransactionOnly) {
    insert(*db_, "0001");
    auto select = db_->prepare("SELECT COUNT(*) FROM T WHERE K = ?");
    select->bindText(1, "0001");
    ASSERT_TRUE(select->step());

    terminateBackend(*db_);
    select->reset();
    EXPECT_THROW(select->step(), DatabaseError);  // the loss itself is reported once
    select->reset();
    ASSERT_TRUE(select->step());  // re-prepared on the new connection
    EXPECT_EQ(select->columnInt64(0), 1);

    db_->begin();
    insert(*db_, "0002");
    terminateBackend(*db_);
    try {
        insert(*db_, "0003");
        FAIL() << "statement ran on a lost transaction";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.kind(), DbErrorKind::Connection);
    }
    EXPECT_THROW(db_->commit(), DatabaseError);
    db_->rollback();
    EXPECT_EQ(count(*db_), 1);  // nothing of the lost transaction was stored
}

TEST_F(PgDatabase, ARowLockIsWaitedForABoundedTime) {
    auto show = db_->prepare("SHOW lock_timeout");
    ASSERT_TRUE(show->step());
    EXPECT_EQ(show->columnText(0), "15s");

    insert(*db_, "0001");
    auto impatient = server::openDatabase(pgtest::serverConninfo() + " options='-c lock_timeout=100ms -c search_path=" +
                                          schema_->name() + "'");
    db_->begin();
    auto hold = db_->prepare("UPDATE T SET S = 'a' WHERE K = '0001'");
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
    touch(*db_, "0001");
    touch(*other, "0002");
    DbErrorKind otherKind = DbErrorKind::Other;
    bool otherFailed = false;
    std::thread second([&] {
        try {
            touch(*other, "0001");  // waits for the first transaction
        } catch (const DatabaseError& e) {
            otherFailed = true;
            otherKind = e.kind();
            other->rollback();
        }
    });
    bool firstFailed = false;
    try {
        touch(*db_, "0002");
    } catch (const DatabaseError& e) {
        firstFailed = true;
        EXPECT_EQ(e.kind(), DbErrorKind::Busy);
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

// Queued runs (bulk writes) behave alike on both engines.
class QueuedRuns : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "postgresql") {
            PG_TEST_REQUIRE_SERVER();
            schema_ = std::make_unique<pgtest::ScratchSchema>();
            db_ = server::openDatabase(schema_->conninfo());
        } else {
            static std::atomic<int> n{0};
            dir_ = std::filesystem::temp_directory_path() /
                   ("queued_runs_" + std::to_string(::getpid()) + "_" + std::to_string(++n));
            std::filesystem::remove_all(dir_);
            std::filesystem::create_directories(dir_);
            db_ = server::openDatabase((dir_ / "q.db").string());
        }
        db_->exec("CREATE TABLE T (K TEXT PRIMARY KEY, V DOUBLE PRECISION)");
    }
    void TearDown() override {
        db_.reset();
        schema_.reset();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    static std::string key(int i) {
        std::string k = "k";
        k += std::to_string(i);
        return k;
    }

    // Queues `count` inserts from `first`; returns the changes, or throws.
    std::vector<std::int64_t> insertQueued(server::Statement& st, int first, int count) {
        for (int i = first; i < first + count; ++i) {
            st.bindText(1, key(i));
            st.bindDouble(2, i * 0.5);
            st.queue();
        }
        return st.flushQueued();
    }

    std::int64_t rows() {
        auto st = db_->prepare("SELECT COUNT(*), COALESCE(SUM(V), 0) FROM T");
        EXPECT_TRUE(st->step());
        return st->columnInt64(0);
    }

    std::filesystem::path dir_;
    std::unique_ptr<pgtest::ScratchSchema> schema_;
    std::unique_ptr<Database> db_;
};

TEST_P(QueuedRuns, AreAppliedInOrderWithTheirChanges) {
    auto insert = db_->prepare("INSERT INTO T (K, V) VALUES (?, ?)");
    server::Transaction tx(*db_);
    const auto changes = insertQueued(*insert, 0, 1000);  // several batches on PostgreSQL
    ASSERT_EQ(changes.size(), 1000u);
    for (std::int64_t c : changes) ASSERT_EQ(c, 1);

    auto update = db_->prepare("UPDATE T SET V = V + 1 WHERE K = ?");
    for (int i : {3, 1000, 999, 5000}) {
        update->bindText(1, key(i));
        update->queue();
    }
    EXPECT_EQ(update->flushQueued(), (std::vector<std::int64_t>{1, 0, 1, 0}));
    tx.commit();
    EXPECT_EQ(rows(), 1000);
    auto check = db_->prepare("SELECT V FROM T WHERE K = ?");
    check->bindText(1, key(999));
    ASSERT_TRUE(check->step());
    EXPECT_EQ(check->columnDouble(0), 999 * 0.5 + 1);
}

TEST_P(QueuedRuns, AFailedRunIsNamedAndNothingAfterItIsApplied) {
    auto insert = db_->prepare("INSERT INTO T (K, V) VALUES (?, ?)");
    insertQueued(*insert, 437, 1);  // the key each batch below meets again
    // The duplicate first, at the end of a pipeline batch, at the start of the next, later.
    for (int fresh : {0, 255, 256, 900}) {
        SCOPED_TRACE(fresh);
        db_->begin();
        try {
            for (int i = 0; i <= fresh + 20; ++i) {
                insert->bindText(1, key(i == fresh ? 437 : 10000 + i));
                insert->bindDouble(2, 1);
                insert->queue();
            }
            insert->flushQueued();
            ADD_FAILURE() << "duplicate accepted";
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.kind(), DbErrorKind::UniqueViolation);
            EXPECT_EQ(insert->failedRun(), static_cast<std::size_t>(fresh));
        }
        db_->rollback();
        EXPECT_EQ(rows(), 1);
    }
    EXPECT_EQ(insertQueued(*insert, 5000, 3).size(), 3u);  // the statement is usable again
    EXPECT_EQ(rows(), 4);
}

TEST_P(QueuedRuns, AnotherStatementSeesTheQueuedRunsAndAFailureIsNotLost) {
    auto insert = db_->prepare("INSERT INTO T (K, V) VALUES (?, ?)");
    db_->begin();
    for (int i = 0; i < 10; ++i) {
        insert->bindText(1, key(i));
        insert->bindDouble(2, i);
        insert->queue();
    }
    EXPECT_EQ(rows(), 10);  // reading settles the queued runs first
    EXPECT_EQ(insert->flushQueued().size(), 10u);
    db_->commit();

    // A failed run left unflushed is reported no later than the commit.
    db_->begin();
    insert->bindText(1, key(3));
    bool reported = false;
    try {
        insert->queue();
        db_->commit();
    } catch (const DatabaseError&) {
        reported = true;
        db_->rollback();
    }
    EXPECT_TRUE(reported);
    EXPECT_EQ(rows(), 10);
}

INSTANTIATE_TEST_SUITE_P(Engines, QueuedRuns, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
