// The host's local copy of the invoice tables in a local database apart from the server's
// store (another SQLite file, a PostgreSQL database the server does not write into).
//
// Every delta a server accepts is watched (TNetConnection::setSentDeltaObserver): the
// invoices it touched wait, per table, for the refresh of that table. Refreshing a table
// reads those invoices' rows from the server (GetInvoiceRow, GetItens, GetDadosAdi) and
// replaces the local rows of each invoice with them in one local transaction, on a writable
// connection used for nothing else: rows inserted, changed and deleted on the server are
// then what the local lookups and reports read. Items change an invoice's totals on the
// server, so refreshing ITEMINVOICE refreshes those invoices' headers too; an invoice gone
// from the server takes its items and NF messages along locally as it did there.
//
// A local database that is the server's store (same SQLite file, same PostgreSQL database
// and schema, told by GetStoreIdentity) needs no copy and gets none.
#pragma once

#include "host/host_export.h"

#include <string>

namespace host::LocalCopy {

// Copies the server's rows of the invoices sent since the last refresh of `table`
// ("INVOICE", "ITEMINVOICE", "DADOSADICINV"; any other table has nothing to copy).
// Returns false when nothing needed copying (no invoice waiting, or the local database is
// the server's store). Raises platform::Error naming the cause when the copy failed: the
// local rows are then as before and the invoices stay waiting for the next refresh.
HOST_EXPORT bool refresh(const std::string& table);

// Invoices of `table` waiting for a refresh (tests).
HOST_EXPORT std::size_t pendingInvoices(const std::string& table);

}  // namespace host::LocalCopy
