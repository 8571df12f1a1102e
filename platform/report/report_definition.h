// A report as data: its parameters, its parameterised queries and its layout. Reports are
// files (report_file.h); the engine (report_engine.h) runs one against a data source.
//
// Texts in the layout are templates: "{expr}" or "{expr|format}" or "{expr|format:arg}".
//   expr:   FIELD (the current row of the table being laid out), query.FIELD (the first row
//           of a query), param.NAME, page, pages, sum(query.FIELD), count(query)
//   format: date (dd/MM/yyyy), groups (digits in groups of arg, blank-separated), mask (the
//           digits put into the 9s of the mask arg; an empty value stays empty), a format
//           named in the report's "formats" (a number display format, itself a template
//           expanded once per run, or a table of texts by value, "*" for any other value;
//           without it another value shows as it is), or one the host registers
//           (formatter(value, arg)); arg is an expr, a number or a 'quoted text'.
// "{{" and "}}" stand for literal braces.
#pragma once

#include "platform/report/report_export.h"

#include <map>
#include <utility>
#include <string>
#include <vector>

namespace platform::report {

// One piece of a template: literal text, or an expression with an optional format.
struct TemplatePart {
    enum class Kind { Literal, Field, QueryField, Param, Page, Pages, Sum, Count };
    Kind kind = Kind::Literal;
    std::string text;  // literal text, or the field / parameter name
    std::string query;  // QueryField, Sum, Count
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

struct Row;

// A cell shows its text; framed fields put a small caption over it. A text wider than the
// cell is made smaller down to minFontSize (when set) before it wraps, and a text taller
// than the cell ends with "…" where it is cut. A barcode cell draws its text as bars; a
// stacked cell holds rows of its own, laid within its width.
struct Cell {
    enum class Barcode { None, Code128C };
    Template text;
    Template caption;
    double width = 0;  // percent of the width around it; 0 shares what the others leave
    double minFontSize = 0;  // points; 0: wrap at the style's size
    Barcode barcode = Barcode::None;
    std::vector<Row> stack;
    CellStyle style;
};

// A row of cells laid side by side; its height is that of its tallest cell, or `height`
// when set (a stacked cell taller than that still makes the row taller).
struct Row {
    std::vector<Cell> cells;
    double spaceBefore = 0;  // points
    double height = 0;  // points; 0: as tall as its content
    bool firstPageOnly = false;  // page header and footer rows: on the first page only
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
    std::vector<Row> rows;  // Band
    std::string query;  // Table
    std::vector<TableColumn> columns;  // Table
    Template emptyText;  // Table with no rows; nothing when empty
    Template when;  // shown only when this expands to a non-blank text
    bool hasWhen = false;
    double spaceBefore = 0;
};

// A query reads rows by SQL from the data source, or from an XML document it hands over:
// one row per node of `rows`, each field the XPath `fields` gives, from that node (a
// boolean XPath gives "S" or an empty text, so that `when` can test it).
struct Query {
    std::string name;
    std::string sql;  // ":NAME" placeholders, bound by the data source
    std::string document;  // XML query: the document's name
    bool optionalDocument = false;  // no such document: no rows (else an error)
    std::string rows;  // XPath of the row nodes
    std::vector<std::pair<std::string, std::string>> fields;  // name, XPath
    Template emptyError;  // when set, a query that returns no row stops the report with it

    bool isXml() const { return !document.empty(); }
};

// A text written large across every page where `when` expands to a non-blank text.
struct Watermark {
    Template when;
    Template text;
};

struct PageSetup {
    double widthPt = 595.276, heightPt = 841.89;  // A4 portrait
    double marginPt = 36;
    std::string fontFamily = "DejaVu Sans";
    double fontSize = 8;
    double captionSize = 5;  // the captions of framed fields
};

struct PLATFORM_REPORT_EXPORT ReportDefinition {
    std::string code;
    std::string title;
    PageSetup page;
    std::vector<std::string> parameters;
    std::vector<Query> queries;
    std::map<std::string, Template> numberFormats;
    std::map<std::string, std::map<std::string, std::string>> textTables;  // format: value -> text
    std::map<std::string, std::string> namespaces;  // XPath prefix -> namespace URI
    std::vector<Row> pageHeader;
    std::vector<Row> pageFooter;
    std::vector<Section> body;
    std::vector<Watermark> watermarks;

    const Query* findQuery(const std::string& name) const;
};

// Parses a template; raises platform::Error (in Portuguese) on a malformed one.
PLATFORM_REPORT_EXPORT Template parseTemplate(const std::string& text);

}  // namespace platform::report
