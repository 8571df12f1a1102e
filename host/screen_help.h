// The help of a maintenance screen (F1 and the help button): the screen's own text, the
// Qt resource ":/help/<screen code>.html" its module ships, with the table of the screen's
// menu commands (caption, the keys that run it, what it does) generated from the menu
// itself where the text holds the marker <!--comandos-->, so the keys it lists are always
// the ones that work. A screen without a text of its own gets a title and the table.
#pragma once

#include "host/host_export.h"

#include <string>

class QMenu;

namespace host {

HOST_EXPORT std::string screenHelpHtml(const std::string& screenCode, const std::string& caption, const QMenu& menu);

}  // namespace host
