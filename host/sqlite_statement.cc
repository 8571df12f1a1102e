/*
 * Runs a prepared query directly on the SQLite connection beneath a Qt database and returns its
 * rows as a platform::Packet. prepare compiles the SQL once; run can then be called repeatedly
 * with new values, resetting the statement before and after each use. columnsFor matches the
 * requested fields to result columns by name and remembers the answer for later runs. Failures
 * raise platform::Error naming the query.
 */
#include "host/sqlite_statement.h"

#include "host/ascii_text.h"
#include "platform/data/errors.h"
#include "platform/data/text_format.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

namespace host {

std::unique_ptr<SqliteStatement> SqliteStatement::prepare(const QSqlDatabase& db, const std::string& sql,
                                                          const std::string& queryName) {
    const QSqlDriver* driver = db.driver();
    // A null result means that no SQLite handle is available here, while SQL that does not compile
    // raises; callers must tell the two apart.
    if (!driver || db.driverName() != QLatin1String("QSQLITE")) return nullptr;
    const QVariant handle = driver->handle();
    // The type name is checked before the cast below, which would otherwise read unrelated data as
    // a pointer.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return nullptr;
    sqlite3* raw = *static_cast<sqlite3* const*>(handle.constData());
    if (!raw) return nullptr;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(raw, sql.c_str(), int(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        // Copied before finalizing, because the message buffer belongs to the connection and later
        // SQLite calls may overwrite it.
        const std::string why = sqlite3_errmsg(raw);
        sqlite3_finalize(stmt);
        throw platform::Error("Erro ao consultar o banco de dados local (" + queryName + "): " + why);
    }
    return std::unique_ptr<SqliteStatement>(new SqliteStatement(raw, stmt, queryName));
}

SqliteStatement::SqliteStatement(sqlite3* db, sqlite3_stmt* stmt, std::string queryName)
    : db_(db), stmt_(stmt), queryName_(std::move(queryName)) {}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

void SqliteStatement::fail(const std::string& what) {
    sqlite3_reset(stmt_);
    throw platform::Error("Erro ao consultar o banco de dados local (" + queryName_ + "): " + what);
}

const std::vector<int>& SqliteStatement::columnsFor(const platform::FieldDefs& fields) {
    // Only the number of fields is compared, so a statement must be run with the same fields in
    // the same order every time. For fields A, B over "SELECT B, A" the result is {1, 0}.
    if (columnOf_.size() == fields.size()) return columnOf_;
    std::vector<int> columns;
    const int count = sqlite3_column_count(stmt_);
    for (const platform::FieldDef& f : fields) {
        int col = -1;
        for (int c = 0; c < count && col < 0; ++c)
            if (sameNameIgnoringCase(sqlite3_column_name(stmt_, c), f.name)) col = c;
        if (col < 0) {
            sqlite3_reset(stmt_);
            throw platform::Error("A consulta " + queryName_ + " não retornou o campo " + f.name + ".");
        }
        columns.push_back(col);
    }
    columnOf_ = std::move(columns);
    return columnOf_;
}

platform::Packet SqliteStatement::run(const std::vector<std::string>& values, const platform::FieldDefs& fields) {
    sqlite3_reset(stmt_);
    // A reset keeps the old bindings; clearing them makes a parameter without a value NULL instead
    // of the previous run's text.
    sqlite3_clear_bindings(stmt_);
    // SQLite numbers parameters from 1, so values[0] goes to the first. SQLITE_TRANSIENT makes
    // SQLite copy the text.
    for (std::size_t i = 0; i < values.size(); ++i)
        if (sqlite3_bind_text(stmt_, int(i) + 1, values[i].data(), int(values[i].size()), SQLITE_TRANSIENT) != SQLITE_OK)
            fail(sqlite3_errmsg(db_));
    const std::vector<int>& columns = columnsFor(fields);
    platform::PacketBuilder rows(fields);
    int rc;
    while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
        rows.addRow();
        for (std::size_t f = 0; f < fields.size(); ++f) {
            const int col = columns[f];
            if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) continue;  // the row starts all null
            switch (fields[f].type) {
            case platform::FieldType::Text: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
                rows.setText(f, std::string_view(text, std::size_t(sqlite3_column_bytes(stmt_, col))));
                break;
            }
            case platform::FieldType::Float: rows.setFloat(f, sqlite3_column_double(stmt_, col)); break;
            case platform::FieldType::Integer: rows.setInteger(f, sqlite3_column_int64(stmt_, col)); break;
            case platform::FieldType::Date: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
                platform::Date d;
                // Text that does not parse as a date leaves the field null.
                if (platform::tryParseDate(text ? text : "", d)) rows.setDate(f, d);
                break;
            }
            }
        }
    }
    // The loop also ends on an error, so anything but SQLITE_DONE raises and the rows gathered so
    // far are dropped.
    if (rc != SQLITE_DONE) fail(sqlite3_errmsg(db_));
    sqlite3_reset(stmt_);
    return std::move(rows).build();
}

}  // namespace host
