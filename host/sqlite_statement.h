// A statement run straight on the SQLite handle under a Qt SQL connection: the local
// database's single-row lookups run thousands of times in a row (every item of an invoice
// is looked up when its header is posted), and Qt SQL's per-call overhead would dominate.
// Connections to any other engine keep going through Qt SQL.
#pragma once

#include "platform/data/field_def.h"
#include "platform/data/packet.h"

#include <QSqlDatabase>

#include <memory>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace host {

class SqliteStatement {
public:
    // Prepares `sql` ('?' placeholders) on the connection's SQLite handle; null when the
    // connection is not SQLite. Raises platform::Error when the text does not prepare.
    static std::unique_ptr<SqliteStatement> prepare(const QSqlDatabase& db, const std::string& sql,
                                                    const std::string& queryName);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Runs with the values bound in order and returns the rows as a packet of `fields`,
    // each matched by name (ignoring case) with a result column. The statement is reset
    // afterwards, so no read transaction stays open.
    platform::Packet run(const std::vector<std::string>& values, const platform::FieldDefs& fields);

private:
    SqliteStatement(sqlite3* db, sqlite3_stmt* stmt, std::string queryName);
    [[noreturn]] void fail(const std::string& what);
    const std::vector<int>& columnsFor(const platform::FieldDefs& fields);

    sqlite3* db_;
    sqlite3_stmt* stmt_;
    std::string queryName_;
    std::vector<int> columnOf_;  // result column of each field, found on the first run
};

}  // namespace host
