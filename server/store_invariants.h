// What must hold in a store whatever the clients did: every item and NF message belongs to
// a stored invoice, amounts are at the cent, an invoice's totals are the sums of its items
// and, until its note, each item's value with tax follows its unit value and the invoice's
// tax, an invoice is marked
// with a fiscal note exactly when its current note is stored, fiscal-note numbers of a branch
// and series (its notes' and its voided ones) run from 1 without gaps or repeats up to the
// series' counter, a voided number holds no note but the one it voided, and no stored text
// is wider than its field. Read only; the soak test and the request fuzzer check it.
#pragma once

#include "server/storage/database.h"

#include <string>
#include <vector>

namespace server {

struct StoreInvariants {
    int orphanRows = 0;  // items, NF messages, note items or note messages without their parent
    int totalMismatches = 0;  // invoices whose totals differ from their items
    int itemValueMismatches = 0;  // items off the cent, or (without a note) off their value with tax
    int noteMarkMismatches = 0;  // invoice flag or number disagreeing with the stored note
    int noteNumberGaps = 0;  // numbers missing in 1..last of a branch and series
    int noteNumberRepeats = 0;  // a number of a branch and series used twice (notes, voidings)
    int noteCounterMismatches = 0;  // series counter differing from its highest note
    int overwideTexts = 0;  // stored texts wider than the screen's field
    std::vector<std::string> examples;  // a few of the faults, for the report

    int faults() const {
        return orphanRows + totalMismatches + itemValueMismatches + noteMarkMismatches + noteNumberGaps +
               noteNumberRepeats + noteCounterMismatches + overwideTexts;
    }
};

StoreInvariants checkStoreInvariants(Database& db);

}  // namespace server
