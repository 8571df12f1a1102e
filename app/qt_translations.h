// Qt's own texts (context menus of edits, standard buttons) in Brazilian Portuguese.
#pragma once

namespace app {

// Loads Qt's pt_BR catalogue when it is installed; without it Qt keeps its English texts.
void installQtTranslations();

}  // namespace app
