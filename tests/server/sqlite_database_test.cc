// The SQLite backend of the storage interface and the schema's migrations on it.
#include "server/storage/database.h"
#include "server/storage/schema.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

using server::Database;
using server::DatabaseError;
using server::DbErrorKind;

// Gives each test its own database file, named after the process and the test, with one small
// table T and no application schema.
class SqliteDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = std::filesystem::temp_directory_path() /
                ("sqlite_backend_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db");
        // Clears a file left by an earlier run that had the same process id; otherwise CREATE
        // TABLE would fail on the existing T.
        std::filesystem::remove(path_);
        db_ = server::openDatabase(path_.string());
        db_->exec("CREATE TABLE T (K TEXT PRIMARY KEY, D DOUBLE PRECISION, I BIGINT, N TEXT)");
    }
    void TearDown() override {
        // The connection closes before its files are deleted. SQLite may keep "-wal" and "-shm"
        // files beside the database, and removing one that does not exist is no error.
        db_.reset();
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path_.string() + suffix);
    }
    int rows() {
        auto st = db_->prepare("SELECT COUNT(*) FROM T");
        st->step();
        return static_cast<int>(st->columnInt64(0));
    }
    std::filesystem::path path_;
    std::unique_ptr<Database> db_;
};

// The values are picked to expose lossy conversions. 0.1 + 0.2 is not the double 0.3, so rounding
// to a few digits would show. 9007199254740993 is 2^53 + 1, which a double cannot hold: a detour
// through one would give 9007199254740992.
TEST_F(SqliteDatabase, ValuesSurviveExactlyAndCodesStayText) {
    auto ins = db_->prepare("INSERT INTO T (K, D, I, N) VALUES (?, ?, ?, ?)");
    ins->bindText(1, "0012");
    ins->bindDouble(2, 0.1 + 0.2);
    ins->bindInt64(3, 9007199254740993);
    ins->bindNull(4);
    ins->step();
    EXPECT_EQ(ins->changes(), 1);
    auto st = db_->prepare("SELECT K, D, I, N FROM T WHERE K = ?");
    st->bindText(1, "0012");
    ASSERT_TRUE(st->step());
    EXPECT_EQ(st->columnText(0), "0012");
    EXPECT_EQ(st->columnDouble(1), 0.1 + 0.2);
    EXPECT_EQ(st->columnInt64(2), 9007199254740993);
    EXPECT_TRUE(st->columnIsNull(3));
    EXPECT_FALSE(st->step());
    // Were the key treated as a number, "0012" and "12" would be equal and this would find the
    // row.
    auto byNumber = db_->prepare("SELECT 1 FROM T WHERE K = ?");
    byNumber->bindText(1, "12");
    EXPECT_FALSE(byNumber->step());
}

TEST_F(SqliteDatabase, ExistingKeyIsAUniqueViolationAndATransactionLeftOpenRollsBack) {
    db_->exec("INSERT INTO T (K) VALUES ('A')");
    {
        // Never committed, so leaving the block has to undo 'B'. Only 'A', inserted before it,
        // remains, hence one row below.
        server::Transaction tx(*db_);
        db_->exec("INSERT INTO T (K) VALUES ('B')");
        auto dup = db_->prepare("INSERT INTO T (K) VALUES (?)");
        dup->bindText(1, "A");
        try {
            dup->step();
            ADD_FAILURE() << "an existing key was inserted";
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.kind(), DbErrorKind::UniqueViolation);
            // Checks that the message does not contain the key that was bound.
            EXPECT_EQ(std::string(e.what()).find("'A'"), std::string::npos) << "the error quotes a value";
        }
    }
    EXPECT_FALSE(db_->inTransaction());
    EXPECT_EQ(rows(), 1);
}

TEST_F(SqliteDatabase, CachedStatementsComeBackUnboundAndTwoOfOneTextWorkAtOnce) {
    db_->exec("INSERT INTO T (K, N) VALUES ('A', 'x'); INSERT INTO T (K, N) VALUES ('B', 'y')");
    const char* sql = "SELECT N FROM T WHERE K = ?";
    auto a = db_->prepare(sql);
    auto b = db_->prepare(sql);
    a->bindText(1, "A");
    b->bindText(1, "B");
    ASSERT_TRUE(a->step());
    ASSERT_TRUE(b->step());
    EXPECT_EQ(a->columnText(0), "x");
    EXPECT_EQ(b->columnText(0), "y");
    // Gives this statement back while b is still in use, so the next prepare can reuse it.
    a.reset();
    auto again = db_->prepare(sql);  // the cached one: its old binding must be gone
    // An unbound parameter is NULL, and K = NULL matches no row. A leftover "A" would have found
    // one.
    EXPECT_FALSE(again->step());
}

TEST_F(SqliteDatabase, SchemaIsCreatedOnceAndANewerStoreIsRefused) {
    // Table T already exists, so 0 means no schema version is stored, not that the database is
    // empty.
    EXPECT_EQ(server::storedSchemaVersion(*db_), 0);
    server::migrateSchema(*db_);
    EXPECT_EQ(server::storedSchemaVersion(*db_), server::currentSchemaVersion());
    server::migrateSchema(*db_);  // nothing left to do
    auto st = db_->prepare("SELECT COUNT(*) FROM SCHEMA_VERSION");
    st->step();
    EXPECT_EQ(st->columnInt64(0), 1);
    // Drops the reading statement before the table it reads is updated.
    st.reset();
    db_->exec("UPDATE SCHEMA_VERSION SET VERSION = VERSION + 1");
    EXPECT_THROW(server::migrateSchema(*db_), DatabaseError);
}

// SQLite can create a missing file but not a missing folder, so the open itself has to fail.
TEST_F(SqliteDatabase, UnreadableStoreIsAConnectionError) {
    try {
        server::openDatabase("/nonexistent/folder/store.db");
        ADD_FAILURE() << "opened a store in a missing folder";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.kind(), DbErrorKind::Connection);
    }
}

}  // namespace
