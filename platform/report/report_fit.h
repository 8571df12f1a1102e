// Fitting a cell's text into its box: smaller down to a minimum size before it wraps, and
// cut with a mark, never silently, when it is still too tall.
#pragma once

#include <QFont>
#include <QString>

namespace platform::report {

inline const QString kCutMark = QStringLiteral("…");

// The font size (in units) at which `text` fits on one line of `width`, no smaller than
// `minUnits`; `units` when it fits already or when minUnits is not below it.
int shrinkToWidth(const QString& family, const QString& text, double width, int units, int minUnits, bool bold,
                  bool italic);

// The height of `text` wrapped in `width` with `font` and `flags`.
double wrappedHeight(const QFont& font, const QString& text, double width, int flags);

// `text` cut so that, wrapped in `width`, it is no taller than `height`, ending with the
// cut mark; the text itself when it fits. At least the mark is kept.
QString cutToHeight(const QFont& font, const QString& text, double width, double height, int flags);

}  // namespace platform::report
