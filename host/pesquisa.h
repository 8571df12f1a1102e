// Modal pick lists over a dataset's rows (units Pesquisa and Pesqlista). Columns are the
// dataset's fields with their labels (the field name when none), hidden fields left out;
// values shown through the fields' display texts; typing finds the first row whose shown
// column text starts with what was typed.
#pragma once

#include "host/host_export.h"

#include <string>
#include <string_view>

namespace platform {
class DataSource;
}

namespace host::Pesquisa {

// Single pick over the data source's dataset, titled `title`. True when the user picked
// a row: the dataset then stands on it. False (cancelled, or no row to pick) changes
// nothing.
//   reopen        first close and reopen the query behind the data source (a TADOIBQuery's
//                 inner dataset), so the list shows the rows of the database now
//   emptyMessage  with no row to pick, tell the user so ("Nenhum registro encontrado.")
//                 instead of returning false silently
HOST_EXPORT bool Pesquisar(platform::DataSource* dataSource, const std::string& title, bool reopen = false,
                           bool emptyMessage = true);

}  // namespace host::Pesquisa

namespace host::Pesqlista {

// Multi pick over the data source's open dataset. `titles` is "title|empty text": the
// title of the list, and the text shown instead of the list when the dataset has no rows
// (defaults apply to empty parts). The rows whose key is already in `list` start picked.
// When the user confirms, `list` receives the values of `keyField` of the picked rows, in
// row order, in the multi-pick list format the server reads (proto/pick_list.h);
// confirming with nothing picked writes the empty list. Returns true when the user
// confirmed.
//   clearOnCancel   a cancelled pick empties `list`; false (the filter's choice) leaves it
//                   as it was
HOST_EXPORT bool PesquisaLista(platform::DataSource* dataSource, std::string_view keyField, const std::string& titles,
                               bool clearOnCancel, std::string& list);

}  // namespace host::Pesqlista
