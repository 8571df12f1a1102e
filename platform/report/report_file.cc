/*
 * Reads a report definition from JSON and refuses it at the first fault, with a message that gives
 * the path of the bad value. loadReportFile() checks the file and hands its bytes to
 * parseReport(), which runs a Reader over them. The Reader builds the definition from top to
 * bottom, and row() and cell() call each other for stacked cells. checkReferences() runs last,
 * once the queries and parameters are known, so a template may name a query that is written
 * further down. A definition that is returned has passed all these checks; otherwise Error is
 * raised and nothing is returned.
 */
#include "platform/report/report_file.h"

#include "platform/data/errors.h"
#include "platform/report/report_xml.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <set>

namespace platform::report {

namespace {

// Reads one report file; every fault names the file and the path of the value inside it.
class Reader {
public:
    // The origin serves only to name the report in error messages; nothing is opened through it.
    explicit Reader(std::string origin) : origin_(std::move(origin)) {}

    ReportDefinition read(const QByteArray& json) {
        QJsonParseError parseError{};
        const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
        // The position is the byte offset where the JSON parser stopped.
        if (parseError.error != QJsonParseError::NoError)
            fail("erro de sintaxe na posição " + std::to_string(parseError.offset));
        if (!doc.isObject()) fail("o conteúdo deve ser um objeto");
        const QJsonObject root = doc.object();
        ReportDefinition def;
        def.code = requiredText(root, "report", "report");
        def.title = optionalText(root, "title", "title");
        // Without "page" the defaults of PageSetup stand.
        if (root.contains("page")) def.page = page(object(root["page"], "page"));
        for (const auto& v : array(root, "parameters", "parameters")) def.parameters.push_back(text(v, "parameters"));
        readQueries(root, def);
        const QJsonObject formats = root.contains("formats") ? object(root["formats"], "formats") : QJsonObject();
        for (auto it = formats.begin(); it != formats.end(); ++it) {
            const std::string where = "formats." + it.key().toStdString();
            // The JSON type decides the kind of format: an object is a table of texts by value, a
            // string is a number format template. Since both come from keys of one object, a name
            // cannot be in both maps.
            if (it.value().isObject()) {
                // The entry is created before its texts are read, so an empty object still defines
                // the format and its values show as they are.
                auto& table = def.textTables[it.key().toStdString()];
                const QJsonObject texts = it.value().toObject();
                for (auto t = texts.begin(); t != texts.end(); ++t)
                    table[t.key().toStdString()] = text(t.value(), where + "." + t.key().toStdString());
            } else {
                def.numberFormats[it.key().toStdString()] = templ(it.value(), where);
            }
        }
        const QJsonObject namespaces =
            root.contains("namespaces") ? object(root["namespaces"], "namespaces") : QJsonObject();
        for (auto it = namespaces.begin(); it != namespaces.end(); ++it)
            def.namespaces[it.key().toStdString()] = text(it.value(), "namespaces." + it.key().toStdString());
        def.pageHeader = rows(root, "pageHeader");
        def.pageFooter = rows(root, "pageFooter");
        const QJsonArray body = array(root, "body", "body");
        for (int i = 0; i < body.size(); ++i) def.body.push_back(section(body[i], "body[" + std::to_string(i) + "]"));
        const QJsonArray marks = array(root, "watermarks", "watermarks");
        for (int i = 0; i < marks.size(); ++i) {
            const std::string where = "watermarks[" + std::to_string(i) + "]";
            const QJsonObject o = object(marks[i], where);
            // "text" is required, while "when" may be left out.
            if (!o.contains("text")) fail("falta " + where + ".text");
            def.watermarks.push_back({o.contains("when") ? templ(o["when"], where + ".when") : Template{},
                                      templ(o["text"], where + ".text")});
            // Without a condition the text serves as its own: the watermark shows where its text
            // expands to something that is not blank.
            if (def.watermarks.back().when.empty()) def.watermarks.back().when = def.watermarks.back().text;
        }
        // Must stay after everything above, since it looks up queries and parameters in the
        // finished definition.
        checkReferences(def);
        return def;
    }

private:
    // Never returns, so the callers below can use a value straight after their check without an
    // else branch.
    [[noreturn]] void fail(const std::string& why) const {
        throw Error("O arquivo de relatório " + origin_ + " é inválido: " + why + ".");
    }

    QJsonObject object(const QJsonValue& v, const std::string& where) const {
        if (!v.isObject()) fail(where + " deve ser um objeto");
        return v.toObject();
    }

    QJsonArray array(const QJsonObject& o, const char* key, const std::string& where) const {
        // A missing key is an empty list, not a fault; callers that need entries test for them
        // themselves.
        if (!o.contains(key)) return {};
        if (!o[key].isArray()) fail(where + " deve ser uma lista");
        return o[key].toArray();
    }

    std::string text(const QJsonValue& v, const std::string& where) const {
        if (!v.isString()) fail(where + " deve ser um texto");
        return v.toString().toStdString();
    }

    std::string requiredText(const QJsonObject& o, const char* key, const std::string& where) const {
        if (!o.contains(key)) fail("falta " + where);
        return text(o[key], where);
    }

    std::string optionalText(const QJsonObject& o, const char* key, const std::string& where) const {
        return o.contains(key) ? text(o[key], where) : std::string();
    }

    double number(const QJsonObject& o, const char* key, double fallback, double low, double high,
                  const std::string& where) const {
        // The fallback is returned without a range check, so a 0 that means "not set" can be used
        // even where the range would exclude it.
        if (!o.contains(key)) return fallback;
        if (!o[key].isDouble()) fail(where + "." + key + " deve ser um número");
        const double v = o[key].toDouble();
        // Both limits are allowed. Written as a negated "inside" test so that a value that
        // compares false with everything, such as NaN, is refused too.
        if (!(v >= low && v <= high))
            fail(where + "." + key + " fora do intervalo de " + std::to_string(int(low)) + " a " +
                 std::to_string(int(high)));
        return v;
    }

    bool flag(const QJsonObject& o, const char* key, const std::string& where) const {
        if (!o.contains(key)) return false;
        if (!o[key].isBool()) fail(where + "." + key + " deve ser true ou false");
        return o[key].toBool();
    }

    // Turns a parse error of the template, which knows nothing of the file, into one that names
    // the file and the path. No return is needed after the catch because fail() always throws.
    Template templ(const QJsonValue& v, const std::string& where) const {
        const std::string t = text(v, where);
        try {
            return parseTemplate(t);
        } catch (const Error& e) {
            fail(where + ": " + e.what());
        }
    }

    PageSetup page(const QJsonObject& o) const {
        PageSetup p;
        // Each member's default is passed as the fallback, so a page object may set just some of
        // the values.
        p.widthPt = number(o, "width", p.widthPt, 72, 3000, "page");
        p.heightPt = number(o, "height", p.heightPt, 72, 3000, "page");
        p.marginPt = number(o, "margin", p.marginPt, 0, 200, "page");
        p.fontSize = number(o, "fontSize", p.fontSize, 4, 72, "page");
        p.captionSize = number(o, "captionSize", p.captionSize, 3, 72, "page");
        if (o.contains("font")) p.fontFamily = text(o["font"], "page.font");
        // More than 72 points must remain between the margins on the shorter side. A page 400 wide
        // with margins of 170 is refused: 340 is not below 400 - 72 = 328.
        if (2 * p.marginPt >= std::min(p.widthPt, p.heightPt) - 72) fail("as margens não deixam espaço na página");
        return p;
    }

    void readQueries(const QJsonObject& root, ReportDefinition& def) const {
        const QJsonArray queries = array(root, "queries", "queries");
        for (int i = 0; i < queries.size(); ++i) {
            const std::string where = "queries[" + std::to_string(i) + "]";
            const QJsonObject o = object(queries[i], where);
            Query q;
            q.name = requiredText(o, "name", where + ".name");
            // A template writes "query.FIELD", so a query named "param" would be confused with
            // "param.NAME", and a dot or a brace in the name would break the expression.
            if (q.name == "param" || q.name.empty() ||
                q.name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") !=
                    std::string::npos)
                fail(where + ".name \"" + q.name + "\" não serve como nome de consulta");
            // The evaluator keeps its tables by query name, so a second query of the same name
            // would replace the rows of the first.
            if (def.findQuery(q.name)) fail("a consulta \"" + q.name + "\" aparece duas vezes");
            if (o.contains("document")) {
                xmlQuery(o, where, q);
            } else if (!o.contains("sql")) {
                fail("falta " + where + ".sql (ou document)");
            } else if (o["sql"].isArray()) {
                // SQL may be a list of lines. The newline after each keeps the last word of one
                // from running into the first of the next, and ends a "--" comment there.
                for (const auto& line : o["sql"].toArray()) q.sql += text(line, where + ".sql") + "\n";
            } else {
                q.sql = text(o["sql"], where + ".sql");
            }
            // Optional for SQL and XML queries alike. The queries it names are checked later, as
            // they may not have been read yet.
            if (o.contains("emptyError")) q.emptyError = templ(o["emptyError"], where + ".emptyError");
            def.queries.push_back(std::move(q));
        }
    }

    // Rows from an XML document: the node XPath of the rows and an XPath per field.
    void xmlQuery(const QJsonObject& o, const std::string& where, Query& q) const {
        // One query has one source of rows; with both keys it would be unclear which one to read.
        if (o.contains("sql")) fail(where + " deve ter sql ou document, não os dois");
        q.document = text(o["document"], where + ".document");
        // Query::isXml() tests for a non-empty document name, so an empty one would send this
        // query to the database with no SQL.
        if (q.document.empty()) fail(where + ".document está vazio");
        q.optionalDocument = flag(o, "optional", where);
        q.rows = requiredText(o, "rows", where + ".rows");
        // Checked while the file is read, so a bad XPath is reported with its place in the file
        // before any document is opened.
        checkXPath(q.rows, where + ".rows");
        const QJsonObject fields = o.contains("fields") ? object(o["fields"], where + ".fields") : QJsonObject();
        // Catches both a missing "fields" and an empty one: rows without columns would give
        // templates nothing to read.
        if (fields.isEmpty()) fail(where + ".fields não tem campos");
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            const std::string at = where + ".fields." + it.key().toStdString();
            // The columns follow the key order of QJsonObject, which need not be that of the file.
            // This does no harm because fields are looked up by name.
            q.fields.emplace_back(it.key().toStdString(), text(it.value(), at));
            checkXPath(q.fields.back().second, at);
        }
    }

    void checkXPath(const std::string& xpath, const std::string& where) const {
        if (!validXPath(xpath)) fail(where + " não é um XPath válido");
    }

    CellStyle style(const QJsonObject& o, const std::string& where) const {
        CellStyle s;
        // 0 is allowed and is also the default: it takes the report's font size.
        s.fontSize = number(o, "size", 0, 0, 72, where);
        s.bold = flag(o, "bold", where);
        s.italic = flag(o, "italic", where);
        const std::string align = optionalText(o, "align", where + ".align");
        if (align == "right") s.align = Align::Right;
        else if (align == "center") s.align = Align::Center;
        else if (!align.empty() && align != "left") fail(where + ".align deve ser left, center ou right");
        const std::string frame = optionalText(o, "frame", where + ".frame");
        // The letters may come in any order and a repeated one changes nothing: "tb" draws a line
        // above and one below. An empty text draws no frame.
        for (char c : frame) {
            switch (c) {
            case 't': s.frame.top = true; break;
            case 'b': s.frame.bottom = true; break;
            case 'l': s.frame.left = true; break;
            case 'r': s.frame.right = true; break;
            default: fail(where + ".frame usa só as letras t, b, l e r");
            }
        }
        s.fill = optionalText(o, "fill", where + ".fill");
        // Exactly "#" and six hexadecimal digits, in either case: "#F0f0F0" passes, "#fff" does
        // not. The search starts at 1 to skip the "#".
        if (!s.fill.empty() && (s.fill.size() != 7 || s.fill[0] != '#' ||
                                s.fill.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos))
            fail(where + ".fill deve ser uma cor #rrggbb");
        return s;
    }

    void checkWidths(double total, const std::string& where) const {
        // The small margin absorbs rounding: three cells of 33.33334 add up to 100.00002 and pass.
        // Cells without a width count as 0 here, since they share what the others leave.
        if (total > 100.0001) fail(where + ": as larguras somam mais de 100%");
    }

    Row row(const QJsonValue& v, const std::string& where) const {
        Row r;
        QJsonArray cells;
        // A row has two forms: a plain list of cells, with default spacing and height, or an
        // object that can set these and holds the list in "cells".
        if (v.isArray()) {
            cells = v.toArray();
        } else {
            const QJsonObject o = object(v, where);
            r.spaceBefore = number(o, "spaceBefore", 0, 0, 500, where);
            r.height = number(o, "height", 0, 0, 3000, where);
            r.firstPageOnly = flag(o, "firstPageOnly", where);
            cells = array(o, "cells", where + ".cells");
        }
        double total = 0;
        for (int i = 0; i < cells.size(); ++i) {
            const std::string at = where + "[" + std::to_string(i) + "]";
            // cell() calls back into row() for stacked cells. Those rows sum their own widths, as
            // percentages of the cell that holds them, so they do not count in this total.
            r.cells.push_back(cell(object(cells[i], at), at));
            total += r.cells.back().width;
        }
        checkWidths(total, where);
        return r;
    }

    Cell cell(const QJsonObject& o, const std::string& where) const {
        Cell c;
        c.text = o.contains("text") ? templ(o["text"], where + ".text") : Template{};
        c.caption = o.contains("caption") ? templ(o["caption"], where + ".caption") : Template{};
        c.width = number(o, "width", 0, 0, 100, where);
        c.minFontSize = number(o, "minSize", 0, 0, 72, where);
        c.style = style(o, where);
        // Compared only when both are set, since 0 means "not set" in either. The text shrinks
        // from size down to minSize, so a larger minimum would leave no range.
        if (c.minFontSize > 0 && c.style.fontSize > 0 && c.minFontSize > c.style.fontSize)
            fail(where + ".minSize é maior que size");
        const std::string barcode = optionalText(o, "barcode", where + ".barcode");
        if (barcode == "code128c") c.barcode = Cell::Barcode::Code128C;
        else if (!barcode.empty()) fail(where + ".barcode deve ser code128c");
        const QJsonArray stack = array(o, "stack", where + ".stack");
        for (int i = 0; i < stack.size(); ++i)
            c.stack.push_back(row(stack[i], where + ".stack[" + std::to_string(i) + "]"));
        // The rows of a stack take the place of the cell's own content, so even an empty "text" is
        // refused beside them; a caption is allowed. An empty "stack" list counts as no stack.
        if (!c.stack.empty() && (o.contains("text") || c.barcode != Cell::Barcode::None))
            fail(where + " com stack não tem text nem barcode");
        return c;
    }

    // The key also serves as the start of the path in error messages, as in "pageHeader[0]".
    std::vector<Row> rows(const QJsonObject& o, const char* key) const {
        std::vector<Row> out;
        const QJsonArray list = array(o, key, key);
        out.reserve(std::size_t(list.size()));
        for (int i = 0; i < list.size(); ++i)
            out.push_back(row(list[i], std::string(key) + "[" + std::to_string(i) + "]"));
        return out;
    }

    Section section(const QJsonValue& v, const std::string& where) const {
        const QJsonObject o = object(v, where);
        Section s;
        s.spaceBefore = number(o, "spaceBefore", 0, 0, 500, where);
        if (o.contains("when")) {
            s.when = templ(o["when"], where + ".when");
            // Kept apart from the template because an empty "when" is not the same as none: it
            // expands to a blank text, which hides the section.
            s.hasWhen = true;
        }
        // Equal answers mean that both keys are there or neither is; a section needs exactly one.
        if (o.contains("band") == o.contains("table")) fail(where + " deve ter band ou table");
        if (o.contains("band")) {
            s.kind = Section::Kind::Band;
            const QJsonArray list = array(o, "band", where + ".band");
            for (int i = 0; i < list.size(); ++i)
                s.rows.push_back(row(list[i], where + ".band[" + std::to_string(i) + "]"));
            return s;
        }
        s.kind = Section::Kind::Table;
        // Only the name is stored here; checkReferences() makes sure that the query exists.
        s.query = text(o["table"], where + ".table");
        if (o.contains("empty")) s.emptyText = templ(o["empty"], where + ".empty");
        const QJsonArray columns = array(o, "columns", where + ".columns");
        // Also catches a missing "columns", which array() returns as an empty list.
        if (columns.isEmpty()) fail(where + " não tem colunas");
        double total = 0;
        for (int i = 0; i < columns.size(); ++i) {
            const std::string at = where + ".columns[" + std::to_string(i) + "]";
            const QJsonObject c = object(columns[i], at);
            TableColumn col;
            col.title = c.contains("title") ? templ(c["title"], at + ".title") : Template{};
            // Title and cell are read from the same object, so width, size, align and the rest are
            // written beside "title" and describe the column's cell.
            col.cell = cell(c, at);
            total += col.cell.width;
            s.columns.push_back(std::move(col));
        }
        checkWidths(total, where);
        return s;
    }

    // Every query a template names exists; a bare FIELD appears only inside a table.
    void checkTemplate(const ReportDefinition& def, const Template& t, bool inTable, const std::string& where) const {
        for (const TemplatePart& p : t) {
            // These three kinds read a query by name. At run time an unknown one would raise only
            // when the template is expanded, perhaps pages into the report.
            const bool namesQuery = p.kind == TemplatePart::Kind::QueryField || p.kind == TemplatePart::Kind::Sum ||
                                    p.kind == TemplatePart::Kind::Count;
            if (namesQuery && !def.findQuery(p.query))
                fail(where + " usa a consulta \"" + p.query + "\", que não existe");
            if (p.kind == TemplatePart::Kind::Field && !inTable)
                fail(where + " usa o campo " + p.text + " fora de uma tabela (escreva consulta." + p.text + ")");
            if (p.kind == TemplatePart::Kind::Param) {
                bool declared = false;
                // The spelling must match exactly here, although the evaluator ignores case. An
                // undeclared name has to be caught now, because the evaluator would show it as
                // empty text without an error.
                for (const std::string& name : def.parameters) declared = declared || name == p.text;
                if (!declared) fail(where + " usa o parâmetro " + p.text + ", que não está em parameters");
            }
            // The argument of a format is a template part too, so in "{A|groups:param.N}" the
            // parameter is checked like any other.
            checkTemplate(def, p.formatArg, inTable, where);
        }
    }

    void checkRows(const ReportDefinition& def, const std::vector<Row>& rows, const std::string& where) const {
        // Cells outside a table have no current row, so bare fields are refused in them, and in
        // stacked rows at any depth.
        for (const Row& r : rows)
            for (const Cell& c : r.cells) {
                checkTemplate(def, c.text, false, where);
                checkTemplate(def, c.caption, false, where);
                checkRows(def, c.stack, where);
            }
    }

    // Covers names that can be settled from the file alone. Fields and format names are left to
    // the evaluator, because they depend on the rows a query returns and on the formatters the
    // host registers.
    void checkReferences(const ReportDefinition& def) const {
        for (const Query& q : def.queries) checkTemplate(def, q.emptyError, false, "queries." + q.name);
        for (const auto& [name, t] : def.numberFormats) checkTemplate(def, t, false, "formats." + name);
        checkRows(def, def.pageHeader, "pageHeader");
        checkRows(def, def.pageFooter, "pageFooter");
        for (const Watermark& w : def.watermarks) {
            checkTemplate(def, w.when, false, "watermarks");
            checkTemplate(def, w.text, false, "watermarks");
        }
        for (std::size_t i = 0; i < def.body.size(); ++i) {
            const Section& s = def.body[i];
            const std::string where = "body[" + std::to_string(i) + "]";
            // The condition belongs to the section, not to one of its rows, so even for a table it
            // must write "query.FIELD".
            checkTemplate(def, s.when, false, where + ".when");
            checkRows(def, s.rows, where);
            // A band is finished here: its rows were checked just above, and it names no query of
            // its own.
            if (s.kind != Section::Kind::Table) continue;
            if (!def.findQuery(s.query)) fail(where + " usa a consulta \"" + s.query + "\", que não existe");
            checkTemplate(def, s.emptyText, false, where + ".empty");
            for (const TableColumn& c : s.columns) {
                checkTemplate(def, c.title, false, where + ".columns");
                // The only place where a bare field is accepted, since this text is expanded once
                // for each row of the section's query. The title, shared by all the rows, may not
                // use one.
                checkTemplate(def, c.cell.text, true, where + ".columns");
                // cell() accepts a stack wherever it is called, so the ban for table columns is
                // applied here.
                if (!c.cell.stack.empty()) fail(where + ".columns: uma coluna não tem stack");
            }
        }
    }

    std::string origin_;
};

}  // namespace

ReportDefinition parseReport(const QByteArray& json, const std::string& origin) { return Reader(origin).read(json); }

// Faults in reaching the file show the full path, while faults in its content show just the file
// name, passed on as the origin.
ReportDefinition loadReportFile(const std::string& path) {
    const QString qpath = QString::fromStdString(path);
    const std::string name = QFileInfo(qpath).fileName().toStdString();
    QFile file(qpath);
    if (!file.exists()) throw Error("O arquivo de relatório " + path + " não existe.");
    // Report files are small; a huge one is a mistake, not a report.
    constexpr qint64 kMaxSize = qint64{4} * 1024 * 1024;
    if (!file.open(QIODevice::ReadOnly)) throw Error("Não foi possível ler o arquivo de relatório " + path + ".");
    // Tested before readAll(), so an oversized file is never loaded into memory. A file of exactly
    // 4194304 bytes still passes.
    if (file.size() > kMaxSize) throw Error("O arquivo de relatório " + path + " é grande demais.");
    return parseReport(file.readAll(), name);
}

}  // namespace platform::report
