// Fitting a cell's text into its box: smaller down to a minimum size before it wraps, and
// cut with a mark, never silently, when it is still too tall.
#pragma once

#include "platform/report/report_font.h"

#include <QString>

namespace platform::report {

inline const QString kCutMark = QStringLiteral("…");

// A font of the cache: size in units and style.
struct FontStyle {
    int units = 0;
    bool bold = false, italic = false;
};

// The font size (in units) at which `text` fits on one line of `width`, no smaller than
// `minUnits`; `f.units` when it fits already or when minUnits is not below it.
int shrinkToWidth(FontCache& fonts, const QString& text, double width, FontStyle f, int minUnits);

// Whether `text` is one line in `width`: no line break and no wider than it.
bool oneLine(FontCache& fonts, const QString& text, double width, FontStyle f);

// The height of `text` wrapped in `width` with `flags`.
double wrappedHeight(FontCache& fonts, const QString& text, double width, FontStyle f, int flags);

// `text` cut so that, wrapped in `width`, it is no taller than `height`, ending with the
// cut mark; the text itself when it fits. At least the mark is kept.
QString cutToHeight(FontCache& fonts, const QString& text, double width, double height, FontStyle f, int flags);

}  // namespace platform::report
