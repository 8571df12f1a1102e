// A soak client's journal: one line per operation with what the client believes of it
// (confirmed, refused with the server's message, or of unknown outcome) and the rows it
// wrote, each named by its key and by the tag that identifies one version of the row.
// Lines are flushed as they are written, so a journal survives a client that dies.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace soak {

enum class Outcome { Confirmed, Refused, Unknown };

// Insert: a row version `after` appears; Modify: `before` becomes `after`; Delete: the
// version `before` goes; DeleteInvoice: the invoice version `before` goes with its items
// and messages; Note: a fiscal note `after` (its number) was made for the invoice; Cancel:
// the invoice's note `before` was cancelled, which releases the invoice for a new note;
// Contingency: the NF-e contingency switched, on with the justification `after`, off when
// `after` is empty.
enum class EffectKind { Insert, Modify, Delete, DeleteInvoice, Note, Cancel, Contingency };

struct Effect {
    EffectKind kind;
    std::string table;  // INVOICE, ITEMINVOICE, DADOSADICINV
    std::string key;  // key columns joined by '/'
    std::string before, after;  // tags; empty where the kind has none
};

struct Entry {
    int client = 0;
    std::string kind;  // the operation, e.g. "create", "item_add", "list"
    Outcome outcome = Outcome::Confirmed;
    std::int64_t startUs = 0, endUs = 0;  // wall clock, microseconds since the epoch
    std::vector<Effect> effects;
    std::string message;  // the refusal or failure as the client was told it
};

class Journal {
public:
    explicit Journal(const std::string& path);  // raises std::runtime_error when it cannot be written
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;
    void write(const Entry& e);

private:
    std::FILE* file_;
};

// Every entry of a journal file; a line that does not read (a torn last line) is skipped
// and counted in `unreadable`.
std::vector<Entry> readJournal(const std::string& path, int& unreadable);

std::int64_t nowUs();
const char* outcomeName(Outcome o);

}  // namespace soak
