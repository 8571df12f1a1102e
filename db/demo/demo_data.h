// Demo data: a Brazilian exporter with its companies, branches, clients, indexes,
// products, NF messages and invoices, loaded into an empty store.
#pragma once

#include "platform/data/field_def.h"
#include "server/storage/database.h"

namespace demo {

// Fills an empty store (schema already created) in one transaction; due dates and index
// values are spread around `today`.
void loadDemoData(server::Database& db, platform::Date today);

}  // namespace demo
