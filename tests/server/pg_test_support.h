// PostgreSQL for tests: the server named by INVOICE_TEST_PG (scripts/with-postgres sets
// it), and a private schema per test so that test processes running in parallel on one
// database never see each other's tables.
#pragma once

#include "server/storage/database.h"

#include <atomic>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>

namespace pgtest {

// Connection string of the test server; empty when none is configured (tests skip).
inline std::string serverConninfo() {
    const char* value = std::getenv("INVOICE_TEST_PG");
    return value ? std::string(value) : std::string();
}

// `conninfo` with the search path set to `schema`, for keyword/value strings and URIs.
inline std::string withSearchPath(const std::string& conninfo, const std::string& schema) {
    if (conninfo.starts_with("postgresql://") || conninfo.starts_with("postgres://"))
        return conninfo + (conninfo.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema;
    return conninfo + " options='-csearch_path=" + schema + "'";
}

// Creates an empty schema of its own on construction and drops it with everything in it
// on destruction. conninfo() opens connections whose tables land in that schema.
class ScratchSchema {
public:
    ScratchSchema() {
        static std::atomic<int> counter{0};
        std::random_device random;
        name_ = "t_" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + "_" +
                std::to_string(random() % 100000);
        admin_ = server::openPostgresDatabase(serverConninfo());
        admin_->exec("DROP SCHEMA IF EXISTS " + name_ + " CASCADE; CREATE SCHEMA " + name_);
        conninfo_ = withSearchPath(serverConninfo(), name_);
    }
    ~ScratchSchema() {
        try {
            admin_->exec("DROP SCHEMA IF EXISTS " + name_ + " CASCADE");
        } catch (...) {
            // A dropped connection leaves the schema behind in a throw-away cluster: harmless.
        }
    }
    ScratchSchema(const ScratchSchema&) = delete;
    ScratchSchema& operator=(const ScratchSchema&) = delete;

    const std::string& name() const { return name_; }
    const std::string& conninfo() const { return conninfo_; }
    server::Database& admin() { return *admin_; }

private:
    std::string name_;
    std::string conninfo_;
    std::unique_ptr<server::Database> admin_;
};

}  // namespace pgtest

// Skips the current test when no PostgreSQL server is configured.
#define PG_TEST_REQUIRE_SERVER()                                                        \
    do {                                                                                \
        if (pgtest::serverConninfo().empty())                                           \
            GTEST_SKIP() << "INVOICE_TEST_PG não definido (use scripts/with-postgres)"; \
    } while (0)
