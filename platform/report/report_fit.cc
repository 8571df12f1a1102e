#include "platform/report/report_fit.h"

#include "platform/report/report_font.h"

#include <QFontMetricsF>
#include <QRectF>
#include <QStringList>

#include <algorithm>

namespace platform::report {

namespace {

double widestLine(const QFontMetricsF& fm, const QString& text) {
    double w = 0;
    for (const QString& line : text.split('\n')) w = std::max(w, fm.horizontalAdvance(line));
    return w;
}

}  // namespace

int shrinkToWidth(const QString& family, const QString& text, double width, int units, int minUnits, bool bold,
                  bool italic) {
    if (minUnits <= 0 || minUnits >= units || text.isEmpty()) return units;
    const double natural = widestLine(QFontMetricsF(reportFont(family, units, bold, italic)), text);
    if (natural <= width) return units;
    // Widths scale nearly with the size: start from the proportional guess, then step down.
    int u = std::max(minUnits, static_cast<int>(units * width / natural));
    while (u > minUnits && widestLine(QFontMetricsF(reportFont(family, u, bold, italic)), text) > width) --u;
    while (u < units && widestLine(QFontMetricsF(reportFont(family, u + 1, bold, italic)), text) <= width) ++u;
    return u;
}

double wrappedHeight(const QFont& font, const QString& text, double width, int flags) {
    const QFontMetricsF fm(font);
    if (text.isEmpty()) return fm.height();
    return fm.boundingRect(QRectF(0, 0, std::max(1.0, width), 1e9), flags, text).height();
}

QString cutToHeight(const QFont& font, const QString& text, double width, double height, int flags) {
    if (wrappedHeight(font, text, width, flags) <= height + 0.01) return text;
    qsizetype low = 0, high = text.size();  // the longest prefix that fits with the mark
    while (low < high) {
        const qsizetype mid = (low + high + 1) / 2;
        if (wrappedHeight(font, text.left(mid).trimmed() + kCutMark, width, flags) <= height + 0.01)
            low = mid;
        else
            high = mid - 1;
    }
    return text.left(low).trimmed() + kCutMark;
}

}  // namespace platform::report
