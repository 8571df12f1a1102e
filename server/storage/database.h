// Storage abstraction of the application server: one SQL connection to SQLite or
// PostgreSQL behind a small interface, so the methods are written once for both engines.
//
// Conventions every backend and every caller follows:
// - Parameters are written `?` in the SQL text and bound by 1-based position; values from
//   clients are always bound, never spliced into SQL text.
// - Columns of a result are 0-based.
// - Code columns are TEXT (a code "0012" must stay "0012"); money, percentages and index
//   values are DOUBLE PRECISION; dates are TEXT 'yyyy-MM-dd' (sorts and compares as a date
//   on both engines; see server/storage/sql_date.h for the conversions).
// - The schema (portable DDL that both engines accept) and its versioned migrations are in
//   server/storage/schema.h; the server applies them itself on start.
// - A Database is one connection and is used by one thread at a time; the server keeps a
//   pool of them (server/storage/connection_pool.h).
// - Every failure throws DatabaseError; its text is for the log (it never holds values
//   bound to a statement), callers turn it into a message for the user.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
struct PacketColumns;
}

namespace server {

enum class DbErrorKind {
    Other,
    UniqueViolation,  // an INSERT met an existing key
    Busy,  // lock timeout, deadlock or serialization failure: the transaction may be retried
    Connection,  // could not open, or the connection was lost
    DiskFull,  // the store's disk (or its quota) has no room left
    ReadOnly,  // the store cannot be written (file, folder or database read only)
    Damaged,  // the store's file is not a database, or its pages are malformed
};

// A fault of the connection or of its file rather than of the statement: the connection is
// dropped and the next call opens a new one, which recovers once the cause is gone.
inline bool faultOfTheStore(DbErrorKind kind) {
    return kind == DbErrorKind::Connection || kind == DbErrorKind::DiskFull || kind == DbErrorKind::ReadOnly ||
           kind == DbErrorKind::Damaged;
}

class DatabaseError : public std::runtime_error {
public:
    DatabaseError(DbErrorKind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    DbErrorKind kind() const { return kind_; }

private:
    DbErrorKind kind_;
};

// A prepared statement. Bind, then step until it returns false; reset() to run it again
// (bindings are kept until rebound). Binding after a run, or during one, starts a new run.
class Statement {
public:
    Statement() = default;
    virtual ~Statement() = default;
    // A backend's statement owns its engine handle: never copied.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    virtual void bindText(int index, std::string_view value) = 0;
    // As bindText, where the engine can without copying the text: it must stay unchanged
    // until the run ends, and be bound again before a later run. For rows held aside and
    // written in bulk.
    virtual void bindTextInPlace(int index, std::string_view value) { bindText(index, value); }
    virtual void bindDouble(int index, double value) = 0;
    virtual void bindInt64(int index, std::int64_t value) = 0;
    virtual void bindNull(int index) = 0;
    // An empty text stored as null.
    void bindTextOrNull(int index, std::string_view value) {
        if (value.empty()) bindNull(index);
        else bindText(index, value);
    }

    // Runs the statement or moves to its next row: true while a row is available.
    virtual bool step() = 0;
    // Rows changed by the last run of an INSERT, UPDATE or DELETE.
    virtual std::int64_t changes() const = 0;
    virtual void reset() = 0;

    // Values of the current row. Text of a null column is empty; numbers of a null are 0.
    // A text view stays valid until the next step(), reset() or destruction.
    virtual int columnCount() const = 0;
    virtual bool columnIsNull(int column) const = 0;
    virtual std::string_view columnText(int column) const = 0;
    virtual double columnDouble(int column) const = 0;
    virtual std::int64_t columnInt64(int column) const = 0;
    // The text of a column, or nothing when it is null: one look at the cell where the
    // engine allows it (a list reads millions of cells).
    virtual std::optional<std::string_view> columnTextOrNull(int column) const {
        if (columnIsNull(column)) return std::nullopt;
        return columnText(column);
    }

    // Runs the statement and appends every row of its result to `out`, result column i to
    // out's column i (text cut to its field's width, dates read from their stored text), where
    // the engine hands a whole result over faster than row by row. False, with nothing run,
    // where it cannot: the caller then steps.
    virtual bool appendAllRows(platform::PacketColumns& out) {
        (void)out;
        return false;
    }

    // Bulk writes. queue() runs the statement with its current bindings without waiting
    // for the outcome where the engine can: PostgreSQL sends queued runs in pipeline mode,
    // a round trip per batch instead of per row; SQLite runs each at once. Rebind, then
    // queue() the next row. flushQueued() waits for every queued run and returns the rows
    // each one changed, in order. A failed run throws its DatabaseError from queue() or
    // flushQueued() (or from the next call on the connection, if another statement is used
    // before the flush); failedRun() is then its 0-based position since the last flush,
    // the runs after it are not applied and the queue is empty. Inside a transaction the
    // caller rolls back: PostgreSQL has aborted it.
    virtual void queue() {
        try {
            step();
        } catch (const DatabaseError&) {
            failedRun_ = queuedChanges_.size();
            queuedChanges_.clear();
            reset();
            throw;
        }
        queuedChanges_.push_back(changes());
        reset();
    }
    virtual std::vector<std::int64_t> flushQueued() {
        std::vector<std::int64_t> out;
        out.swap(queuedChanges_);
        return out;
    }
    std::size_t failedRun() const { return failedRun_; }

protected:
    std::vector<std::int64_t> queuedChanges_;
    std::size_t failedRun_ = 0;
};

class Database {
public:
    Database() = default;
    virtual ~Database() = default;
    // A backend owns its connection handle (sqlite3*, PGconn*): a copy would close it twice.
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    virtual std::string engine() const = 0;  // "sqlite" or "postgresql"

    // A write transaction. SQLite takes the write lock at once (BEGIN IMMEDIATE), so two
    // writers queue instead of failing on a lock upgrade; PostgreSQL runs READ COMMITTED
    // and relies on row locks taken by UPDATE.
    virtual void begin() = 0;
    // A write transaction whose commit does not wait for the disk (SQLite synchronous
    // NORMAL, PostgreSQL synchronous_commit off): a power cut may lose it, never corrupt the
    // store, and the next ordinary commit takes it to disk with its own. Only for writes
    // whose loss is harmless, such as what a call to the tax authority answered, which the
    // consultation that follows an uncertain send finds again.
    virtual void beginRelaxed() { begin(); }
    virtual void commit() = 0;
    virtual void rollback() = 0;  // never throws; harmless without a transaction
    virtual bool inTransaction() const = 0;

    virtual std::unique_ptr<Statement> prepare(std::string_view sql) = 0;
    // Runs SQL without parameters; may hold several statements separated by ';'.
    virtual void exec(std::string_view sql) = 0;

    virtual std::string lastError() const = 0;

    // Throws DatabaseError (ReadOnly, DiskFull) when a write could not succeed now: a read
    // only store or file, a disk without room. Writes nothing.
    virtual void checkWritable() = 0;

    // A list of texts bound as one value, of any length: write "column IN " + textListSql()
    // (which holds one `?`) and bind textListValue(texts) to it. The texts are never
    // spliced into SQL.
    virtual std::string_view textListSql() const = 0;
    virtual std::string textListValue(const std::vector<std::string>& texts) const;
};

// Rolls back on scope exit unless commit() was called.
enum class Durability { Full, Relaxed };

class Transaction {
public:
    explicit Transaction(Database& db, Durability durability = Durability::Full) : db_(db) {
        if (durability == Durability::Relaxed) db_.beginRelaxed();
        else db_.begin();
    }
    ~Transaction() {
        if (!done_) db_.rollback();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit() {
        db_.commit();
        done_ = true;
    }

private:
    Database& db_;
    bool done_ = false;
};

// True for a PostgreSQL connection string: a "postgresql://" or "postgres://" URI, or a
// keyword/value string ("host=... dbname=..."). Anything else is an SQLite file path.
bool isPostgresLocation(std::string_view location);

// The backends behind openDatabase (server/storage/sqlite_database.h and
// server/storage/postgres_database.h).
std::unique_ptr<Database> openSqliteDatabase(const std::string& path);
std::unique_ptr<Database> openPostgresDatabase(const std::string& conninfo);

// Opens a connection: SQLite for a file path (created when missing, WAL mode),
// PostgreSQL for a connection string. Throws DatabaseError(Connection) naming the path
// or the host, never the password.
std::unique_ptr<Database> openDatabase(const std::string& location);

}  // namespace server
