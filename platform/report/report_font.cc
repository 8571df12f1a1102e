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

}  // namespace platform::report
