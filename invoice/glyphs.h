// The screen's own toolbar glyphs, drawn so that no image files are needed.
#pragma once

#include <QIcon>

namespace cot::glyphs {

QIcon filterIcon();  // a funnel
QIcon fiscalNoteIcon();  // a sheet with ruled lines and a seal
QIcon exportIcon();  // a spreadsheet with an arrow going out
QIcon noteXmlIcon();  // a sheet with angle brackets and a down arrow
QIcon historyIcon();  // a clock face
QIcon danfeIcon();  // a sheet with a barcode
QIcon transmitIcon();  // a sheet with an arrow going up
QIcon consultIcon();  // a magnifying glass over a sheet
QIcon cancelNoteIcon();  // a sheet crossed out
QIcon correctionIcon();  // a sheet with a pencil
QIcon voidIcon();  // a number struck through

}  // namespace cot::glyphs
