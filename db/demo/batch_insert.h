// Inserts many rows into one table with multi-row INSERT statements inside the caller's
// transaction: one round trip per batch instead of one per row, on every engine.
#pragma once

#include "server/storage/database.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace demo {

class BatchInsert {
public:
    BatchInsert(server::Database& db, std::string table, std::vector<std::string> columns,
                std::size_t rowsPerStatement = 200);
    ~BatchInsert();  // does not flush: an abandoned insert must not write half of it
    BatchInsert(const BatchInsert&) = delete;
    BatchInsert& operator=(const BatchInsert&) = delete;

    // Values of the current row, in column order.
    BatchInsert& text(std::string_view v);
    BatchInsert& number(double v);
    BatchInsert& integer(long long v);
    BatchInsert& null();
    BatchInsert& optionalText(const std::optional<std::string>& v) { return v ? text(*v) : null(); }

    // Closes the current row (every column must have a value); writes a full batch.
    void endRow();
    // Writes the rows still pending. Returns the rows written by this inserter.
    std::size_t finish();

private:
    using Cell = std::variant<std::monostate, std::string, double, long long>;
    void flush();
    std::unique_ptr<server::Statement> prepareFor(std::size_t rows);

    server::Database& db_;
    std::string table_;
    std::vector<std::string> columns_;
    std::size_t rowsPerStatement_;
    std::vector<Cell> cells_;
    std::size_t rowCells_ = 0;
    std::size_t written_ = 0;
    std::unique_ptr<server::Statement> full_;  // the statement of a whole batch, reused
};

}  // namespace demo
