// The workstations' read-only role made by the shipped recipe: with its password in every
// workstation's ~/.pgpass, none of the known ways out of a read-only default lets it write
// or fill the database's disk, while it still reads what the host reads.
#include "server/storage/schema.h"
#include "tests/server/pg_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

constexpr const char* kPassword = "senha-de-leitura-do-teste";

std::string recipe() {
    std::ifstream in(READONLY_ROLE_SQL);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class PgReadOnlyRole : public ::testing::Test {
protected:
    void SetUp() override {
        PG_TEST_REQUIRE_SERVER();
        schema_ = std::make_unique<pgtest::ScratchSchema>();
        auto owner = server::openDatabase(schema_->conninfo());
        server::migrateSchema(*owner);
        const std::string sql = recipe();
        ASSERT_FALSE(sql.empty()) << READONLY_ROLE_SQL;
        owner->exec(sql);
        owner->exec(std::string("ALTER ROLE invoice_leitura PASSWORD '") + kPassword + "'");
    }
    void TearDown() override {
        if (!schema_) return;
        // The database's own grants to everyone back as they were, for other tests.
        auto& admin = schema_->admin();
        admin.exec("DROP OWNED BY invoice_leitura; DROP ROLE invoice_leitura");
        admin.exec("DO $$ BEGIN EXECUTE format('GRANT TEMPORARY ON DATABASE %I TO PUBLIC', current_database()); END $$");
        admin.exec(
            "GRANT EXECUTE ON FUNCTION lo_creat(integer), lo_create(oid), lo_from_bytea(oid, bytea), "
            "lo_open(oid, integer), lowrite(integer, bytea), lo_put(oid, bigint, bytea), "
            "lo_truncate(integer, integer), lo_truncate64(integer, bigint), lo_unlink(oid) TO PUBLIC");
    }
    std::unique_ptr<server::Database> asReader() {
        return server::openDatabase(schema_->conninfo() + " user=invoice_leitura password=" + kPassword);
    }

    std::unique_ptr<pgtest::ScratchSchema> schema_;
};

TEST_F(PgReadOnlyRole, NoWayOutOfReadingOnly) {
    auto reader = asReader();
    auto read = reader->prepare("SELECT COUNT(*) FROM INVOICE");
    EXPECT_TRUE(read->step());

    // The defaults it can change itself, changed: nothing may follow from them.
    reader->exec("SET default_transaction_read_only = off");
    reader->exec("ALTER ROLE invoice_leitura SET default_transaction_read_only = off");
    const char* const escapes[] = {
        "CREATE TEMP TABLE T (A TEXT)",
        "CREATE TABLE T (A TEXT)",
        "CREATE SCHEMA S",
        "SELECT lo_create(0)",
        "SELECT lo_creat(-1)",
        "SELECT lo_from_bytea(0, 'x')",
        "DELETE FROM INVOICE",
        "INSERT INTO MENSAGEM (CDMENSAGEM) VALUES ('X')",
        "SET temp_file_limit = -1",
        "ALTER ROLE invoice_leitura SET temp_file_limit = -1",
        "ALTER ROLE invoice_leitura CREATEDB",
    };
    for (const char* sql : escapes) {
        EXPECT_THROW(reader->exec(sql), server::DatabaseError) << sql;
    }
    // A new session with the default it changed still cannot write.
    auto again = asReader();
    EXPECT_THROW(again->exec("CREATE TEMP TABLE T (A TEXT)"), server::DatabaseError);
    EXPECT_THROW(again->exec("SELECT lo_from_bytea(0, 'x')"), server::DatabaseError);
}

}  // namespace
