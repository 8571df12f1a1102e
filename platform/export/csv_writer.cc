/*
 * Builds the CSV in one buffer and hands it to the caller's write function in pieces. writeCsv
 * puts the byte-order mark and the titles first, then reads the table row by row; titles, cells
 * and csvField all pass through appendField, so quoting and prefixes are decided in one place.
 * When progress asks to stop, the buffered rest is dropped, but pieces already handed over stay
 * with the caller, who must discard them.
 */
#include "platform/export/csv_writer.h"

#include <algorithm>

namespace platform {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::size_t kFlushAt = 64 * 1024;
constexpr int kReportEvery = 1000;

bool startsLikeFormula(std::string_view text) {
    return !text.empty() &&
           (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' || text[0] == '\t' || text[0] == '\r');
}

bool digitsOnly(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void appendField(std::string& out, std::string_view text, bool textCell) {
    const bool formula = textCell && startsLikeFormula(text);
    // Digits alone hold no separator and start no formula, so neither quotes nor an apostrophe
    // join this tab.
    if (textCell && digitsOnly(text)) out += '\t';
    const bool quote = text.find_first_of(";\"\r\n") != std::string_view::npos;
    if (quote) out += '"';
    // Goes inside the quotes to be part of the field: the text =A1;B is written "'=A1;B". In a
    // number cell -1,5 stays as it is.
    if (formula) out += '\'';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    if (quote) out += '"';
}

}  // namespace

std::string csvField(std::string_view text, bool textCell) {
    std::string out;
    appendField(out, text, textCell);
    return out;
}

bool writeCsv(const ShownTable& table, const WriteFn& write, const ProgressFn& progress) {
    std::string buffer(kBom);
    const std::size_t columns = table.columnCount();
    for (std::size_t c = 0; c < columns; ++c) {
        if (c) buffer += ';';
        appendField(buffer, table.column(c).title, true);
    }
    buffer += "\r\n";
    const int rows = table.rowCount();
    std::vector<ShownCell> cells;
    for (int row = 0; row < rows; ++row) {
        table.readRow(row, cells);
        for (std::size_t c = 0; c < columns; ++c) {
            if (c) buffer += ';';
            appendField(buffer, cells[c].text, table.kind(c) == CellKind::Text);
        }
        buffer += "\r\n";
        if (buffer.size() >= kFlushAt) {
            write(buffer);
            buffer.clear();
        }
        // With 2500 rows progress is called at 1000 and 2000, then at 2500 after the loop, where
        // its answer no longer matters.
        if (progress && (row + 1) % kReportEvery == 0 && !progress(std::size_t(row + 1), std::size_t(rows)))
            return false;
    }
    write(buffer);
    if (progress) progress(std::size_t(rows), std::size_t(rows));
    return true;
}

}  // namespace platform
