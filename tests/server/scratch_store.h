// A fresh, empty store for one test on either engine: an SQLite file in a folder of its
// own, or a PostgreSQL schema of its own on the server INVOICE_TEST_PG names. Everything in
// it goes with the object.
#pragma once

#include "server/storage/database.h"
#include "tests/server/pg_test_support.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace storetest {

class ScratchStore {
public:
    // `engine` is "sqlite" or "postgresql"; PostgreSQL needs INVOICE_TEST_PG (tests skip
    // first with PG_TEST_REQUIRE_SERVER or SKIP_UNLESS_ENGINE).
    explicit ScratchStore(const std::string& engine) {
        if (engine == "postgresql") {
            pg_ = std::make_unique<pgtest::ScratchSchema>();
            location_ = pg_->conninfo();
            return;
        }
        static std::atomic<int> n{0};
        dir_ = std::filesystem::temp_directory_path() /
               ("invoice_store_" + std::to_string(::getpid()) + "_" + std::to_string(++n));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        location_ = (dir_ / "store.db").string();
    }
    ~ScratchStore() {
        pg_.reset();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    ScratchStore(const ScratchStore&) = delete;
    ScratchStore& operator=(const ScratchStore&) = delete;

    // An SQLite path or a PostgreSQL connection string, as the server's setting takes it.
    const std::string& location() const { return location_; }
    std::unique_ptr<server::Database> open() const { return server::openDatabase(location_); }
    // The PostgreSQL schema's administration connection (nullptr on SQLite).
    server::Database* pgAdmin() { return pg_ ? &pg_->admin() : nullptr; }

private:
    std::filesystem::path dir_;
    std::unique_ptr<pgtest::ScratchSchema> pg_;
    std::string location_;
};

}  // namespace storetest

// Skips the current test when `engine` is PostgreSQL and no server is configured.
#define SKIP_UNLESS_ENGINE(engine)                              \
    do {                                                        \
        if ((engine) == "postgresql") PG_TEST_REQUIRE_SERVER(); \
    } while (0)
