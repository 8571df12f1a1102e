/*
 * Buffers cells in one flat list and writes them as multi-row INSERTs. Value calls append cells,
 * endRow checks the row and flushes a full batch, and finish writes the remainder, so it must be
 * called last or the pending rows are lost.
 */
#include "db/demo/batch_insert.h"

#include <stdexcept>

namespace demo {

BatchInsert::BatchInsert(server::Database& db, std::string table, std::vector<std::string> columns,
                         std::size_t rowsPerStatement)
    : db_(db), table_(std::move(table)), columns_(std::move(columns)), rowsPerStatement_(rowsPerStatement) {
    // flush divides by the column count, and with zero rows per statement the full-batch test in
    // endRow would never match.
    if (columns_.empty() || rowsPerStatement_ == 0) throw std::invalid_argument("BatchInsert sem colunas");
    cells_.reserve(columns_.size() * rowsPerStatement_);
}

BatchInsert::~BatchInsert() = default;

BatchInsert& BatchInsert::text(std::string_view v) {
    cells_.emplace_back(std::string(v));
    ++rowCells_;
    return *this;
}

BatchInsert& BatchInsert::number(double v) {
    cells_.emplace_back(v);
    ++rowCells_;
    return *this;
}

BatchInsert& BatchInsert::integer(long long v) {
    cells_.emplace_back(v);
    ++rowCells_;
    return *this;
}

BatchInsert& BatchInsert::null() {
    cells_.emplace_back(std::monostate{});
    ++rowCells_;
    return *this;
}

void BatchInsert::endRow() {
    // Cells carry no row marks, so one missing value would shift every later value into the wrong
    // column.
    if (rowCells_ != columns_.size())
        throw std::logic_error("linha de " + table_ + " com " + std::to_string(rowCells_) + " valores para " +
                               std::to_string(columns_.size()) + " colunas");
    rowCells_ = 0;
    if (cells_.size() == columns_.size() * rowsPerStatement_) flush();
}

std::size_t BatchInsert::finish() {
    if (rowCells_ != 0) throw std::logic_error("linha incompleta em " + table_);
    flush();
    return written_;
}

std::unique_ptr<server::Statement> BatchInsert::prepareFor(std::size_t rows) {
    std::string sql = "INSERT INTO " + table_ + " (";
    std::string row = "(";
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        sql += (c ? ", " : "") + columns_[c];
        row += c ? ", ?" : "?";
    }
    row += ")";
    sql += ") VALUES ";
    for (std::size_t r = 0; r < rows; ++r) sql += (r ? ", " : "") + row;
    return db_.prepare(sql);
}

void BatchInsert::flush() {
    const std::size_t rows = cells_.size() / columns_.size();
    // Nothing is pending when the row count is an exact multiple of the batch, or when no row was
    // added.
    if (rows == 0) return;
    std::unique_ptr<server::Statement> partial;
    // With 200 rows per statement, 450 rows run twice through full_, prepared on first use, and
    // once through a 50-row partial.
    if (rows == rowsPerStatement_ && !full_) full_ = prepareFor(rows);
    if (rows != rowsPerStatement_) partial = prepareFor(rows);
    server::Statement& st = partial ? *partial : *full_;
    st.reset();
    int index = 1;
    for (const Cell& cell : cells_) {
        if (const auto* s = std::get_if<std::string>(&cell)) st.bindText(index, *s);
        else if (const auto* d = std::get_if<double>(&cell)) st.bindDouble(index, *d);
        else if (const auto* i = std::get_if<long long>(&cell)) st.bindInt64(index, *i);
        else st.bindNull(index);
        ++index;
    }
    st.step();
    written_ += rows;
    // Clearing keeps the reserved capacity, so the next batch fills without reallocating.
    cells_.clear();
}

}  // namespace demo
