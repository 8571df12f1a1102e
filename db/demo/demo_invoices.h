// The demo exporter's movement: index values for every day of the years around today,
// and a few hundred invoices with items, NF messages and, for some, fiscal notes.
// Deterministic: the same `today` always gives the same book.
#pragma once

#include "db/demo/demo_catalog.h"
#include "platform/data/field_def.h"

#include <optional>
#include <string>
#include <vector>

namespace demo {

struct IndexSeries {
    std::string index;
    platform::Date first;  // value of day `first + i` is values[i]
    std::vector<double> values;
    double on(platform::Date day) const;  // the day must lie in the series
};

struct InvoiceItem {
    std::string sequence;  // "1", "2", ... as the screen numbers them
    std::string product, treeCode;
    double unitValue = 0;  // without tax
    double valueWithTax = 0;  // unit + unit × tax percentage / 100
};

struct InvoiceMessage {
    std::string sequence, message, text;
};

struct NoteItem {
    std::string sequence, product, treeCode;
    double unitValue = 0, value = 0;  // converted with the note's index value
};

struct FiscalNote {
    std::string branch, series, number;  // number in the code form of width 10
    std::string processingBranch;
    platform::Date issued;
    double indexValue = 0;  // the invoice's index on its due date
    std::vector<NoteItem> items;
    double total = 0;
};

struct Invoice {
    std::string branch, number, client, company, index, indexType, settlement, shipment;
    platform::Date issued, due;
    std::optional<platform::Date> received;
    double taxPercent = 0;
    std::vector<InvoiceItem> items;
    std::vector<InvoiceMessage> messages;
    std::optional<FiscalNote> note;

    double subtotal() const;  // sum of the values without tax
    double total() const;  // sum of the values with tax
};

// Last note number used per branch and series.
struct NoteCounter {
    std::string branch, series;
    long long last = 0;
};

struct DemoBook {
    std::vector<IndexSeries> indexValues;  // one series per index of the catalog
    std::vector<Invoice> invoices;  // ordered by branch, then number
    std::vector<NoteCounter> noteCounters;
};

// First and last day of the index values: 1 January of last year to 31 December of next.
platform::Date firstIndexDay(platform::Date today);
platform::Date lastIndexDay(platform::Date today);

DemoBook generateBook(const Catalog& catalog, platform::Date today);

}  // namespace demo
