/*
 * Writes a shown table as a one-sheet workbook with libxlsxwriter: bold titles in a frozen first
 * row, then one sheet row per table row. Display formats are rewritten by spreadsheetNumberFormat,
 * which splits them into sections for convertSection. Library errors pass through check and
 * errorText and leave as an Error in Portuguese. The library writes the file only in
 * workbook_close, so a cancel or an exception before that just frees the workbook. After closing,
 * the sheet is read back before success is reported.
 */
#include "platform/export/xlsx_writer.h"

#include "platform/data/text_format.h"
#include "platform/export/xlsx_check.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <memory>

namespace platform {
namespace {

constexpr int kReportEvery = 1000;
// Day 0 of the platform's dates (1970-01-01) in the spreadsheet's day numbers; dates before
// 1900-03-01 (day 61) fall in the range the spreadsheet numbers wrongly and go as text.
constexpr double kEpochSerial = 25569;
constexpr double kFirstSafeSerial = 61;
// The most characters a spreadsheet cell holds; longer texts and titles are cut to it.
constexpr std::size_t kMaxCellChars = 32767;
constexpr double kPixelsPerChar = 7;

struct WorkbookFree {
    void operator()(lxw_workbook* wb) const { lxw_workbook_free(wb); }
};

// A sheet name without the characters a sheet name may not hold, at most 31 characters.
std::string sheetNameOf(std::string_view name) {
    // Apostrophes are stripped after the forbidden characters, so that ones exposed by the filter
    // go too: ['Vendas'] becomes Vendas. A name with nothing left, such as [*], becomes Lista.
    std::string out;
    for (char c : name)
        if (std::string_view("[]:*?/\\").find(c) == std::string_view::npos) out += c;
    while (!out.empty() && out.front() == '\'') out.erase(out.begin());
    while (!out.empty() && out.back() == '\'') out.pop_back();
    out = std::string(utf8Left(out, 31));
    return out.empty() ? "Lista" : out;
}

// An empty text adds nothing, so callers can flush without checking. A quote inside the text has
// to leave the quoted run: a"b is written "a"\""b".
void appendLiteral(std::string& out, std::string_view text) {
    if (text.empty()) return;
    out += '"';
    for (char c : text) {
        if (c == '"') out += "\"\\\"\"";  // close, escaped quote, reopen
        else out += c;
    }
    out += '"';
}

// One section of a display format: placeholders, ',' and '.' as they are, except that a
// grouping ',' only counts once (the spreadsheet reads a ',' after the last placeholder as
// "divide by 1000"), and literal runs quoted.
std::string convertSection(std::string_view section) {
    std::string out, literal;
    bool grouping = false, point = false, placeholderSeen = false;
    std::size_t groupAt = std::string::npos;
    auto flush = [&] {
        appendLiteral(out, literal);
        literal.clear();
    };
    // Traced on US$ ###,###,##0.00: the prefix is collected and flushed as "US$ " at the first #,
    // the first comma is written before the fourth #, the second is dropped, and the result is
    // "US$ "###,#####0.00.
    for (std::size_t i = 0; i < section.size(); ++i) {
        const char c = section[i];
        if (c == '"' || c == '\'') {
            const std::size_t end = section.find(c, i + 1);
            // Without a closing quote the rest of the section is literal, and the loop ends there.
            const std::size_t stop = end == std::string_view::npos ? section.size() : end;
            literal += section.substr(i + 1, stop - i - 1);
            i = stop;
        } else if (c == '0' || c == '#') {
            flush();
            if (!point && placeholderSeen && grouping && groupAt == std::string::npos) {
                groupAt = out.size();
                out += ',';
            }
            out += c;
            placeholderSeen = true;
        } else if (c == ',') {
            // Only noted here; the next integer placeholder writes it. In "0," none follows, so
            // the step after the loop makes it "#,0". A comma after the decimal point is dropped.
            if (!point) grouping = true;
        } else if (c == '.' && !point) {
            flush();
            point = true;
            out += '.';
        } else {
            // Anything else is literal, including a second point and %, which quoted no longer
            // makes the spreadsheet multiply by 100.
            literal += c;
        }
    }
    flush();
    if (grouping && groupAt == std::string::npos) {
        // Grouping asked with a single integer placeholder: "#,0" groups as well.
        const std::size_t first = out.find_first_of("0#");
        if (first != std::string::npos) out.insert(first, "#,");
    }
    return out;
}

std::string errorText(lxw_error e) {
    switch (e) {
    case LXW_ERROR_CREATING_XLSX_FILE: return "não foi possível criar o arquivo";
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE: return "não foi possível usar os arquivos temporários";
    case LXW_ERROR_MEMORY_MALLOC_FAILED: return "memória insuficiente";
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE: return "falha de gravação (disco cheio?)";
    default: return std::string("erro interno da biblioteca de planilhas (") + lxw_strerror(e) + ")";
    }
}

[[noreturn]] void fail(const std::string& what) { throw Error("Não foi possível gravar a planilha: " + what + "."); }

void check(lxw_error e) {
    if (e != LXW_NO_ERROR) fail(errorText(e));
}

}  // namespace

std::string spreadsheetNumberFormat(std::string_view displayFormat) {
    std::string out;
    std::size_t start = 0;
    char quote = 0;
    // The loop goes one step past the end, with a made-up ';' that closes the last section even
    // when a quote was left open. Semicolons inside quotes do not split. "0.00;-0.00" becomes
    // 0.00;"-"0.00.
    for (std::size_t i = 0; i <= displayFormat.size(); ++i) {
        const char c = i < displayFormat.size() ? displayFormat[i] : ';';
        if (quote) {
            if (c == quote) quote = 0;
            if (i < displayFormat.size()) continue;
        } else if (c == '"' || c == '\'') {
            quote = c;
            continue;
        }
        if (c == ';' || i == displayFormat.size()) {
            // start is 0 only for the first section, so the separator goes before each later one,
            // empty ones included.
            if (start) out += ';';
            out += convertSection(displayFormat.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

bool writeXlsx(const ShownTable& table, const std::string& path, std::string_view sheetName, const std::string& workDir,
               const ProgressFn& progress) {
    const int rows = table.rowCount();
    // Checked before the workbook is created, so an oversized list costs no work.
    if (rows > kSheetMaxRows)
        fail("a lista tem " + std::to_string(rows) + " linhas e uma planilha comporta " +
             std::to_string(kSheetMaxRows) + "; grave-a como CSV");
    // tmpdir is a plain char*, so it needs a writable copy, which here outlives the workbook.
    std::string tmp = workDir;
    lxw_workbook_options options{};
    // Rows go to a temporary file as they are written instead of staying in memory. The price is
    // order: cells must be written row by row from the top, as the titles and the loop below do.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tmp.data();
    std::unique_ptr<lxw_workbook, WorkbookFree> wb(workbook_new_opt(path.c_str(), &options));
    if (!wb) fail("memória insuficiente");
    const std::string name = sheetNameOf(sheetName);
    lxw_worksheet* sheet = workbook_add_worksheet(wb.get(), name.c_str());
    if (!sheet) fail("nome de planilha inválido");

    lxw_format* bold = workbook_add_format(wb.get());
    format_set_bold(bold);
    lxw_format* dateFormat = workbook_add_format(wb.get());
    format_set_num_format(dateFormat, "dd/mm/yyyy");
    const std::size_t columns = table.columnCount();
    // One format per number column that has a display format; the others stay null and use the
    // spreadsheet's general format.
    std::vector<lxw_format*> numberFormats(columns, nullptr);
    for (std::size_t c = 0; c < columns; ++c) {
        const auto col = lxw_col_t(c);
        if (table.kind(c) == CellKind::Number && !table.numberFormat(c).empty()) {
            numberFormats[c] = workbook_add_format(wb.get());
            format_set_num_format(numberFormats[c], spreadsheetNumberFormat(table.numberFormat(c)).c_str());
        }
        // An unknown width (-1) keeps the default column. Otherwise 140 px becomes 20 characters,
        // and 14 px is raised from 2 to the minimum of 4.
        if (table.column(c).widthPx > 0)
            check(worksheet_set_column(sheet, col, col, std::max(4.0, table.column(c).widthPx / kPixelsPerChar), nullptr));
        check(worksheet_write_string(sheet, 0, col, std::string(utf8Left(table.column(c).title, kMaxCellChars)).c_str(),
                                     bold));
    }
    worksheet_freeze_panes(sheet, 1, 0);

    std::vector<ShownCell> cells;
    std::string text;
    for (int row = 0; row < rows; ++row) {
        table.readRow(row, cells);
        // Sheet row 0 holds the titles, so table row 0 goes to sheet row 1.
        const auto r = lxw_row_t(row + 1);
        for (std::size_t c = 0; c < columns; ++c) {
            const ShownCell& cell = cells[c];
            const auto col = lxw_col_t(c);
            // A null leaves the cell unwritten, so it is blank and not 0 or a date.
            if (cell.null) continue;
            const CellKind kind = table.kind(c);
            if (kind == CellKind::Number) {
                check(worksheet_write_number(sheet, r, col, cell.number, numberFormats[c]));
            } else if (kind == CellKind::Date && cell.date.days + kEpochSerial >= kFirstSafeSerial) {
                check(worksheet_write_number(sheet, r, col, cell.date.days + kEpochSerial, dateFormat));
            } else if (cell.text.size() <= kMaxCellChars) {  // bytes, so characters too
                if (!cell.text.empty()) check(worksheet_write_string(sheet, r, col, cell.text.c_str(), nullptr));
            } else {
                text.assign(utf8Left(cell.text, kMaxCellChars));
                check(worksheet_write_string(sheet, r, col, text.c_str(), nullptr));
            }
        }
        // Returning here destroys wb, which frees the workbook without closing it.
        if (progress && (row + 1) % kReportEvery == 0 && !progress(std::size_t(row) + 1, std::size_t(rows)))
            return false;
    }
    // release() comes first because workbook_close frees the workbook itself; with wb still owning
    // it, it would be freed twice.
    const lxw_error closed = workbook_close(wb.release());  // frees the workbook in any case
    check(closed);
    // Sheet rows count from 1 with the titles first, so a list of 3 rows ends at sheet row 4.
    if (!workbookSheetIsWhole(path, rows + 1))
        fail("os arquivos temporários não foram gravados por inteiro (disco cheio?)");
    if (progress) progress(std::size_t(rows), std::size_t(rows));
    return true;
}

}  // namespace platform
