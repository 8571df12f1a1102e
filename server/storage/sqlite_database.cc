#include "server/storage/sqlite_database.h"

#include <sqlite3.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace server {
namespace {

// How long SQLite retries on a locked database before a call fails with SQLITE_BUSY, which callers
// see as DbErrorKind::Busy.
constexpr int kBusyTimeoutMs = 15000;

DbErrorKind kindOf(int code) {
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return DbErrorKind::Busy;
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR: return DbErrorKind::Connection;
    case SQLITE_FULL: return DbErrorKind::DiskFull;
    case SQLITE_READONLY: return DbErrorKind::ReadOnly;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return DbErrorKind::Damaged;
    default: break;
    }
    if (code == SQLITE_CONSTRAINT_PRIMARYKEY || code == SQLITE_CONSTRAINT_UNIQUE) return DbErrorKind::UniqueViolation;
    return DbErrorKind::Other;
}

[[noreturn]] void fail(sqlite3* db, int code, std::string_view what) {
    throw DatabaseError(kindOf(code), std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(code)));
}

// Prepared statements kept per connection by SQL text, so a method's statements are
// compiled once per connection instead of once per call.
class StatementCache {
public:
    StatementCache() = default;
    StatementCache(const StatementCache&) = delete;  // owns the idle statements
    StatementCache& operator=(const StatementCache&) = delete;
    ~StatementCache() {
        for (auto& [sql, list] : idle_)
            for (sqlite3_stmt* st : list) sqlite3_finalize(st);
    }
    // Removes the handle from the idle list, so two live statements with the same text never share
    // one. A null result tells prepare to compile the text.
    sqlite3_stmt* take(const std::string& sql) {
        auto it = idle_.find(sql);
        if (it == idle_.end() || it->second.empty()) return nullptr;
        sqlite3_stmt* st = it->second.back();
        it->second.pop_back();
        return st;
    }
    void giveBack(std::string sql, sqlite3_stmt* st) {
        // Reset ends a SELECT that was not read to its end, along with the read lock it holds. It
        // leaves bound values in place, so they are cleared separately and cannot reach the next
        // user of the handle.
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        auto it = idle_.find(sql);
        if (it == idle_.end()) {
            // The limit counts distinct SQL texts, not handles, and nothing is evicted. With 256
            // texts known, a new text is compiled again on each prepare, while the known ones go
            // on being reused.
            if (idle_.size() >= kMaxTexts) {
                sqlite3_finalize(st);
                return;
            }
            it = idle_.emplace(std::move(sql), std::vector<sqlite3_stmt*>{}).first;
        }
        it->second.push_back(st);
    }

private:
    static constexpr std::size_t kMaxTexts = 256;
    std::unordered_map<std::string, std::vector<sqlite3_stmt*>> idle_;
};

class SqliteStatement final : public Statement {
public:
    SqliteStatement(sqlite3* db, sqlite3_stmt* st, std::weak_ptr<StatementCache> cache, std::string sql)
        : db_(db), st_(st), cache_(std::move(cache)), sql_(std::move(sql)) {}
    ~SqliteStatement() override {
        // A statement that outlives its connection finalizes itself; the connection, closed
        // with sqlite3_close_v2, is released once its last statement is gone.
        if (auto cache = cache_.lock()) cache->giveBack(std::move(sql_), st_);
        else sqlite3_finalize(st_);
    }

    void bindText(int i, std::string_view v) override {
        readyToBind();
        check(sqlite3_bind_text64(st_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    }
    void bindTextInPlace(int i, std::string_view v) override {
        readyToBind();
        check(sqlite3_bind_text64(st_, i, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8));
    }
    void bindDouble(int i, double v) override {
        readyToBind();
        check(sqlite3_bind_double(st_, i, v));
    }
    void bindInt64(int i, std::int64_t v) override {
        readyToBind();
        check(sqlite3_bind_int64(st_, i, v));
    }
    void bindNull(int i) override {
        readyToBind();
        check(sqlite3_bind_null(st_, i));
    }

    bool step() override {
        ran_ = true;
        const int rc = sqlite3_step(st_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) {
            // The count belongs to the connection's last INSERT, UPDATE or DELETE, so it is read
            // at once, before another statement can change it. A SELECT does not alter it, so
            // changes() has meaning only after a write.
            changes_ = sqlite3_changes64(db_);
            return false;
        }
        // The extended code is taken before the reset, which is itself a call on the connection.
        // The reset leaves the statement ready to be bound and run again after the exception.
        const int ext = sqlite3_extended_errcode(db_);
        sqlite3_reset(st_);
        fail(db_, ext, "falha ao executar o comando");
    }
    std::int64_t changes() const override { return changes_; }
    void reset() override {
        sqlite3_reset(st_);
        ran_ = false;
        changes_ = 0;
    }

    int columnCount() const override { return sqlite3_column_count(st_); }
    bool columnIsNull(int c) const override { return sqlite3_column_type(st_, c) == SQLITE_NULL; }
    std::string_view columnText(int c) const override {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, c));
        if (!p) return {};
        return {p, static_cast<std::size_t>(sqlite3_column_bytes(st_, c))};
    }
    std::optional<std::string_view> columnTextOrNull(int c) const override {
        // The cell's value read once; its type and text without going through the
        // statement again. The connection is used by one thread at a time.
        sqlite3_value* v = sqlite3_column_value(st_, c);
        if (sqlite3_value_type(v) == SQLITE_NULL) return std::nullopt;
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
        if (!p) return std::string_view{};
        return std::string_view{p, static_cast<std::size_t>(sqlite3_value_bytes(v))};
    }
    double columnDouble(int c) const override { return sqlite3_column_double(st_, c); }
    std::int64_t columnInt64(int c) const override { return sqlite3_column_int64(st_, c); }

private:
    void check(int rc) {
        if (rc != SQLITE_OK) fail(db_, rc, "falha ao ligar um parâmetro");
    }
    // SQLite binds only to a statement that has not run since its reset; binding after
    // a run starts a new one, as on PostgreSQL.
    void readyToBind() {
        if (ran_) reset();
    }
    sqlite3* db_;
    sqlite3_stmt* st_;
    std::weak_ptr<StatementCache> cache_;
    std::string sql_;
    std::int64_t changes_ = 0;
    bool ran_ = false;  // stepped since the last reset
};

class SqliteDatabase final : public Database {
public:
    explicit SqliteDatabase(const std::string& path) : path_(path) {
        const int rc = sqlite3_open_v2(path.c_str(), &db_,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            const std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
            sqlite3_close(db_);
            db_ = nullptr;
            throw DatabaseError(DbErrorKind::Connection, "não foi possível abrir a base SQLite " + path + ": " + msg);
        }
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        try {
            // WAL lets readers go on while one writer commits; FULL makes every commit
            // durable before the call answers.
            exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL");
        } catch (...) {
            sqlite3_close(db_);
            throw;
        }
    }
    ~SqliteDatabase() override {
        rollback();
        cache_.reset();  // statements are finalized before the connection closes
        sqlite3_close_v2(db_);
    }

    std::string engine() const override { return "sqlite"; }
    std::string_view textListSql() const override { return "(SELECT value FROM json_each(?))"; }
    void begin() override {
        if (relaxed_) {  // a relaxed transaction's setting that could not be given back
            exec("PRAGMA synchronous = FULL");
            relaxed_ = false;
        }
        exec("BEGIN IMMEDIATE");
    }
    // The setting is the connection's and cannot change inside a transaction: set before
    // it, given back once it ends, so the pooled connection's next commit is durable.
    void beginRelaxed() override {
        if (inTransaction()) throw DatabaseError(DbErrorKind::Other, "já existe uma transação aberta nesta conexão");
        exec("PRAGMA synchronous = NORMAL");
        relaxed_ = true;
        try {
            exec("BEGIN IMMEDIATE");
        } catch (...) {
            restoreSynchronous();
            throw;
        }
    }
    void commit() override {
        exec("COMMIT");
        restoreSynchronous();
    }
    void rollback() override {
        if (db_ && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        restoreSynchronous();
    }
    bool inTransaction() const override { return !sqlite3_get_autocommit(db_); }

    void restoreSynchronous() noexcept {
        if (relaxed_ && db_ && sqlite3_get_autocommit(db_) &&
            sqlite3_exec(db_, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr) == SQLITE_OK)
            relaxed_ = false;
    }

    std::unique_ptr<Statement> prepare(std::string_view sql) override {
        std::string text(sql);
        sqlite3_stmt* st = cache_->take(text);
        if (!st) {
            const int rc = sqlite3_prepare_v3(db_, text.data(), static_cast<int>(text.size()),
                                              SQLITE_PREPARE_PERSISTENT, &st, nullptr);
            if (rc != SQLITE_OK) fail(db_, sqlite3_extended_errcode(db_), "falha ao preparar o comando");
        }
        return std::make_unique<SqliteStatement>(db_, st, cache_, std::move(text));
    }

    void exec(std::string_view sql) override {
        const std::string text(sql);
        char* err = nullptr;
        const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
        if (rc != SQLITE_OK) {
            // The message is SQLite's allocation and is copied before being freed. Statements
            // ahead of the failing one keep their effect unless a transaction is open.
            const std::string msg = err ? err : sqlite3_errstr(rc);
            sqlite3_free(err);
            throw DatabaseError(kindOf(sqlite3_extended_errcode(db_)), "falha ao executar o comando: " + msg);
        }
    }

    std::string lastError() const override { return sqlite3_errmsg(db_); }

    // The file and its folder (where the journal files live) must be writable, and the
    // disk must have room for a page.
    void checkWritable() override {
        const std::string folder = std::filesystem::absolute(path_).parent_path().string();
        if (sqlite3_db_readonly(db_, "main") == 1 || access(path_.c_str(), W_OK) != 0 || access(folder.c_str(), W_OK) != 0)
            throw DatabaseError(DbErrorKind::ReadOnly, "a base SQLite " + path_ + " está somente para leitura");
        struct statvfs fs {};
        if (statvfs(folder.c_str(), &fs) == 0 && fs.f_bavail == 0)
            throw DatabaseError(DbErrorKind::DiskFull, "o disco da base SQLite " + path_ + " está cheio");
    }

private:
    std::string path_;
    sqlite3* db_ = nullptr;
    std::shared_ptr<StatementCache> cache_ = std::make_shared<StatementCache>();
    bool relaxed_ = false;  // synchronous NORMAL for the transaction under way
};

}  // namespace

std::unique_ptr<Database> openSqliteDatabase(const std::string& path) { return std::make_unique<SqliteDatabase>(path); }

}  // namespace server
