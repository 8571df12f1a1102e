// The screen's own toolbar glyphs, drawn so that no image files are needed.
#pragma once

#include <QIcon>

namespace cot::glyphs {

QIcon filterIcon();      // a funnel
QIcon fiscalNoteIcon();  // a sheet with ruled lines and a seal
QIcon exportIcon();      // a spreadsheet with an arrow going out
QIcon noteXmlIcon();     // a sheet with angle brackets and a down arrow
QIcon historyIcon();     // a clock face
QIcon danfeIcon();       // a sheet with a barcode

}  // namespace cot::glyphs
