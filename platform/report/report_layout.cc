/*
 * Turns a report definition and the evaluator's data into pages of fills, lines, bars and texts at
 * final positions. A row passes through two steps: placeRow() expands its templates, chooses font
 * sizes, sets the height and cuts what is too tall, then draw() adds the result to a page at a
 * given y. run() first reserves room for the page bands, then lets the sections flow down the body
 * along y_, and draws headers and footers last, when the page count is known. The evaluator is
 * shared state, so setPage() and setCurrent() must come before the placing of the rows that depend
 * on them.
 */
#include "platform/report/report_layout.h"

#include "platform/report/report_barcode.h"
#include "platform/report/report_fit.h"
#include "platform/report/report_font.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace platform::report {

namespace {

constexpr double kPadX = 2.0 * kUnitsPerPoint;
constexpr double kPadY = 1.2 * kUnitsPerPoint;
constexpr double kBandGap = 4.0 * kUnitsPerPoint;  // between page header / footer and body
constexpr double kBarcodeHeight = 30.0 * kUnitsPerPoint;  // a barcode in a row of no set height
// The size and alignment given here do not reach the page: placeCell() replaces both with those of
// the column's cell.
const CellStyle kTitleStyle{0, true, false, Align::Left, {true, true, false, false}, "#e6e6e6"};

// Wrapping belongs to the flags so that measuring and drawing break lines alike; draw() takes it
// off again for texts known to fit on one line.
int flagsOf(Align a) {
    const int h = a == Align::Right ? Qt::AlignRight : a == Align::Center ? Qt::AlignHCenter : Qt::AlignLeft;
    return h | Qt::AlignTop | Qt::TextWordWrap;
}

// Rounded to the nearest whole unit because a font's pixel size is an integer.
int unitsOf(double points) { return static_cast<int>(std::lround(points * kUnitsPerPoint)); }

// Cells and rows contain each other through `stack`; a vector may name a type that is still
// incomplete, as long as it is completed before the vector is used.
struct PlacedRow;

struct PlacedCell {
    double x = 0, width = 0;
    QString text, caption;
    CellStyle style;
    // fontUnits is the size after shrinking; it stays 0 for barcodes and stacks, whose value is
    // not drawn as text in this cell.
    int fontUnits = 0, captionUnits = 0;
    double captionHeight = 0;
    double contentHeight = 0;  // what the cell needs, paddings included
    bool oneLine = false;  // drawn without wrapping: nothing to wrap
    Cell::Barcode barcode = Cell::Barcode::None;
    std::vector<PlacedRow> stack;
};

struct PlacedRow {
    std::vector<PlacedCell> cells;
    double height = 0;
    double spaceBefore = 0;
};

// The text of the i-th cell of a row being placed.
using TextOf = std::function<std::string(std::size_t, const Cell&)>;

// Lines of neighbouring cells and rows meet end to end or lie on each other: each run of
// them along one horizontal or vertical becomes one line, so that a printer or a PDF draws
// a table's rules once (other lines are kept as they are).
std::vector<QLineF> mergedLines(const std::vector<QLineF>& lines) {
    struct Run {
        long long at;  // the line's y (horizontal) or x (vertical), in hundredths of a unit
        double from, to;
    };
    std::vector<Run> horizontal, vertical;
    std::vector<QLineF> out;
    // Positions are compared as whole hundredths, so 50.001 and 50.004 both become 5000 and count
    // as the same line despite rounding noise.
    auto key = [](double v) { return std::llround(v * 100); };
    for (const QLineF& l : lines) {
        if (l.y1() == l.y2()) horizontal.push_back({key(l.y1()), std::min(l.x1(), l.x2()), std::max(l.x1(), l.x2())});
        else if (l.x1() == l.x2())
            vertical.push_back({key(l.x1()), std::min(l.y1(), l.y2()), std::max(l.y1(), l.y2())});
        else out.push_back(l);
    }
    auto merge = [&](std::vector<Run>& runs, bool isHorizontal) {
        std::sort(runs.begin(), runs.end(),
                  [](const Run& a, const Run& b) { return a.at != b.at ? a.at < b.at : a.from < b.from; });
        for (std::size_t i = 0; i < runs.size();) {
            Run r = runs[i++];
            // Sorted by start, a run can only be extended by the ones after it: 0 to 100, 100 to
            // 250 and a duplicate 0 to 100 at one y give a single line from 0 to 250. The maximum
            // keeps a short run inside a longer one from shortening it.
            while (i < runs.size() && runs[i].at == r.at && runs[i].from <= r.to + 0.01)
                r.to = std::max(r.to, runs[i++].to);
            const double at = static_cast<double>(r.at) / 100.0;
            out.push_back(isHorizontal ? QLineF(r.from, at, r.to, at) : QLineF(at, r.from, at, r.to));
        }
    };
    merge(horizontal, true);
    merge(vertical, false);
    return out;
}

class Layouter {
public:
    Layouter(const ReportDefinition& def, Evaluator& eval) : def_(def), eval_(eval) {
        doc_.title = QString::fromStdString(def.title.empty() ? def.code : def.title);
        doc_.fontFamily = QString::fromStdString(def.page.fontFamily);
        doc_.widthUnits = def.page.widthPt * kUnitsPerPoint;
        doc_.heightUnits = def.page.heightPt * kUnitsPerPoint;
        margin_ = def.page.marginPt * kUnitsPerPoint;
        contentWidth_ = doc_.widthUnits - 2 * margin_;
        // A provisional limit for measuring the page bands; run() narrows it to the body once
        // their heights are known.
        maxRowHeight_ = doc_.heightUnits - 2 * margin_;
    }

    Document run() {
        // Header and footer heights are taken with provisional page numbers; the body fits
        // between them on every page (the first page has its own rows).
        eval_.setPage(1, 1);
        // Index 1 is the first page, which also shows the rows marked firstPageOnly, and index 0
        // stands for all later pages. The gap is added only beside a band that has some height.
        for (int first = 0; first < 2; ++first) {
            const double header = bandHeight(def_.pageHeader, first);
            const double footer = bandHeight(def_.pageFooter, first);
            bodyTop_[first] = margin_ + header + (header > 0 ? kBandGap : 0);
            bodyBottom_[first] = doc_.heightUnits - margin_ - footer - (footer > 0 ? kBandGap : 0);
        }
        // A row is measured before it is known which page it lands on, so the smaller of the two
        // bodies is the limit. At least one unit is kept when the bands leave no room.
        maxRowHeight_ = std::max(1.0, std::min(bodyBottom_[0] - bodyTop_[0], bodyBottom_[1] - bodyTop_[1]));
        // The body positions must be set by now, since newPage() takes y_ from them, and the
        // sections need a page to draw on.
        newPage();
        for (const Section& s : def_.body) section(s);
        finishPages();
        return std::move(doc_);
    }

private:
    static bool onPage(const Row& r, bool firstPage) { return firstPage || !r.firstPageOnly; }

    // Adds up space and height in the same way as finishPages() advances when it draws the bands;
    // the two must agree, or a band would run into the body.
    double bandHeight(const std::vector<Row>& rows, bool firstPage) {
        double h = 0;
        for (const Row& r : rows) {
            if (!onPage(r, firstPage)) continue;
            const PlacedRow p = measure(r);
            h += p.spaceBefore + p.height;
        }
        return h;
    }

    int fontUnits(const CellStyle& s) const { return unitsOf(s.fontSize > 0 ? s.fontSize : def_.page.fontSize); }

    static FontStyle styleOf(const PlacedCell& c) { return {c.fontUnits, c.style.bold, c.style.italic}; }

    PlacedCell placeCell(const Cell& it, double x, double width, const CellStyle* forced, const std::string& text) {
        PlacedCell c;
        c.x = x;
        c.width = width;
        c.style = forced ? *forced : it.style;
        if (forced) {  // column titles: aligned and sized as their cells
            c.style.align = it.style.align;
            c.style.fontSize = it.style.fontSize;
        }
        c.barcode = it.barcode;
        c.text = QString::fromStdString(text);
        c.caption = QString::fromStdString(eval_.expand(it.caption));
        // A cell with a stack is as tall as its rows together, with no padding of its own, because
        // each inner cell already includes its paddings. The inner rows span the cell's full width
        // and their percentages refer to it.
        if (!it.stack.empty()) {
            double h = 0;
            for (const Row& r : it.stack) {
                c.stack.push_back(placeRow(r, x, width, nullptr,
                                           [&](std::size_t, const Cell& sub) { return eval_.expand(sub.text); }));
                h += c.stack.back().spaceBefore + c.stack.back().height;
            }
            c.contentHeight = h;
            return c;
        }
        // Keeps the measuring width positive for a column narrower than its paddings.
        const double inner = std::max(1.0, width - 2 * kPadX);
        if (!c.caption.isEmpty()) {
            c.captionUnits = unitsOf(def_.page.captionSize);
            c.captionHeight = fonts_.metrics(c.captionUnits, false, false).height();
        }
        // The barcode's text is encoded, not written, so it needs no font and its height does not
        // depend on its length.
        if (c.barcode != Cell::Barcode::None) {
            c.contentHeight = c.captionHeight + kBarcodeHeight + 2 * kPadY;
            return c;
        }
        // A minimum of 0 turns shrinking off, and the text then wraps at its full size. The size
        // chosen here is used by all later measuring and drawing of the cell.
        c.fontUnits = shrinkToWidth(fonts_, c.text, inner, {fontUnits(c.style), c.style.bold, c.style.italic},
                                    it.minFontSize > 0 ? unitsOf(it.minFontSize) : 0);
        c.oneLine = oneLine(fonts_, c.text, inner, styleOf(c));
        c.contentHeight =
            c.captionHeight + wrappedHeight(fonts_, c.text, inner, styleOf(c), flagsOf(c.style.align)) + 2 * kPadY;
        return c;
    }

    // Cells get their percent of the width; cells without one share what is left.
    PlacedRow placeRow(const std::vector<Cell>& cells, double spaceBefore, double fixedHeight, double x0, double width,
                       const CellStyle* forced, const TextOf& textOf) {
        double given = 0;
        int shared = 0;
        for (const Cell& c : cells) {
            given += c.width;
            shared += c.width <= 0 ? 1 : 0;
        }
        // Widths 50, 0 and 0 leave 50 percent for two cells, 25 each, so a row of 1900 units
        // splits into 950, 475 and 475. When the given widths already reach 100, the sharing cells
        // get no width.
        const double share = shared ? std::max(0.0, 100.0 - given) / shared : 0;
        PlacedRow row;
        row.spaceBefore = spaceBefore * kUnitsPerPoint;
        double x = x0;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const Cell& it = cells[i];
            const double w = width * (it.width > 0 ? it.width : share) / 100.0;
            // A stacked cell has no text of its own, so textOf is not asked for it.
            row.cells.push_back(placeCell(it, x, w, forced, it.stack.empty() ? textOf(i, it) : std::string()));
            x += w;
        }
        double stacks = 0, content = 0;
        for (const PlacedCell& c : row.cells) {
            content = std::max(content, c.contentHeight);
            if (!c.stack.empty()) stacks = std::max(stacks, c.contentHeight);
        }
        // A set height holds for texts but not for stacks: with 200 set, a stack of 260 and a text
        // needing 300, the row becomes 260 and the text is cut to that. Without a set height the
        // tallest cell decides.
        row.height = fixedHeight > 0 ? std::max(fixedHeight * kUnitsPerPoint, stacks) : content;
        // A row never outgrows a page: what does not fit is cut, with the mark.
        row.height = std::min(row.height, maxRowHeight_);
        // Must follow the final height, which decides both the cuts and the spare room in stacks.
        fit(row);
        return row;
    }

    PlacedRow placeRow(const Row& r, double x0, double width, const CellStyle* forced, const TextOf& textOf) {
        return placeRow(r.cells, r.spaceBefore, r.height, x0, width, forced, textOf);
    }

    // Texts taller than their row are cut with the mark; a stack's last row takes the
    // height the stack leaves.
    void fit(PlacedRow& row) {
        for (PlacedCell& c : row.cells) {
            if (!c.stack.empty()) {
                // Positive when a neighbour or a set height makes the row taller than this stack.
                // The last inner row grows by the difference, so its frame reaches the bottom of
                // the outer row, and the nested call passes the growth on to stacks inside it.
                const double spare = row.height - c.contentHeight;
                if (spare > 0) {
                    c.stack.back().height += spare;
                    fit(c.stack.back());
                }
                continue;
            }
            if (c.barcode != Cell::Barcode::None || c.text.isEmpty() || c.contentHeight <= row.height + 0.01) continue;
            // A row of 200 with 24 of vertical padding and a caption of 70 leaves 106 for the
            // text. With no room left the value is 0, and cutToHeight() still keeps the mark.
            const double room = std::max(0.0, row.height - 2 * kPadY - c.captionHeight);
            c.text = cutToHeight(fonts_, c.text, std::max(1.0, c.width - 2 * kPadX), room, styleOf(c),
                                 flagsOf(c.style.align));
            // The cut was measured with wrapping on, so the text has to be drawn with wrapping
            // too.
            c.oneLine = false;
        }
    }

    // Expands against the evaluator's current page and table row, so the result is valid only for
    // the state set at the time of the call.
    PlacedRow measure(const Row& r) {
        return placeRow(r, margin_, contentWidth_, nullptr,
                        [&](std::size_t, const Cell& c) { return eval_.expand(c.text); });
    }

    void text(Page& page, const QRectF& rect, const QString& s, int flags, int units, bool bold, bool italic,
              bool single = false) {
        if (s.isEmpty()) return;
        TextItem t;
        t.rect = rect;
        t.text = s;
        t.flags = flags;
        t.fontUnits = units;
        t.bold = bold;
        t.italic = italic;
        // Only a text drawn as a single line carries its measured width; for a wrapped one the
        // field keeps its default.
        if (single) t.lineWidth = fonts_.metrics(units, bold, italic).horizontalAdvance(s);
        page.texts.push_back(std::move(t));
    }

    void draw(Page& page, const PlacedRow& row, double top) {
        bool rightBefore = false;  // the cell before drew the line this one would start with
        for (const PlacedCell& c : row.cells) {
            const QRectF rect(c.x, top, c.width, row.height);
            if (!c.style.fill.empty()) page.fills.emplace_back(rect, QColor(QString::fromStdString(c.style.fill)));
            const Frame& f = c.style.frame;
            if (f.top) page.lines.emplace_back(rect.topLeft(), rect.topRight());
            if (f.bottom) page.lines.emplace_back(rect.bottomLeft(), rect.bottomRight());
            if (f.left && !rightBefore) page.lines.emplace_back(rect.topLeft(), rect.bottomLeft());
            // Set after the test for the left line, which needs the previous cell's value. Where
            // two framed cells meet, the shared edge is thus added once.
            rightBefore = f.right;
            if (f.right) page.lines.emplace_back(rect.topRight(), rect.bottomRight());
            if (!c.stack.empty()) {
                // The inner rows start at the outer row's top edge, without padding, and their
                // heights add up to the row's height when fit() has given out the spare room.
                double y = top;
                for (const PlacedRow& sub : c.stack) {
                    y += sub.spaceBefore;
                    draw(page, sub, y);
                    y += sub.height;
                }
                continue;
            }
            const QRectF inner = rect.adjusted(kPadX, kPadY, -kPadX, -kPadY);
            text(page, QRectF(inner.left(), inner.top(), inner.width(), c.captionHeight), c.caption,
                 Qt::AlignLeft | Qt::AlignTop, c.captionUnits, false, false);
            // The value starts below the caption; captionHeight is 0 without one, so the whole
            // inner box is then used.
            const QRectF value = inner.adjusted(0, c.captionHeight, 0, 0);
            if (c.barcode == Cell::Barcode::Code128C) {
                // An empty code draws no bars, though the fill, frame and caption above have
                // already been added.
                if (c.text.isEmpty()) continue;
                const std::vector<QRectF> bars = code128cBars(c.text.toStdString(), value);
                page.bars.insert(page.bars.end(), bars.begin(), bars.end());
                continue;
            }
            // With wrapping off, a text that just fits its width cannot break into a second line
            // through a small rounding difference at drawing time.
            const int flags = flagsOf(c.style.align) & (c.oneLine ? ~int(Qt::TextWordWrap) : ~0);
            text(page, value, c.text, flags, c.fontUnits, c.style.bold, c.style.italic, c.oneLine);
        }
    }

    int pageIndex() const { return static_cast<int>(doc_.pages.size()) - 1; }
    bool firstPage() const { return pageIndex() == 0; }
    double bodyTop() const { return bodyTop_[firstPage() ? 1 : 0]; }
    double bodyBottom() const { return bodyBottom_[firstPage() ? 1 : 0]; }

    void newPage() {
        // The page is added before y_ is set, because bodyTop() looks at the page count to tell
        // the first page from the others.
        doc_.pages.emplace_back();
        y_ = bodyTop();
    }

    bool atPageTop() const { return y_ <= bodyTop(); }

    // The small tolerance lets a row exactly as tall as the body stay on the page when sums of
    // fractions come out slightly over.
    bool fits(double height) const { return y_ + height <= bodyBottom() + 0.01; }

    // Places a row in the body, on a new page when it does not fit; `onNewPage` runs at the
    // top of the new page (a table's titles).
    template <class OnNewPage>
    void put(const PlacedRow& row, OnNewPage onNewPage) {
        // Space before a row only separates it from something above, so it is dropped at the top
        // of a page, including one opened here.
        const double space = atPageTop() ? 0 : row.spaceBefore;
        // A row that does not fit at the top of a page is placed there all the same: another new
        // page would offer no more room.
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
        // Clears the row left by an earlier table, so that the condition and the rows of a band
        // are not expanded against its data.
        eval_.setCurrent(nullptr, {}, 0);
        // A condition holds when its expansion has anything but white space; a section that fails
        // it takes no space either.
        if (s.hasWhen && QString::fromStdString(eval_.expand(s.when)).trimmed().isEmpty()) return;
        // This may carry y_ past the end of the body; the next put() then finds that its row does
        // not fit and opens a page.
        if (!atPageTop()) y_ += s.spaceBefore * kUnitsPerPoint;
        if (s.kind == Section::Kind::Band) {
            for (const Row& r : s.rows) put(measure(r));
            return;
        }
        table(s);
    }

    void table(const Section& s) {
        std::vector<Cell> cells;
        for (const TableColumn& c : s.columns) cells.push_back(c.cell);
        // The titles are expanded and measured once, before any table row is current, and the same
        // placed row is drawn again on each page. The index links a cell to its column, so `cells`
        // must keep the order of the columns.
        const PlacedRow titles = placeRow(cells, 0, 0, margin_, contentWidth_, &kTitleStyle,
                                          [&](std::size_t i, const Cell&) { return eval_.expand(s.columns[i].title); });
        const Table& rows = eval_.table(s.query);
        // A query without rows prints the titles and the text for an empty table in italics, or
        // nothing at all when that text expands to nothing.
        if (rows.rows.empty()) {
            const std::string empty = eval_.expand(s.emptyText);
            if (empty.empty()) return;
            Cell c;
            c.text = {TemplatePart{TemplatePart::Kind::Literal, empty, {}, {}, {}}};
            c.style.italic = true;
            put(titles);
            put(measure(Row{{c}, 0, 0, false}));
            return;
        }
        const TextOf cellText = [&](std::size_t, const Cell& c) { return eval_.expand(c.text); };
        for (std::size_t r = 0; r < rows.rows.size(); ++r) {
            // Must come before placeRow(), which expands the texts and captions of the cells from
            // the current row.
            eval_.setCurrent(&rows, s.query, r);
            const PlacedRow row = placeRow(cells, 0, 0, margin_, contentWidth_, nullptr, cellText);
            // With 300 units left, titles of 120 and a first row of 200 need 320, so both move to
            // the next page.
            if (r == 0) {
                // The titles go with the first row: never alone at the foot of a page.
                if (!fits(titles.height + row.height) && !atPageTop()) newPage();
                put(titles);
            }
            // When a row opens a new page, the titles are put there first and move y_ down, so the
            // row lands below them.
            put(row, [&] { put(titles); });
        }
        // The page bands and watermarks are expanded after the body and must not see the last row
        // of this table.
        eval_.setCurrent(nullptr, {}, 0);
    }

    void finishPages() {
        const int pages = static_cast<int>(doc_.pages.size());
        for (int i = 0; i < pages; ++i) {
            // Set before the bands are measured, so that their templates expand with the real
            // numbers, such as page 2 of 5.
            eval_.setPage(i + 1, pages);
            Page& page = doc_.pages[static_cast<std::size_t>(i)];
            const bool first = i == 0;
            // The header comes first in drawing order, as it is read.
            Page header;
            double top = margin_;
            for (const Row& r : def_.pageHeader) {
                if (!onPage(r, first)) continue;
                const PlacedRow row = measure(r);
                top += row.spaceBefore;
                draw(header, row, top);
                top += row.height;
            }
            page.fills.insert(page.fills.begin(), header.fills.begin(), header.fills.end());
            page.lines.insert(page.lines.begin(), header.lines.begin(), header.lines.end());
            page.bars.insert(page.bars.begin(), header.bars.begin(), header.bars.end());
            page.texts.insert(page.texts.begin(), header.texts.begin(), header.texts.end());
            double bottom = doc_.heightUnits - margin_;
            // The footer is measured in full before it is drawn, since its start depends on its
            // total height: with the margin at 8000 and rows of 100 and 150, it starts at 7750 and
            // ends on the margin.
            std::vector<PlacedRow> footer;
            for (const Row& r : def_.pageFooter)
                if (onPage(r, first)) footer.push_back(measure(r));
            for (const PlacedRow& row : footer) bottom -= row.spaceBefore + row.height;
            for (const PlacedRow& row : footer) {
                bottom += row.spaceBefore;
                draw(page, row, bottom);
                bottom += row.height;
            }
            // Merging waits until header, body and footer are all on the page, so that lines from
            // different rows can still join.
            page.lines = mergedLines(page.lines);
            // Conditions and texts are expanded anew for each page, so a watermark can depend on
            // the page number.
            for (const Watermark& w : def_.watermarks)
                if (!QString::fromStdString(eval_.expand(w.when)).trimmed().isEmpty())
                    page.watermarks.push_back(QString::fromStdString(eval_.expand(w.text)));
        }
    }

    const ReportDefinition& def_;
    Evaluator& eval_;
    Document doc_;
    // Initialized from def_, which therefore has to stay declared before it.
    FontCache fonts_{QString::fromStdString(def_.page.fontFamily)};
    double margin_ = 0, contentWidth_ = 0, maxRowHeight_ = 0, y_ = 0;
    double bodyTop_[2] = {0, 0}, bodyBottom_[2] = {0, 0};  // [1]: the first page
};

}  // namespace

// A Layouter serves a single run, because run() moves the finished document out of it.
Document layoutReport(const ReportDefinition& def, Evaluator& eval) { return Layouter(def, eval).run(); }

}  // namespace platform::report
