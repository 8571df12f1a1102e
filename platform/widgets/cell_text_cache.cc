#include "platform/widgets/cell_text_cache.h"

#include <QFontMetrics>
#include <QHashFunctions>
#include <QTransform>

namespace platform {

CellTextCache::CellTextCache(int capacity) : entries_(capacity) {}

size_t qHash(const CellTextCache::Key& key, size_t seed) noexcept {
    return qHashMulti(seed, key.text, key.width, int(key.mode));
}

const QStaticText& CellTextCache::text(const QString& text, const QFont& font, int width, Qt::TextElideMode mode) {
    if (font != font_) {
        entries_.clear();
        font_ = font;
    }
    const Key key{text, width, mode};
    if (QStaticText* hit = entries_.object(key)) return *hit;
    ++layouts_;
    QStaticText laid(mode == Qt::ElideNone ? text : QFontMetrics(font).elidedText(text, mode, width));
    laid.setTextFormat(Qt::PlainText);
    laid.prepare(QTransform(), font);
    // The cache owns what it takes; what it refuses (no room at all) is held for this paint.
    if (entries_.insert(key, new QStaticText(laid)))
        if (QStaticText* kept = entries_.object(key)) return *kept;
    refused_ = laid;
    return refused_;
}

}  // namespace platform
