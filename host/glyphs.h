// Internal: the host's small toolbar glyphs, drawn so that no image files are needed.
#pragma once

#include <QIcon>

namespace host::glyphs {

enum class Glyph { App, Search, New, Edit, Delete, View, Find, Copy, Confirm, Cancel, Print, Help, Close };

QIcon icon(Glyph g);

}  // namespace host::glyphs
