// The stand-in's own base of what it received and decided: authorized notes,
// their events, voided ranges and lot receipts. Every change is appended at
// once to a file of JSON lines, so a restarted stand-in (on the same file)
// knows everything it answered; `dumpJson` gives the whole base for a test or a
// person to read.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace standin {

struct EventRecord {
    std::string type;  // tpEvento
    int sequence = 0;
    std::string protocol, registered;  // nProt, dhRegEvento
    // The signed evento as received and the retEvento answered, for the procEventoNFe a
    // consultation lists (empty in a base written before they were kept).
    std::string eventXml, answerXml;
};

struct NoteRecord {
    std::string key, cnpj, environment;  // chNFe, emit/CNPJ, tpAmb
    int model = 55, series = 0;
    std::int64_t number = 0;
    std::string protocol, received,
        digest;  // nProt, dhRecbto, digVal of the authorization
    std::int64_t receivedAt = 0;  // the same time, seconds since the epoch
    bool cancelled = false;
    int lotsCarried = 0;  // how many lots carried this key (the first and every duplicate)
    std::vector<EventRecord> events;
};

struct VoidingRecord {
    std::string cnpj, environment;
    int year = 0, model = 55, series = 0;
    std::int64_t first = 0, last = 0;
    std::string protocol, received;
};

// What one note of a lot came to, as its protNFe says.
struct NoteOutcome {
    std::string key, status, reason, protocol, received, digest;
};

// What a lot sent for asynchronous processing came to, kept for its receipt's
// queries.
struct ReceiptRecord {
    std::string receipt, environment, stateCode;
    std::vector<NoteOutcome> notes;
    int pendingPolls = 0;  // queries still answered 105 (counted again after a restart)
};

class AuthorityBase {
public:
    // Reads `file` when it exists (a last line cut short is ignored); appends to
    // it.
    explicit AuthorityBase(std::string file);

    const NoteRecord* noteByKey(const std::string& key) const;
    // The note of the same issuer, model, series and number in the environment.
    const NoteRecord* noteByNumber(const std::string& cnpj, int model, int series, std::int64_t number,
                                   const std::string& environment) const;
    const VoidingRecord* voidingOf(const std::string& cnpj, int model, int series, std::int64_t number,
                                   const std::string& environment) const;
    ReceiptRecord* receipt(const std::string& nRec);

    void addNote(const NoteRecord& note);
    void countLot(const std::string& key);  // a duplicate lot carried the key again
    void addEvent(const std::string& key, const EventRecord& event, bool cancels);
    void addVoiding(const VoidingRecord& voiding);
    void addReceipt(const ReceiptRecord& receipt);  // with its notes

    // A new 15-digit number (protocols and receipts share one sequence).
    std::string nextNumber(const std::string& stateCode, char kind);

    std::string dumpJson() const;
    const std::map<std::string, NoteRecord>& notes() const { return notes_; }  // by key
    const std::vector<VoidingRecord>& voidings() const { return voidings_; }

private:
    void append(const std::map<std::string, std::string>& record);
    void apply(const std::map<std::string, std::string>& record);

    std::string file_;
    std::map<std::string, NoteRecord> notes_;  // by key
    std::vector<VoidingRecord> voidings_;
    std::map<std::string, ReceiptRecord> receipts_;
    std::int64_t sequence_ = 0;
};

}  // namespace standin
