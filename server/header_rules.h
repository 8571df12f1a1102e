// The header rules the screen applies before it posts an invoice, applied again by the
// server to every invoice row a client writes, so that no client stores what the screen
// refuses: the codes filled and registered, the dates filled and in order, the tax in its
// range (and filled once the invoice has items). Refusals use the screen's texts.
#pragma once

#include "server/delta_apply.h"
#include "server/storage/database.h"

namespace server {

// `row` holds the INVOICE columns as they are to be stored. Throws ServiceError.
void checkHeader(Database& db, const RowKey& key, const RowValues& row);

// Refuses an item of an invoice whose tax is empty, as the screen refuses the item.
[[noreturn]] void taxMissing(const RowKey& invoiceKey);

}  // namespace server
