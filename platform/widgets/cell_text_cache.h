// The texts of a grid's cells as painting needs them: elided to the cell's width and laid
// out once (QStaticText), so painting the same text again does not shape it again. Kept per
// text, width and elide mode for one font: a text asked for in another font empties it
// first. Bounded: past its capacity the least recently painted texts go.
#pragma once

#include "platform/widgets/export.h"

#include <QCache>
#include <QFont>
#include <QStaticText>
#include <QString>

namespace platform {

class PLATFORM_WIDGETS_EXPORT CellTextCache {
public:
    explicit CellTextCache(int capacity = 4096);

    // `text` in `font`, elided with `mode` when it is wider than `width` pixels, laid out.
    // The reference holds until the next call.
    const QStaticText& text(const QString& text, const QFont& font, int width, Qt::TextElideMode mode);

    int size() const { return int(entries_.size()); }
    // Texts laid out since the cache was made (each lookup that missed).
    long long layouts() const { return layouts_; }

    struct Key {
        QString text;
        int width = 0;
        Qt::TextElideMode mode = Qt::ElideRight;
        bool operator==(const Key& other) const = default;
    };

private:
    QCache<Key, QStaticText> entries_;
    QFont font_;
    QStaticText refused_;
    long long layouts_ = 0;
};

size_t qHash(const CellTextCache::Key& key, size_t seed = 0) noexcept;

}  // namespace platform
