// Qt's own texts (context menus of edits, standard buttons, file and print dialogs) and dates in
// Brazilian Portuguese, whatever the machine's locale.
#pragma once

namespace app {

// Sets pt_BR as the default locale (dates and numbers in Qt's dialogs follow it) and loads Qt's
// pt_BR catalogue when it is installed; without the catalogue Qt keeps its English texts. Texts the
// installed catalogue lacks (the file type names of the file dialog's list) are supplied here.
void installQtTranslations();

}  // namespace app
