// The clients' journals held against the stored rows: every row version a client wrote is
// stored, or gone by a later write that was confirmed or may have been; nothing stored
// comes from a write its client was told was refused; no stored version was changed twice.
#pragma once

#include "tools/soak/journal.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace soak {

// The soak's rows as stored: per table, key ("branch/number[/seq]") to version tag; and the
// fiscal note stored for each invoice key, and those it was released from (cancelled).
struct StoredRows {
    std::map<std::string, std::map<std::string, std::string>> tables;  // table -> key -> tag
    std::map<std::string, std::string> notes;  // invoice key -> note number
    std::map<std::string, std::set<std::string>> released;  // invoice key -> note numbers
};

struct JournalFindings {
    int storedBelievedRefused = 0;  // stored although its client was told it was refused
    int refusedButApplied = 0;  // a refused change or delete whose old version is gone unexplained
    int lostRows = 0;  // confirmed versions gone with no later write to explain it
    int lostUpdates = 0;  // one stored version changed by two confirmed writes
    int duplicatedRows = 0;  // one version stored under two keys, or two notes for one invoice
    int unexplainedRows = 0;  // stored versions no journal wrote, or stored under another key
    int emptiedInvoices = 0;  // stored invoices without items that lost confirmed items
    int nonPortugueseMessages = 0;  // refusals and failures not in Portuguese
    std::map<std::string, std::map<Outcome, int>> operations;  // kind -> outcome -> count
    std::vector<std::string> examples;
};

JournalFindings checkJournals(const std::vector<Entry>& entries, const StoredRows& stored);

}  // namespace soak
