/*
 * Builds fonts with fixed settings and keeps each beside its metrics, so that measuring and
 * drawing share one entry per size and style, made by entry() on first request.
 */
#include "platform/report/report_font.h"

namespace platform::report {

QFont reportFont(const QString& family, int units, bool bold, bool italic) {
    QFont f(family);
    f.setPixelSize(units);
    f.setBold(bold);
    f.setItalic(italic);
    f.setHintingPreference(QFont::PreferNoHinting);
    // No shaping for plain Latin text: ligatures would make "fi" unsearchable in the PDF.
    f.setStyleStrategy(QFont::StyleStrategy(QFont::ForceOutline | QFont::PreferNoShaping));
    f.setKerning(false);
    return f;
}

// Members are initialized in declaration order, so metrics is ready when lineHeight is measured
// from it.
FontCache::Entry::Entry(const QFont& f)
    : font(f),
      metrics(f),
      lineHeight(metrics
                     .boundingRect(QRectF(0, 0, 1e6, 1e9), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                                   QStringLiteral("Xg"))
                     .height()) {}

FontCache::Entry& FontCache::entry(int units, bool bold, bool italic) {
    // A new key yields a null pointer, which marks the entry as still to be made.
    auto& e = entries_[{units, bold, italic}];
    if (!e) e = std::make_unique<Entry>(reportFont(family_, units, bold, italic));
    return *e;
}

}  // namespace platform::report
