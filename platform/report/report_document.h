// A report laid out in pages: what is drawn where, in device-independent units, so that the
// preview, the printer and the PDF all paint the same pages from the same items.
#pragma once

#include "platform/report/report_export.h"

#include <QColor>
#include <QLineF>
#include <QRectF>
#include <QString>

#include <vector>

namespace platform::report {

// Coordinates and font sizes are in tenths of a point (1/720 inch).
inline constexpr double kUnitsPerPoint = 10.0;

struct TextItem {
    QRectF rect;
    QString text;
    int flags = 0;  // Qt::AlignmentFlag | Qt::TextWordWrap
    int fontUnits = 80;  // font height in units (pixel size of the layout font)
    bool bold = false;
    bool italic = false;
    double lineWidth = -1;  // a text of one line: its width, so it is drawn at its place
};

struct Page {
    std::vector<std::pair<QRectF, QColor>> fills;
    std::vector<QLineF> lines;
    std::vector<QRectF> bars;  // barcode bars, filled black
    std::vector<TextItem> texts;
    std::vector<QString> watermarks;  // written large across the page, under everything
};

struct Document {
    QString title;
    QString fontFamily;
    double widthUnits = 0, heightUnits = 0;
    std::vector<Page> pages;
};

}  // namespace platform::report
