/*
 * Measures text with cached fonts and makes it suit a box in stages: the font shrinks first, then
 * the text wraps, and at last a prefix with the cut mark replaces it. The functions keep no state
 * of their own; the caller must draw with the style and flags it measured with, or the result no
 * longer holds.
 */
#include "platform/report/report_fit.h"

#include <QRectF>
#include <QStringList>

#include <algorithm>

namespace platform::report {

namespace {

// horizontalAdvance measures a single line, so a text with breaks is split and its widest part
// counts.
double widestLine(const QFontMetricsF& fm, const QString& text) {
    if (!text.contains('\n')) return fm.horizontalAdvance(text);
    double w = 0;
    for (const QString& line : text.split('\n')) w = std::max(w, fm.horizontalAdvance(line));
    return w;
}

}  // namespace

// For 90 units, a natural width of 360 and a box of 300, the search starts at 75 and steps down
// while too wide, then up while the next size still fits.
int shrinkToWidth(FontCache& fonts, const QString& text, double width, FontStyle f, int minUnits) {
    const int units = f.units;
    if (minUnits <= 0 || minUnits >= units || text.isEmpty()) return units;
    auto widthAt = [&](int u) { return widestLine(fonts.metrics(u, f.bold, f.italic), text); };
    const double natural = widthAt(units);
    if (natural <= width) return units;
    // Widths scale nearly with the size: start from the proportional guess, then step.
    int u = std::max(minUnits, static_cast<int>(units * width / natural));
    while (u > minUnits && widthAt(u) > width) --u;
    while (u < units && widthAt(u + 1) <= width) ++u;
    return u;
}

bool oneLine(FontCache& fonts, const QString& text, double width, FontStyle f) {
    return !text.contains('\n') && fonts.metrics(f.units, f.bold, f.italic).horizontalAdvance(text) <= width;
}

double wrappedHeight(FontCache& fonts, const QString& text, double width, FontStyle f, int flags) {
    // An empty text still takes the height of one line, so an empty cell does not collapse.
    if (text.isEmpty() || oneLine(fonts, text, width, f)) return fonts.lineHeight(f.units, f.bold, f.italic);
    return fonts.metrics(f.units, f.bold, f.italic)
        .boundingRect(QRectF(0, 0, std::max(1.0, width), 1e9), flags, text)
        .height();
}

QString cutToHeight(FontCache& fonts, const QString& text, double width, double height, FontStyle f, int flags) {
    if (wrappedHeight(fonts, text, width, f, flags) <= height + 0.01) return text;
    qsizetype low = 0, high = text.size();  // the longest prefix that fits with the mark
    while (low < high) {
        // Rounded up so that the search ends: with low 3 and high 4, rounding down would try 3
        // again forever.
        const qsizetype mid = (low + high + 1) / 2;
        if (wrappedHeight(fonts, text.left(mid).trimmed() + kCutMark, width, f, flags) <= height + 0.01) low = mid;
        else high = mid - 1;
    }
    return text.left(low).trimmed() + kCutMark;
}

}  // namespace platform::report
