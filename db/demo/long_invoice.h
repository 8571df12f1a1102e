// A copy of a stored invoice's header under a new number, with many items: the long
// invoice that page breaks and report timings are tried on.
#pragma once

#include "server/storage/database.h"

#include <string>
#include <vector>

namespace demo {

// Stores invoice `number` of `branch` with the header of invoice `source` and `items`
// items numbered 1..items; item i is product products[i % size], unit value 1000 + i and
// value with tax 2000 + i. One transaction.
void addLongInvoice(server::Database& db, const std::string& branch, const std::string& source,
                    const std::string& number, int items, const std::vector<std::string>& products);

}  // namespace demo
