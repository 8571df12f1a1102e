// The one font the layout measures with and the renderer draws with.
#pragma once

#include "platform/report/report_export.h"

#include <QFont>
#include <QFontMetricsF>
#include <QString>

#include <map>
#include <memory>
#include <tuple>

namespace platform::report {

// A font of `units` tenths of a point, unhinted so that its metrics do not depend on the
// device it is drawn on.
PLATFORM_REPORT_EXPORT QFont reportFont(const QString& family, int units, bool bold, bool italic);

// The fonts of one family and their metrics, made once per size and style: a report
// measures and draws thousands of cells in a handful of fonts.
class FontCache {
public:
    explicit FontCache(QString family) : family_(std::move(family)) {}

    const QFont& font(int units, bool bold, bool italic) { return entry(units, bold, italic).font; }
    const QFontMetricsF& metrics(int units, bool bold, bool italic) { return entry(units, bold, italic).metrics; }
    // The height of one wrapped line, as a wrapping measure gives it.
    double lineHeight(int units, bool bold, bool italic) { return entry(units, bold, italic).lineHeight; }

private:
    struct Entry {
        explicit Entry(const QFont& f);
        QFont font;
        QFontMetricsF metrics;
        double lineHeight;
    };
    Entry& entry(int units, bool bold, bool italic);

    QString family_;
    std::map<std::tuple<int, bool, bool>, std::unique_ptr<Entry>> entries_;
};

}  // namespace platform::report
