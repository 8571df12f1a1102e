#include "platform/report/report_render.h"

#include "platform/data/errors.h"
#include "platform/report/report_font.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QTextLayout>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <map>

namespace platform::report {

namespace {

// Each watermark across the middle of the page, as wide as the page allows, one under the
// other; light, so that what is under it still reads. Written level, so that a reader of
// the PDF finds it as a line of text.
void paintWatermarks(QPainter& p, const Document& doc, const Page& page) {
    if (page.watermarks.empty()) return;
    const double band = doc.widthUnits * 0.12;
    p.save();
    p.setPen(QColor(0xc8, 0xc8, 0xc8));
    const double count = static_cast<double>(page.watermarks.size());
    for (std::size_t i = 0; i < page.watermarks.size(); ++i) {
        const QString& text = page.watermarks[i];
        const double width = QFontMetricsF(reportFont(doc.fontFamily, 1000, true, false)).horizontalAdvance(text);
        const int units =
            std::max(1, static_cast<int>(std::min(band, 1000 * doc.widthUnits * 0.85 / std::max(1.0, width))));
        p.setFont(reportFont(doc.fontFamily, units, true, false));
        const double y = doc.heightUnits / 2 + (static_cast<double>(i) - (count - 1) / 2) * band * 1.3;
        p.drawText(QRectF(0, y - band / 2, doc.widthUnits, band), Qt::AlignCenter, text);
    }
    p.restore();
}

// The glyphs of one-line texts, shaped once per font and text: a table repeats the same
// values ("0,00", a unit, a code) down its rows.
class GlyphCache {
public:
    const QList<QGlyphRun>& runs(const QFont& font, const QString& text) {
        QList<QGlyphRun>& r = runs_[{&font, text}];
        if (r.isEmpty()) {
            QTextLayout layout(text, font);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            r = layout.glyphRuns();
        }
        return r;
    }

private:
    std::map<std::pair<const QFont*, QString>, QList<QGlyphRun>> runs_;
};

void paintPage(QPainter& p, const Document& doc, const Page& page, FontCache& fonts, GlyphCache& glyphs) {
    p.setPen(Qt::NoPen);
    for (const auto& [rect, color] : page.fills) p.fillRect(rect, color);
    paintWatermarks(p, doc, page);
    for (const QRectF& bar : page.bars) p.fillRect(bar, Qt::black);
    QPen line(Qt::black);
    line.setWidthF(0.6 * kUnitsPerPoint);
    line.setCapStyle(Qt::SquareCap);  // lines of neighbouring cells meet without a gap
    p.setPen(line);
    for (const QLineF& l : page.lines) p.drawLine(l);
    const QFont* current = nullptr;
    for (const TextItem& t : page.texts) {
        const QFont& font = fonts.font(t.fontUnits, t.bold, t.italic);
        if (&font != current) {  // a table's cells share their font: set it once
            p.setFont(font);
            current = &font;
        }
        if (t.lineWidth < 0) {
            p.drawText(t.rect, t.flags, t.text);
            continue;
        }
        // One line: its glyphs placed as the alignment puts them, without a text layout.
        const double x = (t.flags & Qt::AlignRight)     ? t.rect.right() - t.lineWidth
                         : (t.flags & Qt::AlignHCenter) ? t.rect.center().x() - t.lineWidth / 2
                                                        : t.rect.left();
        for (const QGlyphRun& run : glyphs.runs(font, t.text)) p.drawGlyphRun(QPointF(x, t.rect.top()), run);
    }
}

}  // namespace

void renderDocument(const Document& doc, QPagedPaintDevice& device) {
    const QPageSize size(QSizeF(doc.widthUnits / kUnitsPerPoint, doc.heightUnits / kUnitsPerPoint), QPageSize::Point,
                         QString(), QPageSize::FuzzyOrientationMatch);
    const QPageLayout::Orientation orientation =
        doc.widthUnits > doc.heightUnits ? QPageLayout::Landscape : QPageLayout::Portrait;
    if (auto* printer = dynamic_cast<QPrinter*>(&device)) printer->setFullPage(true);
    device.setPageLayout(QPageLayout(size, orientation, QMarginsF(0, 0, 0, 0)));
    QPainter p;
    if (!p.begin(&device)) throw Error("Não foi possível iniciar a impressão do relatório.");
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Units are tenths of a point; the device has its own resolution.
    const double scaleX = device.logicalDpiX() / (72.0 * kUnitsPerPoint);
    const double scaleY = device.logicalDpiY() / (72.0 * kUnitsPerPoint);
    FontCache fonts(doc.fontFamily);
    GlyphCache glyphs;
    for (std::size_t i = 0; i < doc.pages.size(); ++i) {
        if (i > 0 && !device.newPage()) {
            p.end();
            throw Error("Não foi possível passar à página " + std::to_string(i + 1) + " do relatório.");
        }
        p.resetTransform();
        p.scale(scaleX, scaleY);
        paintPage(p, doc, doc.pages[i], fonts, glyphs);
    }
    if (!p.end()) throw Error("A impressão do relatório não terminou.");
}

void writePdf(const Document& doc, const std::string& path) {
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) throw Error("Não foi possível gravar o arquivo " + path + ".");
    {
        // The inner block destroys the writer before commit(), so nothing is still to be written
        // then. If rendering throws, commit() is not reached and an existing file at the path
        // stays as it was.
        QPdfWriter pdf(&file);
        pdf.setTitle(doc.title);
        pdf.setCreator(QStringLiteral("Invoice de exportação"));
        pdf.setResolution(1200);
        renderDocument(doc, pdf);
    }
    if (!file.commit()) throw Error("Não foi possível gravar o arquivo " + path + ".");
}

QStringList pageTexts(const Page& page) {
    QStringList out;
    for (const TextItem& t : page.texts) out << t.text;
    out << QStringList(page.watermarks.begin(), page.watermarks.end());
    return out;
}

}  // namespace platform::report
