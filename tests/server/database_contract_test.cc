// The storage interface's contract, the same on both engines: values survive exactly,
// codes stay text, parameters and change counts, transactions, error kinds, statements
// that outlive their connection.
#include "server/storage/database.h"
#include "tests/server/scratch_store.h"

#include <gtest/gtest.h>

#include <limits>
#include <type_traits>
#include <thread>
#include <vector>

namespace {

using server::Database;
using server::DatabaseError;
using server::DbErrorKind;

// A connection owns its engine handle (sqlite3*, PGconn*), a statement its prepared one.
static_assert(!std::is_copy_constructible_v<Database> && !std::is_copy_assignable_v<Database>);
static_assert(!std::is_copy_constructible_v<server::Statement> && !std::is_copy_assignable_v<server::Statement>);

// Gives each test a new scratch store of the engine named by the parameter, with one connection
// and an empty table T. The tests speak only to the Database and Statement interface, so one body
// states the rule for both engines.
class DatabaseContract : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        SKIP_UNLESS_ENGINE(GetParam());
        store_ = std::make_unique<storetest::ScratchStore>(GetParam());
        db_ = store_->open();
        // The primary key on K is what the duplicate tests run into. The other columns accept
        // null, which insert() relies on as it fills only K and S.
        db_->exec("CREATE TABLE T (K TEXT PRIMARY KEY, S TEXT, D DOUBLE PRECISION, I BIGINT)");
    }
    void TearDown() override {
        // The connection goes before the store it was opened from. Both resets also accept the
        // null pointers a skipped test may leave.
        db_.reset();
        store_.reset();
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
        // Result columns count from 0, while the parameters of the bind calls count from 1.
        return st->columnInt64(0);
    }

    std::unique_ptr<storetest::ScratchStore> store_;
    // Declared after store_, so that it is destroyed first even without TearDown.
    std::unique_ptr<Database> db_;
};

TEST_P(DatabaseContract, ValuesSurviveTheRoundTripExactly) {
    struct Row {
        std::string key;
        std::string text;
        double number;
        std::int64_t integer;
    };
    // The values sit at the edges of their types: both ends of the 64-bit range, the smallest
    // positive double (5e-324), fractions with no exact binary form, and text with quotes, a
    // backslash, a question mark and characters outside ASCII. They are compared for equality,
    // with no tolerance.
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
        // step() tells whether there is a row to read; an INSERT yields none, so false means that
        // it ran.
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
        EXPECT_EQ(select->columnTextOrNull(1), std::optional<std::string_view>(r.text)) << r.key;  // "" is no null
        // The statement is run to its end: K is the primary key, so there is no second row.
        EXPECT_FALSE(select->step());
    }
    select->bindText(1, "0005");  // rebinding after a run starts a new run
    ASSERT_TRUE(select->step());
    EXPECT_TRUE(select->columnIsNull(1));
    EXPECT_TRUE(select->columnIsNull(2));
    // columnText gives "" for a null just as for empty text, and the number readers give 0. Only
    // columnIsNull and columnTextOrNull tell a null from a real value.
    EXPECT_EQ(select->columnText(1), "");
    EXPECT_EQ(select->columnTextOrNull(1), std::nullopt);
    EXPECT_EQ(select->columnDouble(2), 0.0);
    EXPECT_EQ(select->columnInt64(3), 0);
}

TEST_P(DatabaseContract, CodesStayTextAndUnboundParametersAreNull) {
    insert(*db_, "0012");
    auto st = db_->prepare("SELECT K FROM T WHERE K = ?");
    // Compared as numbers, 12 and 0012 would be equal; as codes they must not match.
    st->bindText(1, "12");
    EXPECT_FALSE(st->step());
    st->reset();
    st->bindText(1, "0012");
    ASSERT_TRUE(st->step());
    EXPECT_EQ(st->columnText(0), "0012");

    // The row stored above has an empty S, so an unbound parameter taken as "" would count 1. As a
    // null it equals nothing, and the count is 0.
    auto unbound = db_->prepare("SELECT COUNT(*) FROM T WHERE S = ?");
    ASSERT_TRUE(unbound->step());
    EXPECT_EQ(unbound->columnInt64(0), 0);
}

TEST_P(DatabaseContract, ParametersOfUndeterminedTypeTakeTheBoundType) {
    // On PostgreSQL a failed statement spoils the whole transaction, so the insert below also
    // shows that the query left no error behind.
    db_->begin();
    // No column or operator here gives the first two parameters a type, so it has to come from the
    // bind call.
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

TEST_P(DatabaseContract, ChangesCountRowsOfUpdateAndDelete) {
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

TEST_P(DatabaseContract, StatementOutlivingItsDatabaseIsSafe) {
    auto st = db_->prepare("SELECT 1");
    // The statement can still run after this, so the engine's connection has to live as long as
    // its last statement and not just as long as the Database.
    db_.reset();
    EXPECT_TRUE(st->step());
    EXPECT_EQ(st->columnInt64(0), 1);
}

TEST_P(DatabaseContract, ExistingKeyIsAUniqueViolationThatNeverQuotesTheValue) {
    insert(*db_, "segredo-123");
    try {
        insert(*db_, "segredo-123");
        FAIL() << "duplicate key accepted";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.kind(), DbErrorKind::UniqueViolation);
        // PostgreSQL's own detail for this error quotes the key, so the engine's text can't be
        // passed on whole.
        EXPECT_EQ(std::string(e.what()).find("segredo-123"), std::string::npos) << e.what();
    }
    // Preparing and running are one expression, so the test accepts the syntax error from either
    // step.
    EXPECT_THROW(db_->prepare("SELEC nonsense")->step(), DatabaseError);
    EXPECT_EQ(count(*db_), 1);
}

TEST_P(DatabaseContract, TransactionNotCommittedIsRolledBack) {
    {
        server::Transaction tx(*db_);
        insert(*db_, "0001");
        EXPECT_TRUE(db_->inTransaction());
    }
    // The Transaction went out of scope without commit(), and its destructor rolled back.
    EXPECT_FALSE(db_->inTransaction());
    EXPECT_EQ(count(*db_), 0);
    {
        server::Transaction tx(*db_);
        insert(*db_, "0002");
        tx.commit();
    }
    // Only 0002 is there: commit() ended the transaction, and the destructor that ran after it
    // undid nothing.
    EXPECT_EQ(count(*db_), 1);
    EXPECT_THROW(db_->commit(), DatabaseError);  // none open
    db_->rollback();  // harmless without a transaction
    db_->begin();
    // Transactions don't nest. The refused begin leaves the first one open, so it still needs the
    // rollback below.
    EXPECT_THROW(db_->begin(), DatabaseError);
    db_->rollback();
    EXPECT_FALSE(db_->inTransaction());
}

// A relaxed transaction commits and rolls back as any other, and the connection's later
// transactions wait for the disk again (SQLite's setting is the connection's own).
TEST_P(DatabaseContract, ARelaxedTransactionLeavesTheConnectionDurable) {
    // Reads the setting from the engine itself, through the same connection. The text is copied
    // before stepping on, and the loop runs the statement to its end so that it isn't left open.
    const auto durability = [&] {
        auto st =
            db_->prepare(GetParam() == "sqlite" ? "PRAGMA synchronous" : "SELECT current_setting('synchronous_commit')");
        EXPECT_TRUE(st->step());
        std::string value(st->columnText(0));
        while (st->step()) {
        }
        return value;
    };
    if (GetParam() == "postgresql") db_->exec("SET synchronous_commit TO on");  // the test cluster's is off
    const std::string durable = durability();
    EXPECT_EQ(durable, GetParam() == "sqlite" ? "2" : "on");  // FULL
    {
        server::Transaction tx(*db_, server::Durability::Relaxed);
        insert(*db_, "0001");
        EXPECT_EQ(durability(), GetParam() == "sqlite" ? "1" : "off");  // NORMAL
        tx.commit();
    }
    EXPECT_EQ(count(*db_), 1);
    EXPECT_EQ(durability(), durable);
    {
        server::Transaction tx(*db_, server::Durability::Relaxed);
        insert(*db_, "0002");
    }
    EXPECT_EQ(count(*db_), 1);
    // The setting must come back after a rollback by the destructor too, not just after a commit.
    EXPECT_EQ(durability(), durable);
    db_->begin();
    // A relaxed begin refused inside an open transaction must not leave the setting lowered, which
    // the last check confirms.
    EXPECT_THROW(db_->beginRelaxed(), DatabaseError);
    db_->rollback();
    EXPECT_EQ(durability(), durable);
}

INSTANTIATE_TEST_SUITE_P(Engines, DatabaseContract, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

// Queued runs (bulk writes) behave alike on both engines.
class QueuedRuns : public DatabaseContract {
protected:
    void SetUp() override {
        DatabaseContract::SetUp();
        // After a skip db_ may be null, and leaving the base SetUp doesn't leave this one.
        if (IsSkipped()) return;
        db_->exec("CREATE TABLE Q (K TEXT PRIMARY KEY, V DOUBLE PRECISION)");
    }

    static std::string key(int i) {
        std::string k = "k";
        k += std::to_string(i);
        return k;
    }

    // Queues `count` inserts from `first`; returns the changes, or throws.
    std::vector<std::int64_t> insertQueued(server::Statement& st, int first, int count) {
        // Covers first to first + count - 1. V is half the key's number, so a value can be checked
        // from its key alone.
        for (int i = first; i < first + count; ++i) {
            st.bindText(1, key(i));
            st.bindDouble(2, i * 0.5);
            st.queue();
        }
        return st.flushQueued();
    }

    std::int64_t rows() {
        auto st = db_->prepare("SELECT COUNT(*), COALESCE(SUM(V), 0) FROM Q");
        EXPECT_TRUE(st->step());
        return st->columnInt64(0);
    }
};

TEST_P(QueuedRuns, AreAppliedInOrderWithTheirChanges) {
    auto insert = db_->prepare("INSERT INTO Q (K, V) VALUES (?, ?)");
    server::Transaction tx(*db_);
    const auto changes = insertQueued(*insert, 0, 1000);  // several batches on PostgreSQL
    ASSERT_EQ(changes.size(), 1000u);
    for (std::int64_t c : changes) ASSERT_EQ(c, 1);

    auto update = db_->prepare("UPDATE Q SET V = V + 1 WHERE K = ?");
    // The table holds keys 0 to 999, so 3 and 999 change one row each while 1000 and 5000 change
    // none. A run that changes nothing keeps its place in the result.
    for (int i : {3, 1000, 999, 5000}) {
        update->bindText(1, key(i));
        update->queue();
    }
    EXPECT_EQ(update->flushQueued(), (std::vector<std::int64_t>{1, 0, 1, 0}));
    tx.commit();
    EXPECT_EQ(rows(), 1000);
    auto check = db_->prepare("SELECT V FROM Q WHERE K = ?");
    check->bindText(1, key(999));
    ASSERT_TRUE(check->step());
    // 999 * 0.5 + 1 = 500.5, which a double holds exactly.
    EXPECT_EQ(check->columnDouble(0), 999 * 0.5 + 1);
}

TEST_P(QueuedRuns, AFailedRunIsNamedAndNothingAfterItIsApplied) {
    auto insert = db_->prepare("INSERT INTO Q (K, V) VALUES (?, ?)");
    insertQueued(*insert, 437, 1);  // the key each batch below meets again
    // The duplicate first, at the end of a pipeline batch, at the start of the next, later.
    for (int fresh : {0, 255, 256, 900}) {
        SCOPED_TRACE(fresh);
        // Each position gets its own transaction, so its rollback leaves just k437 for the next.
        db_->begin();
        try {
            // Queues fresh + 21 runs, always with 20 after the duplicate. For 255 that is 276
            // runs, with the duplicate at index 255. The other keys start at k10000, clear of the
            // stored one.
            for (int i = 0; i <= fresh + 20; ++i) {
                insert->bindText(1, key(i == fresh ? 437 : 10000 + i));
                insert->bindDouble(2, 1);
                insert->queue();
            }
            insert->flushQueued();
            ADD_FAILURE() << "duplicate accepted";
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.kind(), DbErrorKind::UniqueViolation);
            // failedRun() counts from 0 in the order the runs were queued, whichever batch the run
            // went out in.
            EXPECT_EQ(insert->failedRun(), static_cast<std::size_t>(fresh));
        }
        db_->rollback();
        EXPECT_EQ(rows(), 1);
    }
    EXPECT_EQ(insertQueued(*insert, 5000, 3).size(), 3u);  // the statement is usable again
    // The row from the start and the three just added.
    EXPECT_EQ(rows(), 4);
}

TEST_P(QueuedRuns, AnotherStatementSeesTheQueuedRunsAndAFailureIsNotLost) {
    auto insert = db_->prepare("INSERT INTO Q (K, V) VALUES (?, ?)");
    db_->begin();
    for (int i = 0; i < 10; ++i) {
        insert->bindText(1, key(i));
        insert->bindDouble(2, i);
        insert->queue();
    }
    EXPECT_EQ(rows(), 10);  // reading settles the queued runs first
    // The read above already sent the runs, yet their change counts are kept until flushQueued()
    // collects them.
    EXPECT_EQ(insert->flushQueued().size(), 10u);
    db_->commit();

    // A failed run left unflushed is reported no later than the commit.
    db_->begin();
    insert->bindText(1, key(3));
    bool reported = false;
    // The error may come from queue() or from commit(), depending on when the engine is asked, so
    // both stand inside the try.
    try {
        insert->queue();
        db_->commit();
    } catch (const DatabaseError&) {
        reported = true;
        db_->rollback();
    }
    EXPECT_TRUE(reported);
    // The ten committed rows remain, and the failed run added none.
    EXPECT_EQ(rows(), 10);
}

INSTANTIATE_TEST_SUITE_P(Engines, QueuedRuns, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
