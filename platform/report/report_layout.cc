/*
 * Turns a report definition into pages of positioned fills, lines and texts, measured in tenths of
 * a point. run() first measures the header and footer bands to find the body's vertical range,
 * then walks the sections, and last returns to each page to add header and footer, since the page
 * total is known only then. Rows go through two steps: place() expands and measures them, draw()
 * emits them at a height chosen by put(). The steps share the cursor y_, the body limits and the
 * evaluator, whose page number and current row must be set before a text is expanded.
 */
#include "platform/report/report_layout.h"

#include "platform/report/report_font.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace platform::report {

namespace {

constexpr double kPadX = 2.0 * kUnitsPerPoint;
constexpr double kPadY = 1.2 * kUnitsPerPoint;
constexpr double kBandGap = 4.0 * kUnitsPerPoint;  // between page header / footer and body
// The alignment given here never reaches the page: place() replaces it with the column's own, so
// titles line up with their data.
const CellStyle kTitleStyle{0, true, false, Align::Left, {true, true, false, false}, "#e6e6e6"};

// Both the measuring in place() and the final drawing use these flags; if they differed, text
// could wrap into more lines than its row has room for.
int flagsOf(Align a) {
    const int h = a == Align::Right ? Qt::AlignRight : a == Align::Center ? Qt::AlignHCenter : Qt::AlignLeft;
    return h | Qt::AlignTop | Qt::TextWordWrap;
}

// Lets place() read widths and alignment from the same cell for a column's title and its data.
const Cell& cellOfColumn(const TableColumn& c) { return c.cell; }

// A cell with its text already expanded. x counts from the page's left edge, margin included, and
// width still includes the padding.
struct PlacedCell {
    double x = 0, width = 0;
    QString text;
    CellStyle style;
    int fontUnits = 0;
    double textHeight = 0;
};

// height includes the vertical padding; spaceBefore is kept apart so that put() can drop it at the
// top of a page.
struct PlacedRow {
    std::vector<PlacedCell> cells;
    double height = 0;
    double spaceBefore = 0;
};

class Layouter {
public:
    // The body limits need a value before run() computes the real ones, because measuring the
    // header and footer goes through place(), which caps row heights by them. A page 595 pt wide
    // with margins of 40 pt gives 5950 units and a content width of 5150.
    Layouter(const ReportDefinition& def, Evaluator& eval) : def_(def), eval_(eval) {
        doc_.title = QString::fromStdString(def.title.empty() ? def.code : def.title);
        doc_.fontFamily = QString::fromStdString(def.page.fontFamily);
        doc_.widthUnits = def.page.widthPt * kUnitsPerPoint;
        doc_.heightUnits = def.page.heightPt * kUnitsPerPoint;
        margin_ = def.page.marginPt * kUnitsPerPoint;
        contentWidth_ = doc_.widthUnits - 2 * margin_;
        bodyTop_ = margin_;
        bodyBottom_ = doc_.heightUnits - margin_;
    }

    Document run() {
        // Header and footer heights are taken with provisional page numbers; the body fits
        // between them on every page.
        eval_.setPage(1, 1);
        const double header = bandHeight(def_.pageHeader);
        const double footer = bandHeight(def_.pageFooter);
        // The gap is added only when the band takes up space, so a report without a header starts
        // its body right at the margin.
        bodyTop_ = margin_ + header + (header > 0 ? kBandGap : 0);
        bodyBottom_ = doc_.heightUnits - margin_ - footer - (footer > 0 ? kBandGap : 0);
        newPage();
        for (const Section& s : def_.body) section(s);
        finishPages();
        // The document is moved out, so a Layouter serves for a single run.
        return std::move(doc_);
    }

private:
    double bandHeight(const std::vector<Row>& rows) {
        double h = 0;
        for (const Row& r : rows) {
            const PlacedRow p = measure(r);
            h += p.spaceBefore + p.height;
        }
        return h;
    }

    int fontUnits(const CellStyle& s) const {
        // A size of zero or less means the page's default size; 9.5 pt becomes 95 units.
        return static_cast<int>(std::lround((s.fontSize > 0 ? s.fontSize : def_.page.fontSize) * kUnitsPerPoint));
    }

    // Cells get their percent of the width; cells without one share what is left.
    template <class Item, class CellOf, class TextOf>
    PlacedRow place(const std::vector<Item>& items, CellOf cellOf, TextOf textOf, const CellStyle* forced,
                    double spaceBefore) {
        double given = 0;
        int shared = 0;
        for (const Item& item : items) {
            given += cellOf(item).width;
            shared += cellOf(item).width <= 0 ? 1 : 0;
        }
        // Widths of 50, 0 and 0 leave 50 percent for two cells, 25 each. When the given widths
        // already reach 100, the others get no width at all.
        const double share = shared ? std::max(0.0, 100.0 - given) / shared : 0;
        PlacedRow row;
        row.spaceBefore = spaceBefore * kUnitsPerPoint;
        double x = margin_;
        for (const Item& item : items) {
            const Cell& it = cellOf(item);
            PlacedCell c;
            c.x = x;
            c.width = contentWidth_ * (it.width > 0 ? it.width : share) / 100.0;
            c.style = forced ? *forced : it.style;
            if (forced) c.style.align = it.style.align;
            c.fontUnits = fontUnits(c.style);
            c.text = QString::fromStdString(textOf(item));
            const QFontMetricsF fm(reportFont(doc_.fontFamily, c.fontUnits, c.style.bold, c.style.italic));
            // Keeps the wrapping width positive even for a cell narrower than its padding.
            const double inner = std::max(1.0, c.width - 2 * kPadX);
            // The huge height leaves only the width to limit the text, so the result is the full
            // wrapped height. An empty cell still counts as one line, which keeps blank rows
            // visible.
            c.textHeight = c.text.isEmpty() ? fm.height()
                                            : fm.boundingRect(QRectF(0, 0, inner, 1e9), flagsOf(c.style.align), c.text).height();
            row.height = std::max(row.height, c.textHeight + 2 * kPadY);
            row.cells.push_back(std::move(c));
            x += row.cells.back().width;
        }
        // A row never outgrows a page: what does not fit is cut at the bottom of the cell.
        row.height = std::min(row.height, std::max(1.0, bodyBottom_ - bodyTop_));
        return row;
    }

    // The texts are fixed here, with whatever page and row the evaluator holds at this moment;
    // drawing the row later does not expand them again.
    PlacedRow measure(const Row& r) {
        return place(
            r.cells, [](const Cell& c) -> const Cell& { return c; }, [&](const Cell& c) { return eval_.expand(c.text); },
            nullptr, r.spaceBefore);
    }

    // Fills and frames use the row's height rather than the cell's own, so neighbours end on the
    // same line. A cell without text still gets both.
    void draw(Page& page, const PlacedRow& row, double top) {
        for (const PlacedCell& c : row.cells) {
            const QRectF rect(c.x, top, c.width, row.height);
            if (!c.style.fill.empty()) page.fills.emplace_back(rect, QColor(QString::fromStdString(c.style.fill)));
            const Frame& f = c.style.frame;
            if (f.top) page.lines.emplace_back(rect.topLeft(), rect.topRight());
            if (f.bottom) page.lines.emplace_back(rect.bottomLeft(), rect.bottomRight());
            if (f.left) page.lines.emplace_back(rect.topLeft(), rect.bottomLeft());
            if (f.right) page.lines.emplace_back(rect.topRight(), rect.bottomRight());
            if (c.text.isEmpty()) continue;
            TextItem t;
            t.rect = rect.adjusted(kPadX, kPadY, -kPadX, -kPadY);
            t.text = c.text;
            t.flags = flagsOf(c.style.align);
            t.fontUnits = c.fontUnits;
            t.bold = c.style.bold;
            t.italic = c.style.italic;
            page.texts.push_back(std::move(t));
        }
    }

    void newPage() {
        doc_.pages.emplace_back();
        y_ = bodyTop_;
    }

    // Guards the page breaks: a row that does not fit is drawn anyway when the page is still
    // empty, instead of leaving a blank page behind.
    bool atPageTop() const { return y_ <= bodyTop_; }

    // The small tolerance absorbs floating-point error, so a row capped at exactly the body height
    // still fits.
    bool fits(double height) const { return y_ + height <= bodyBottom_ + 0.01; }

    // Places a row in the body, on a new page when it does not fit; `onNewPage` runs at the
    // top of the new page (a table's titles).
    template <class OnNewPage>
    void put(const PlacedRow& row, OnNewPage onNewPage) {
        const double space = atPageTop() ? 0 : row.spaceBefore;
        // With y_ at 7900 and the body ending at 8000, a row of 150 with 20 before it needs 170
        // and moves to a new page. There the space is dropped, and the row follows directly
        // whatever onNewPage has put.
        if (!fits(space + row.height) && !atPageTop()) {
            newPage();
            onNewPage();
        } else {
            y_ += space;
        }
        draw(doc_.pages.back(), row, y_);
        y_ += row.height;
    }

    void put(const PlacedRow& row) {
        put(row, [] {});
    }

    void section(const Section& s) {
        // No table row is current while the condition and the band texts are expanded.
        eval_.setCurrent(nullptr, {}, 0);
        // Only a blank result hides the section: spaces count as blank, but a condition that
        // expands to "0" still shows it.
        if (s.hasWhen && QString::fromStdString(eval_.expand(s.when)).trimmed().isEmpty()) return;
        // This may push y_ past the end of the body; the next put() then breaks the page.
        if (!atPageTop()) y_ += s.spaceBefore * kUnitsPerPoint;
        if (s.kind == Section::Kind::Band) {
            for (const Row& r : s.rows) put(measure(r));
            return;
        }
        table(s);
    }

    void table(const Section& s) {
        // Measured once, before a row is made current, and reused for each page the table reaches.
        const PlacedRow titles = place(s.columns, cellOfColumn, [&](const TableColumn& c) { return eval_.expand(c.title); },
                                       &kTitleStyle, 0);
        const Table& rows = eval_.table(s.query);
        if (rows.rows.empty()) {
            const std::string empty = eval_.expand(s.emptyText);
            // Without a text for the empty case the table leaves no trace, not even its titles.
            if (empty.empty()) return;
            Cell c;
            c.text = {TemplatePart{TemplatePart::Kind::Literal, empty, {}, {}, {}}};
            c.style.italic = true;
            put(titles);
            // The cell has no width of its own, so place() gives it the whole content width.
            put(measure(Row{{c}, 0}));
            return;
        }
        for (std::size_t r = 0; r < rows.rows.size(); ++r) {
            // Must come before place(), which expands the column texts against the current row.
            eval_.setCurrent(&rows, s.query, r);
            const PlacedRow row = place(
                s.columns, cellOfColumn, [&](const TableColumn& c) { return eval_.expand(c.cell.text); }, nullptr, 0);
            if (r == 0) {
                // The titles go with the first row: never alone at the foot of a page.
                if (!fits(titles.height + row.height) && !atPageTop()) newPage();
                put(titles);
            }
            // The repeated titles are put at the top of a fresh page, so that inner put() cannot
            // break again.
            put(row, [&] { put(titles); });
        }
        eval_.setCurrent(nullptr, {}, 0);
    }

    void finishPages() {
        const int pages = static_cast<int>(doc_.pages.size());
        for (int i = 0; i < pages; ++i) {
            // Header and footer are measured anew for each page, as their texts may contain its
            // number.
            eval_.setPage(i + 1, pages);
            Page& page = doc_.pages[static_cast<std::size_t>(i)];
            // The header comes first in drawing order, as it is read.
            Page header;
            double top = margin_;
            for (const Row& r : def_.pageHeader) {
                const PlacedRow row = measure(r);
                top += row.spaceBefore;
                draw(header, row, top);
                top += row.height;
            }
            page.fills.insert(page.fills.begin(), header.fills.begin(), header.fills.end());
            page.lines.insert(page.lines.begin(), header.lines.begin(), header.lines.end());
            page.texts.insert(page.texts.begin(), header.texts.begin(), header.texts.end());
            double bottom = doc_.heightUnits - margin_;
            std::vector<PlacedRow> footer;
            for (const Row& r : def_.pageFooter) footer.push_back(measure(r));
            // Finds the top of the footer by going up from the bottom margin, then the drawing
            // goes down from there. Two rows of 200 above a margin at 8020 start at 7620 and 7820.
            for (const PlacedRow& row : footer) bottom -= row.spaceBefore + row.height;
            for (const PlacedRow& row : footer) {
                bottom += row.spaceBefore;
                draw(page, row, bottom);
                bottom += row.height;
            }
        }
    }

    // Held by reference: the definition and the evaluator must outlive the layout run.
    const ReportDefinition& def_;
    Evaluator& eval_;
    Document doc_;
    double margin_ = 0, contentWidth_ = 0, bodyTop_ = 0, bodyBottom_ = 0, y_ = 0;
};

}  // namespace

Document layoutReport(const ReportDefinition& def, Evaluator& eval) { return Layouter(def, eval).run(); }

}  // namespace platform::report
