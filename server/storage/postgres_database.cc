#include "server/storage/postgres_database.h"

#include "server/storage/postgres_result_columns.h"

#include <libpq-fe.h>
#include <poll.h>
#include <strings.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace server {

namespace {

// Result formats of PQexecPrepared.
constexpr int kTextResults = 0;
constexpr int kBinaryResults = 1;

// Prepared statements kept per connection; older unused ones are deallocated.
constexpr std::size_t kStatementCacheSize = 256;

// Queued runs sent before their answers are read: small enough that the answers never
// fill the socket buffers while the client is still sending.
constexpr std::size_t kPipelineBatch = 256;

bool isIdentChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Length of a dollar-quote tag ("$tag$" or "$$") starting at sql[i], or 0.
std::size_t dollarTagLength(std::string_view sql, std::size_t i) {
    std::size_t j = i + 1;
    if (j < sql.size() && sql[j] >= '0' && sql[j] <= '9') return 0;  // $1 is a parameter
    while (j < sql.size() && isIdentChar(sql[j]) && sql[j] != '$') ++j;
    if (j < sql.size() && sql[j] == '$') return j - i + 1;
    return 0;
}

// Index just past a quoted run that opened at sql[i] with `quote`; a doubled quote is
// part of the run, and so is a backslash escape when `backslashes` is set (E'...').
std::size_t skipQuoted(std::string_view sql, std::size_t i, char quote, bool backslashes) {
    std::size_t j = i + 1;
    while (j < sql.size()) {
        if (backslashes && sql[j] == '\\') {
            j += 2;
            continue;
        }
        if (sql[j] == quote) {
            if (j + 1 < sql.size() && sql[j + 1] == quote) {
                j += 2;
                continue;
            }
            return j + 1;
        }
        ++j;
    }
    return sql.size();
}

std::size_t skipBlockComment(std::string_view sql, std::size_t i) {
    int depth = 0;
    std::size_t j = i;
    while (j + 1 < sql.size()) {
        if (sql[j] == '/' && sql[j + 1] == '*') {
            ++depth;
            j += 2;
        } else if (sql[j] == '*' && sql[j + 1] == '/') {
            j += 2;
            if (--depth == 0) return j;
        } else {
            ++j;
        }
    }
    return sql.size();
}

// The part of a libpq error message that is safe for a log: SQLSTATE and primary text.
// Data exceptions (class 22) quote the rejected value after a colon: that part is dropped.
std::string describeResultError(const PGresult* r, PGconn* conn) {
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (!primary) {
        std::string text = PQerrorMessage(conn);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        return "PostgreSQL: " + (text.empty() ? std::string("erro desconhecido") : text);
    }
    std::string message = primary;
    if (state && std::strncmp(state, "22", 2) == 0) {
        auto colon = message.find(':');
        if (colon != std::string::npos) message.erase(colon);
    }
    return "PostgreSQL " + std::string(state ? state : "?????") + ": " + message;
}

DbErrorKind kindOf(const PGresult* r, PGconn* conn) {
    if (PQstatus(conn) == CONNECTION_BAD) return DbErrorKind::Connection;
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    if (!state) return DbErrorKind::Other;
    std::string_view s(state);
    if (s == "23505") return DbErrorKind::UniqueViolation;
    if (s == "40001" || s == "40P01" || s == "55P03") return DbErrorKind::Busy;
    if (s == "53100") return DbErrorKind::DiskFull;
    if (s == "25006") return DbErrorKind::ReadOnly;
    if (s.substr(0, 2) == "08" || s == "57P01" || s == "57P02" || s == "57P03") return DbErrorKind::Connection;
    return DbErrorKind::Other;
}

bool hasState(const PGresult* r, const char* state) {
    const char* s = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    return s && std::strcmp(s, state) == 0;
}

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

bool succeeded(const PGresult* r) {
    if (!r) return false;
    auto status = PQresultStatus(r);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// Host and port for messages; never the password.
std::string describeTarget(PGconn* conn) {
    const char* host = conn ? PQhost(conn) : nullptr;
    const char* port = conn ? PQport(conn) : nullptr;
    std::string target = host && *host ? host : "localhost";
    if (port && *port) target += std::string(":") + port;
    return target;
}

void ignoreNotice(void*, const char*) {}

struct Connection;

// The statement whose queued runs are in flight on a connection (pipeline mode).
class PipelineOwner {
public:
    // Reads every outstanding answer and leaves pipeline mode; throws the first failure.
    virtual void settle() = 0;

protected:
    ~PipelineOwner() = default;
};

// A server-side prepared statement of one SQL text.
struct Prepared {
    Connection* owner = nullptr;
    std::string name;
    std::string sqlText;  // as the caller wrote it, with ? placeholders
    std::string sql;  // with $n placeholders
    int paramCount = 0;
    std::uint64_t preparedIn = 0;  // connection generation it was prepared in; 0 = not yet
    std::vector<Oid> resultTypes;  // of its result columns, once described
    std::uint64_t describedIn = 0;  // generation resultTypes were read in; 0 = not yet
    Prepared() = default;
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
    ~Prepared();
};

// The libpq connection, shared by the database and its statements so that a statement
// outliving its database stays safe.
struct Connection {
    PGconn* conn = nullptr;
    std::string conninfo;
    std::uint64_t generation = 1;  // bumped by every reconnect: prepared statements are gone
    std::uint64_t nextName = 0;
    bool transactionOpen = false;
    bool closing = false;
    PipelineOwner* pipelineOwner = nullptr;
    std::string lastError;
    std::vector<std::string> pendingDeallocations;
    std::list<std::shared_ptr<Prepared>> recent;  // most recently used first
    std::unordered_map<std::string, std::list<std::shared_ptr<Prepared>>::iterator> bySql;

    Connection() = default;
    Connection(const Connection&) = delete;  // owns the PGconn
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        closing = true;
        bySql.clear();
        recent.clear();
        if (conn) PQfinish(conn);
    }

    [[noreturn]] void fail(const PGresult* r) {
        lastError = describeResultError(r, conn);
        throw DatabaseError(kindOf(r, conn), lastError);
    }

    [[noreturn]] void fail(DbErrorKind kind, const std::string& message) {
        lastError = message;
        throw DatabaseError(kind, message);
    }

    void configureSession() {
        PQsetNoticeProcessor(conn, ignoreNotice, nullptr);
        Result r(PQexec(conn,
                        "SET client_encoding TO 'UTF8'; SET DateStyle TO ISO; "
                        "SET extra_float_digits TO 1; SET standard_conforming_strings TO on"));
        if (!succeeded(r.get())) fail(r.get());
        // A row lock is waited for as long as SQLite waits for its write lock, then the
        // transaction fails as busy and may be retried; a timeout set by the connection
        // string (options='-c lock_timeout=...') or the server is kept.
        Result current(PQexec(conn, "SHOW lock_timeout"));
        if (succeeded(current.get()) && PQntuples(current.get()) == 1 &&
            std::strcmp(PQgetvalue(current.get(), 0, 0), "0") == 0) {
            Result set(PQexec(conn, "SET lock_timeout TO '15s'"));
            if (!succeeded(set.get())) fail(set.get());
        }
    }

    void open() {
        conn = PQconnectdb(conninfo.c_str());
        if (!conn) fail(DbErrorKind::Connection, "PostgreSQL: sem memória para abrir a conexão");
        if (PQstatus(conn) != CONNECTION_OK) {
            std::string reason = PQerrorMessage(conn);
            while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
            fail(DbErrorKind::Connection,
                 "não foi possível conectar ao PostgreSQL em " + describeTarget(conn) + ": " + reason);
        }
        configureSession();
    }

    // Every other use of the connection waits for queued runs first.
    void settlePipeline() {
        if (pipelineOwner) pipelineOwner->settle();
    }

    // An idle connection expects nothing from the server: something to read means the
    // server ended it (a restart of PostgreSQL, a terminated backend sends its error and
    // closes). Read it now, so that a connection lost while it waited in the pool is
    // reopened before a call uses it instead of failing that call.
    bool lostWhileIdle() {
        if (transactionOpen || PQstatus(conn) != CONNECTION_OK) return false;
        // The server's last message comes first, its close after it: read until nothing is
        // left, or the close is seen.
        for (int reads = 0; reads < 4; ++reads) {
            pollfd p{PQsocket(conn), POLLIN, 0};
            if (poll(&p, 1, 0) <= 0) return false;
            if (PQconsumeInput(conn) == 0 || PQstatus(conn) != CONNECTION_OK) return true;
        }
        return false;
    }

    // Re-establishes a lost connection, unless it was lost inside a transaction.
    void ensureConnected() {
        settlePipeline();
        if (PQstatus(conn) == CONNECTION_OK && !lostWhileIdle()) return;
        if (transactionOpen) fail(DbErrorKind::Connection, "conexão com o PostgreSQL perdida durante a transação");
        PQreset(conn);
        if (PQstatus(conn) != CONNECTION_OK)
            fail(DbErrorKind::Connection, "conexão com o PostgreSQL em " + describeTarget(conn) + " perdida");
        ++generation;
        pendingDeallocations.clear();
        configureSession();
    }

    bool idle() const { return PQtransactionStatus(conn) == PQTRANS_IDLE; }

    // Deallocation is sent only outside a transaction, so it can never abort one.
    void flushDeallocations() {
        if (pendingDeallocations.empty() || !idle()) return;
        std::string sql;
        for (const auto& name : pendingDeallocations) sql += "DEALLOCATE " + name + ";";
        pendingDeallocations.clear();
        Result r(PQexec(conn, sql.c_str()));
    }

    // A statement that met a connection closed after the idle check (the server's close
    // still on its way) runs once more on a new connection, where running it twice cannot
    // store anything twice: BEGIN, or a read outside a transaction.
    template <class Run>
    void rerunIfLostWhileIdle(bool repeatable, Run&& run) {
        const bool wasIdle = !transactionOpen;
        try {
            run();
        } catch (const DatabaseError& e) {
            if (!repeatable || !wasIdle || e.kind() != DbErrorKind::Connection || PQstatus(conn) == CONNECTION_OK)
                throw;
            ensureConnected();
            run();
        }
    }

    Result run(const char* sql) {
        Result r(PQexec(conn, sql));
        if (!succeeded(r.get())) fail(r.get());
        return r;
    }

    std::shared_ptr<Prepared> lookup(std::string_view sqlText) {
        std::string key(sqlText);
        auto found = bySql.find(key);
        if (found != bySql.end()) {
            recent.splice(recent.begin(), recent, found->second);
            return recent.front();
        }
        auto p = std::make_shared<Prepared>();
        p->owner = this;
        p->name = "invoice_s" + std::to_string(++nextName);
        p->sqlText = key;
        p->sql = translatePlaceholders(sqlText, p->paramCount);
        recent.push_front(p);
        bySql.emplace(std::move(key), recent.begin());
        while (recent.size() > kStatementCacheSize) {
            bySql.erase(recent.back()->sqlText);
            recent.pop_back();
        }
        return p;
    }

    PGresult* prepareRaw(const Prepared& p, const Oid* types) {
        return PQprepare(conn, p.name.c_str(), p.sql.c_str(), p.paramCount, types);
    }

    // Prepares `p` on the server. Types are inferred from the SQL first; where it leaves
    // one undetermined, the types of the values bound now are used. Inside a transaction
    // the attempt runs under a savepoint, so a rejected text leaves the transaction usable.
    void prepare(Prepared& p, const std::vector<Oid>& boundTypes) {
        bool guarded = transactionOpen && PQtransactionStatus(conn) == PQTRANS_INTRANS;
        if (guarded) run("SAVEPOINT invoice_prepare");
        Result r(prepareRaw(p, nullptr));
        if (!succeeded(r.get()) && hasState(r.get(), "42P18")) {
            if (guarded) run("ROLLBACK TO SAVEPOINT invoice_prepare");
            r.reset(prepareRaw(p, boundTypes.data()));
        }
        if (!succeeded(r.get())) {
            lastError = describeResultError(r.get(), conn);
            DbErrorKind kind = kindOf(r.get(), conn);
            if (guarded && PQstatus(conn) == CONNECTION_OK) {
                Result undo(PQexec(conn, "ROLLBACK TO SAVEPOINT invoice_prepare; RELEASE SAVEPOINT invoice_prepare"));
            }
            throw DatabaseError(kind, lastError);
        }
        if (guarded) run("RELEASE SAVEPOINT invoice_prepare");
        p.preparedIn = generation;
    }
};

Prepared::~Prepared() {
    if (owner && !owner->closing && preparedIn == owner->generation) owner->pendingDeallocations.push_back(name);
}

class PostgresStatement final : public Statement, private PipelineOwner {
public:
    PostgresStatement(std::shared_ptr<Connection> c, std::shared_ptr<Prepared> p)
        : c_(std::move(c)),
          p_(std::move(p)),
          values_(p_->paramCount),
          isNull_(p_->paramCount, true),
          types_(p_->paramCount, kTextOid) {}
    ~PostgresStatement() override {
        if (c_->pipelineOwner != this) return;
        try {
            settle();
        } catch (const DatabaseError&) {
            // Unflushed and failed: the transaction is aborted, so its commit reports it.
        }
    }

    void queue() override {
        if (c_->pipelineOwner != this) startPipeline();
        std::vector<const char*> params = paramValues();
        if (!PQsendQueryPrepared(c_->conn, p_->name.c_str(), p_->paramCount, params.data(), nullptr, nullptr, 0)) {
            recordFailure(DbErrorKind::Connection, "PostgreSQL: " + std::string(PQerrorMessage(c_->conn)));
            settle();
        }
        ++inFlight_;
        if (inFlight_ >= kPipelineBatch) {
            collect();
            if (failure_) settle();
        }
    }

    std::vector<std::int64_t> flushQueued() override {
        if (c_->pipelineOwner == this) settle();
        std::vector<std::int64_t> out;
        out.swap(queuedChanges_);
        return out;
    }

    void bindText(int index, std::string_view value) override { bind(index, std::string(value), kTextOid); }
    void bindDouble(int index, double value) override {
        char buf[32];  // shortest text that reads back as the same double
        const auto r = std::to_chars(buf, buf + sizeof buf, value);
        bind(index, std::string(buf, r.ptr), kFloat8Oid);
    }
    void bindInt64(int index, std::int64_t value) override { bind(index, std::to_string(value), kInt8Oid); }
    void bindNull(int index) override {
        checkIndex(index);
        afterRunRebind();
        isNull_[index - 1] = true;
        types_[index - 1] = kTextOid;
    }

    bool step() override {
        if (!executed_) execute();
        if (!result_) return false;
        ++row_;
        return row_ < PQntuples(result_.get());
    }

    std::int64_t changes() const override { return changes_; }

    void reset() override {
        result_.reset();
        executed_ = false;
        row_ = -1;
    }

    int columnCount() const override { return result_ ? PQnfields(result_.get()) : 0; }
    bool columnIsNull(int column) const override { return !onRow(column) || PQgetisnull(result_.get(), row_, column); }
    std::string_view columnText(int column) const override {
        if (!onRow(column)) return {};
        return {PQgetvalue(result_.get(), row_, column),
                static_cast<std::size_t>(PQgetlength(result_.get(), row_, column))};
    }
    double columnDouble(int column) const override { return doubleFromText(columnText(column)); }
    std::int64_t columnInt64(int column) const override { return int64FromText(columnText(column)); }

    // Binary results: numbers arrive as they are stored and every column is decoded in one
    // pass, without a row-by-row walk through this statement.
    bool appendAllRows(platform::PacketColumns& out) override {
        if (!binaryDecodable(resultTypes(), out)) return false;
        c_->rerunIfLostWhileIdle(isRead(p_->sqlText), [this] { executeOnce(kBinaryResults); });
        appendBinaryRows(result_.get(), out);
        reset();
        return true;
    }

private:
    void startPipeline() {
        ready();  // settles another statement's runs
        if (!PQenterPipelineMode(c_->conn))
            c_->fail(DbErrorKind::Other, "PostgreSQL: não foi possível entrar no modo pipeline");
        c_->pipelineOwner = this;
        inFlight_ = 0;
        failure_.reset();
    }

    void recordFailure(DbErrorKind kind, std::string message) {
        if (failure_) return;
        failure_ = Failure{kind, std::move(message), queuedChanges_.size()};
    }

    // Sends a sync point and reads the answer of every run in flight, in order.
    void collect() {
        const std::size_t expected = inFlight_;
        inFlight_ = 0;
        if (!PQpipelineSync(c_->conn)) {
            recordFailure(DbErrorKind::Connection, "PostgreSQL: conexão perdida durante o envio em lote");
            return;
        }
        for (std::size_t i = 0; i < expected; ++i) {
            Result r(PQgetResult(c_->conn));
            if (!r) {
                recordFailure(DbErrorKind::Connection, describeResultError(nullptr, c_->conn));
                return;
            }
            const auto status = PQresultStatus(r.get());
            if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
                const char* tuples = PQcmdTuples(r.get());
                if (!failure_) queuedChanges_.push_back(tuples && *tuples ? int64FromText(tuples) : 0);
            } else if (status != PGRES_PIPELINE_ABORTED) {
                recordFailure(kindOf(r.get(), c_->conn), describeResultError(r.get(), c_->conn));
            }
            while (PGresult* rest = PQgetResult(c_->conn)) PQclear(rest);  // the run's end marker
        }
        Result sync(PQgetResult(c_->conn));
        if (!sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC)
            recordFailure(DbErrorKind::Connection, describeResultError(sync.get(), c_->conn));
    }

    void settle() override {
        if (inFlight_ > 0 && PQstatus(c_->conn) == CONNECTION_OK) collect();
        if (PQstatus(c_->conn) == CONNECTION_OK) PQexitPipelineMode(c_->conn);
        c_->pipelineOwner = nullptr;
        if (!failure_) return;
        const Failure f = std::move(*failure_);
        failure_.reset();
        failedRun_ = f.run;
        queuedChanges_.clear();
        c_->fail(f.kind, f.message);
    }

    std::vector<const char*> paramValues() const {
        std::vector<const char*> params(p_->paramCount);
        for (int i = 0; i < p_->paramCount; ++i) params[i] = isNull_[i] ? nullptr : values_[i].c_str();
        return params;
    }

    void checkIndex(int index) const {
        if (index < 1 || index > p_->paramCount)
            c_->fail(DbErrorKind::Other, "parâmetro " + std::to_string(index) + " fora do intervalo (a instrução tem " +
                                             std::to_string(p_->paramCount) + ")");
    }

    // Binding after a run starts a new run, as a reset would.
    void afterRunRebind() {
        if (executed_) reset();
    }

    void bind(int index, std::string value, Oid type) {
        checkIndex(index);
        afterRunRebind();
        values_[index - 1] = std::move(value);
        isNull_[index - 1] = false;
        types_[index - 1] = type;
    }

    bool onRow(int column) const {
        if (!result_) return false;
        if (column < 0 || column >= PQnfields(result_.get()))
            c_->fail(DbErrorKind::Other, "coluna " + std::to_string(column) + " fora do intervalo");
        return row_ >= 0 && row_ < PQntuples(result_.get());
    }

    void execute() {
        c_->rerunIfLostWhileIdle(isRead(p_->sqlText), [this] { executeOnce(kTextResults); });
    }

    // The prepared statement made ready on the connection as it is now (another
    // statement's queued runs settled first).
    void ready() {
        c_->ensureConnected();
        c_->flushDeallocations();
        if (p_->preparedIn != c_->generation) c_->prepare(*p_, types_);
    }

    // Types of the result's columns, asked of the server once per connection.
    const std::vector<Oid>& resultTypes() {
        c_->rerunIfLostWhileIdle(true, [this] {
            ready();
            if (p_->describedIn == c_->generation) return;
            Result d(PQdescribePrepared(c_->conn, p_->name.c_str()));
            if (!succeeded(d.get())) c_->fail(d.get());
            p_->resultTypes.assign(static_cast<std::size_t>(PQnfields(d.get())), 0);
            for (int i = 0; i < PQnfields(d.get()); ++i)
                p_->resultTypes[static_cast<std::size_t>(i)] = PQftype(d.get(), i);
            p_->describedIn = c_->generation;
        });
        return p_->resultTypes;
    }

    static bool isRead(std::string_view sql) {
        const auto start = sql.find_first_not_of(" \t\r\n(");
        return start != std::string_view::npos && sql.size() - start >= 6 &&
               strncasecmp(sql.data() + start, "SELECT", 6) == 0;
    }

    void executeOnce(int resultFormat) {
        ready();
        const std::vector<const char*> params = paramValues();
        Result r(
            PQexecPrepared(c_->conn, p_->name.c_str(), p_->paramCount, params.data(), nullptr, nullptr, resultFormat));
        executed_ = true;
        row_ = -1;
        changes_ = 0;
        if (!succeeded(r.get())) c_->fail(r.get());
        if (PQresultStatus(r.get()) == PGRES_COMMAND_OK) {
            const char* tuples = PQcmdTuples(r.get());
            changes_ = tuples && *tuples ? int64FromText(tuples) : 0;
        }
        result_ = std::move(r);
    }

    std::shared_ptr<Connection> c_;  // declared first: outlives p_
    std::shared_ptr<Prepared> p_;
    std::vector<std::string> values_;
    std::vector<bool> isNull_;
    std::vector<Oid> types_;
    Result result_;
    bool executed_ = false;
    int row_ = -1;
    std::int64_t changes_ = 0;

    struct Failure {
        DbErrorKind kind;
        std::string message;
        std::size_t run;
    };
    std::size_t inFlight_ = 0;  // queued runs whose answers are not read yet
    std::optional<Failure> failure_;  // first failed queued run since the last flush
};

class PostgresDatabase final : public Database {
public:
    explicit PostgresDatabase(const std::string& conninfo) : c_(std::make_shared<Connection>()) {
        c_->conninfo = conninfo;
        c_->open();
    }

    std::string engine() const override { return "postgresql"; }
    std::string_view textListSql() const override { return "(SELECT jsonb_array_elements_text(CAST(? AS jsonb)))"; }
    // A text holding a NUL can be neither stored nor held by jsonb: it matches nothing.
    std::string textListValue(const std::vector<std::string>& texts) const override {
        std::vector<std::string> storable;
        storable.reserve(texts.size());
        for (const std::string& t : texts)
            if (t.find('\0') == std::string::npos) storable.push_back(t);
        return Database::textListValue(storable);
    }

    void begin() override {
        if (c_->transactionOpen) c_->fail(DbErrorKind::Other, "já existe uma transação aberta nesta conexão");
        c_->rerunIfLostWhileIdle(true, [this] {
            c_->ensureConnected();
            c_->flushDeallocations();
            c_->run("BEGIN");
        });
        c_->transactionOpen = true;
    }

    // SET LOCAL ends with the transaction.
    void beginRelaxed() override {
        begin();
        try {
            c_->run("SET LOCAL synchronous_commit TO OFF");
        } catch (...) {
            rollback();
            throw;
        }
    }

    void commit() override {
        if (!c_->transactionOpen) c_->fail(DbErrorKind::Other, "COMMIT sem transação aberta");
        c_->settlePipeline();  // a failed queued run throws here; the caller rolls back
        c_->transactionOpen = false;
        if (PQstatus(c_->conn) != CONNECTION_OK)
            c_->fail(DbErrorKind::Connection, "conexão com o PostgreSQL perdida; a transação não foi gravada");
        Result r(PQexec(c_->conn, "COMMIT"));
        if (!succeeded(r.get())) c_->fail(r.get());
        // COMMIT of a transaction that already failed answers ROLLBACK, not an error.
        if (std::strcmp(PQcmdStatus(r.get()), "ROLLBACK") == 0)
            c_->fail(DbErrorKind::Other, "PostgreSQL: a transação falhou antes do COMMIT e foi desfeita");
    }

    void rollback() override {
        try {
            c_->settlePipeline();
        } catch (const DatabaseError&) {
            // The runs are being undone anyway.
        }
        c_->transactionOpen = false;
        if (PQstatus(c_->conn) != CONNECTION_OK || c_->idle()) return;
        Result r(PQexec(c_->conn, "ROLLBACK"));
    }

    bool inTransaction() const override { return c_->transactionOpen; }

    std::unique_ptr<Statement> prepare(std::string_view sql) override {
        return std::make_unique<PostgresStatement>(c_, c_->lookup(sql));
    }

    void exec(std::string_view sql) override {
        c_->ensureConnected();
        c_->flushDeallocations();
        c_->run(std::string(sql).c_str());
    }

    std::string lastError() const override { return c_->lastError; }

    // A standby, or a session whose transactions are read only, cannot store a change.
    void checkWritable() override {
        auto st = prepare("SHOW transaction_read_only");
        if (st->step() && st->columnText(0) == "on")
            throw DatabaseError(DbErrorKind::ReadOnly, "o PostgreSQL só aceita leituras nesta conexão");
    }

private:
    std::shared_ptr<Connection> c_;
};

}  // namespace

std::string translatePlaceholders(std::string_view sql, int& count) {
    std::string out;
    out.reserve(sql.size() + 16);
    count = 0;
    std::size_t i = 0;
    while (i < sql.size()) {
        char ch = sql[i];
        std::size_t next = i + 1;
        if (ch == '\'') {
            bool escapes = i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e') && (i < 2 || !isIdentChar(sql[i - 2]));
            next = skipQuoted(sql, i, '\'', escapes);
        } else if (ch == '"') {
            next = skipQuoted(sql, i, '"', false);
        } else if (ch == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            next = sql.find('\n', i);
            if (next == std::string_view::npos) next = sql.size();
        } else if (ch == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            next = skipBlockComment(sql, i);
        } else if (ch == '$' && (i == 0 || !isIdentChar(sql[i - 1]))) {
            if (std::size_t tag = dollarTagLength(sql, i)) {
                auto close = sql.find(sql.substr(i, tag), i + tag);
                next = close == std::string_view::npos ? sql.size() : close + tag;
            }
        } else if (ch == '?') {
            out += '$';
            out += std::to_string(++count);
            i = next;
            continue;
        }
        out.append(sql.substr(i, next - i));
        i = next;
    }
    return out;
}

std::unique_ptr<Database> openPostgresDatabase(const std::string& conninfo) {
    return std::make_unique<PostgresDatabase>(conninfo);
}

}  // namespace server
