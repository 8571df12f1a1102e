// A report as data: its parameters, its parameterised queries and its layout. Reports are
// files (report_file.h); the engine (report_engine.h) runs one against a data source.
//
// Texts in the layout are templates: "{expr}" or "{expr|format}" or "{expr|format:arg}".
//   expr:   FIELD (the current row of the table being laid out), query.FIELD (the first row
//           of a query), param.NAME, page, pages, sum(query.FIELD), count(query)
//   format: date (dd/MM/yyyy), a format named in the report's "formats" (a number display
//           format, itself a template expanded once per run), or one the host registers
//           (formatter(value, arg)); arg is an expr.
// "{{" and "}}" stand for literal braces.
#pragma once

#include "platform/report/report_export.h"

#include <map>
#include <string>
#include <vector>

namespace platform::report {

// One piece of a template: literal text, or an expression with an optional format.
struct TemplatePart {
    enum class Kind { Literal, Field, QueryField, Param, Page, Pages, Sum, Count };
    Kind kind = Kind::Literal;
    std::string text;    // literal text, or the field / parameter name
    std::string query;   // QueryField, Sum, Count
    std::string format;  // empty: the value's own text
    std::vector<TemplatePart> formatArg;  // at most one expression part
};

using Template = std::vector<TemplatePart>;

enum class Align { Left, Center, Right };

// Lines around a cell or a row.
struct Frame {
    bool top = false, bottom = false, left = false, right = false;
    bool any() const { return top || bottom || left || right; }
};

struct CellStyle {
    double fontSize = 0;  // points; 0 takes the report's
    bool bold = false;
    bool italic = false;
    Align align = Align::Left;
    Frame frame;
    std::string fill;  // "#rrggbb" or empty
};

struct Cell {
    Template text;
    double width = 0;  // percent of the printable width; 0 shares what the others leave
    CellStyle style;
};

// A row of cells laid side by side; its height is that of its tallest cell.
struct Row {
    std::vector<Cell> cells;
    double spaceBefore = 0;  // points
};

// A table column: its title, and the cell each row shows (titles are bold on a light fill,
// aligned as the cells).
struct TableColumn {
    Template title;
    Cell cell;
};

// A body section: a band of rows, or a table repeated per row of a query with its column
// titles at the top of every page it spans.
struct Section {
    enum class Kind { Band, Table };
    Kind kind = Kind::Band;
    std::vector<Row> rows;             // Band
    std::string query;                 // Table
    std::vector<TableColumn> columns;  // Table
    Template emptyText;                // Table with no rows; nothing when empty
    Template when;                     // shown only when this expands to a non-blank text
    bool hasWhen = false;
    double spaceBefore = 0;
};

struct Query {
    std::string name;
    std::string sql;  // ":NAME" placeholders, bound by the data source
    Template emptyError;  // when set, a query that returns no row stops the report with it
};

struct PageSetup {
    double widthPt = 595.276, heightPt = 841.89;  // A4 portrait
    double marginPt = 36;
    std::string fontFamily = "DejaVu Sans";
    double fontSize = 8;
};

struct ReportDefinition {
    std::string code;
    std::string title;
    PageSetup page;
    std::vector<std::string> parameters;
    std::vector<Query> queries;
    std::map<std::string, Template> numberFormats;
    std::vector<Row> pageHeader;
    std::vector<Row> pageFooter;
    std::vector<Section> body;

    const Query* findQuery(const std::string& name) const;
};

// Parses a template; raises platform::Error (in Portuguese) on a malformed one.
PLATFORM_REPORT_EXPORT Template parseTemplate(const std::string& text);

}  // namespace platform::report
