// Benchmark data written straight into a store of the server's schema: a branch of
// synthetic invoices, some with items and messages, and the raw-INSERT anchors.
#pragma once

#include "platform/data/field_def.h"
#include "server/storage/database.h"

#include <string>
#include <vector>

namespace bench {

inline constexpr const char* kBranch = "9901";

std::string invoiceNumber(int n);  // code form, width 10

// Removes the benchmark branch's rows (a store reused between runs), then inserts
// `invoices` invoices numbered 1.. with due dates from `firstDue` on.
void seedInvoices(server::Database& db, int invoices, platform::Date firstDue, int dueDays);
// Gives invoice `n` `items` items and `messages` NF messages.
void seedDetails(server::Database& db, int n, int items, int messages);

// The item rows the SetItens benchmark sends, as a delta of inserts for invoice `n`.
std::string itemInsertDelta(int n, int items);
// The same rows by one prepared INSERT each, in one transaction; returns milliseconds.
double rawInsertItemsMs(server::Database& db, int n, int items);

// Reads every column of the benchmark invoices with text copies; returns milliseconds
// and the number of rows read.
double readInvoicesMs(server::Database& db, std::size_t& rows);

}  // namespace bench
