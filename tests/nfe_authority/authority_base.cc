/*
 * Keeps a small database in memory and rebuilds it at start by replaying a file of flat records.
 * The constructor hands the lines it can read to apply; the add methods and countLot build records
 * of the same form and pass them to append, which applies them and then writes them as lines. As
 * both ways go through apply, a record has the same effect live and on replay, so the field names
 * written here must match those apply reads. Numbering goes on from the highest sequence found in
 * the records.
 */
#include "tests/nfe_authority/authority_base.h"

#include "tests/nfe_authority/flat_json.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <stdexcept>

namespace standin {
namespace {

// A missing or empty field counts as 0, while text without a leading number makes std::stoll
// throw.
std::int64_t number(const FlatRecord& r, const char* name) {
    const auto it = r.find(name);
    return it == r.end() || it->second.empty() ? 0 : std::stoll(it->second);
}

std::string field(const FlatRecord& r, const char* name) {
    const auto it = r.find(name);
    return it == r.end() ? std::string() : it->second;
}

// Undoes nextNumber: the first five characters are kind, state and year, the other ten the
// counter. "135250000000042" gives 42; text of another length gives 0, which leaves the running
// maximum as it is.
std::int64_t sequenceOf(const std::string& fifteenDigits) {
    return fifteenDigits.size() == 15 ? std::stoll(fifteenDigits.substr(5)) : 0;
}

}  // namespace

AuthorityBase::AuthorityBase(std::string file) : file_(std::move(file)) {
    std::ifstream in(file_);
    std::string line;
    // Replay runs in file order, which matters because an event or lot line takes effect only if
    // its note's line came before it. Lines that do not parse are skipped.
    while (std::getline(in, line))
        if (auto record = readFlatJson(line)) apply(*record);
}

void AuthorityBase::apply(const FlatRecord& r) {
    const std::string kind = field(r, "tipo");
    if (kind == "nfe") {
        NoteRecord n;
        n.key = field(r, "chNFe");
        n.cnpj = field(r, "CNPJ");
        n.environment = field(r, "tpAmb");
        n.model = static_cast<int>(number(r, "mod"));
        n.series = static_cast<int>(number(r, "serie"));
        n.number = number(r, "nNF");
        n.protocol = field(r, "nProt");
        n.received = field(r, "dhRecbto");
        n.receivedAt = number(r, "instante");
        n.digest = field(r, "digVal");
        n.lotsCarried = 1;
        notes_[n.key] = n;
        // Taking the maximum keeps the counter from going back when a record carries a lower
        // number than one seen before.
        sequence_ = std::max(sequence_, sequenceOf(n.protocol));
    } else if (kind == "lote") {
        // A lot for a key not in the base is ignored; no note is created for it.
        if (auto it = notes_.find(field(r, "chNFe")); it != notes_.end()) ++it->second.lotsCarried;
    } else if (kind == "evento") {
        auto it = notes_.find(field(r, "chNFe"));
        // Without its note an event has nowhere to be kept, so it is dropped and its protocol does
        // not move the counter.
        if (it == notes_.end()) return;
        EventRecord e{field(r, "tpEvento"), static_cast<int>(number(r, "nSeqEvento")),
                      field(r, "nProt"),    field(r, "dhRegEvento"),
                      field(r, "evento"),   field(r, "retEvento")};
        it->second.events.push_back(e);
        if (field(r, "cancela") == "1") it->second.cancelled = true;
        sequence_ = std::max(sequence_, sequenceOf(e.protocol));
    } else if (kind == "inutilizacao") {
        VoidingRecord v{field(r, "CNPJ"),
                        field(r, "tpAmb"),
                        static_cast<int>(number(r, "ano")),
                        static_cast<int>(number(r, "mod")),
                        static_cast<int>(number(r, "serie")),
                        number(r, "nNFIni"),
                        number(r, "nNFFin"),
                        field(r, "nProt"),
                        field(r, "dhRecbto")};
        voidings_.push_back(v);
        sequence_ = std::max(sequence_, sequenceOf(v.protocol));
    } else if (kind == "recibo") {
        // A line holds one note, so operator[] makes the receipt on its first line and finds it
        // again on the next. The receipt's own fields are set again and the outcome goes to the
        // end of the list: a lot of three notes gives three lines and one receipt.
        ReceiptRecord& x = receipts_[field(r, "nRec")];
        x.receipt = field(r, "nRec");
        x.environment = field(r, "tpAmb");
        x.stateCode = field(r, "cUF");
        x.pendingPolls = static_cast<int>(number(r, "consultasPendentes"));
        x.notes.push_back({field(r, "chNFe"), field(r, "cStat"), field(r, "xMotivo"), field(r, "nProt"),
                           field(r, "dhRecbto"), field(r, "digVal")});
        sequence_ = std::max(sequence_, sequenceOf(x.receipt));
    }
}

void AuthorityBase::append(const FlatRecord& record) {
    apply(record);
    const std::string line = writeFlatJson(record) + "\n";
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("não foi possível gravar " + file_);
    const ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
    // A failed write returns -1 and a short one less than the line's size, so one comparison
    // catches both.
    if (written != static_cast<ssize_t>(line.size())) throw std::runtime_error("gravação incompleta em " + file_);
}

// The pointer refers to the note inside the map. Adding other notes does not move it, so it stays
// usable across later calls and shows their changes.
const NoteRecord* AuthorityBase::noteByKey(const std::string& key) const {
    const auto it = notes_.find(key);
    return it == notes_.end() ? nullptr : &it->second;
}

const NoteRecord* AuthorityBase::noteByNumber(const std::string& cnpj, int model, int series, std::int64_t number,
                                              const std::string& environment) const {
    // Notes are indexed by key only, so this walks through them in key order and gives the first
    // match.
    for (const auto& [key, n] : notes_)
        if (n.cnpj == cnpj && n.model == model && n.series == series && n.number == number && n.environment == environment)
            return &n;
    return nullptr;
}

const VoidingRecord* AuthorityBase::voidingOf(const std::string& cnpj, int model, int series, std::int64_t number,
                                              const std::string& environment) const {
    // Both ends of a range count as voided: 10 to 12 covers 10, 11 and 12. The year is not
    // compared. The pointer goes into a vector, so a later addVoiding may invalidate it.
    for (const VoidingRecord& v : voidings_)
        if (v.cnpj == cnpj && v.model == model && v.series == series && v.environment == environment &&
            number >= v.first && number <= v.last)
            return &v;
    return nullptr;
}

ReceiptRecord* AuthorityBase::receipt(const std::string& nRec) {
    const auto it = receipts_.find(nRec);
    return it == receipts_.end() ? nullptr : &it->second;
}

void AuthorityBase::addNote(const NoteRecord& n) {
    append({{"tipo", "nfe"},
            {"chNFe", n.key},
            {"CNPJ", n.cnpj},
            {"tpAmb", n.environment},
            {"mod", std::to_string(n.model)},
            {"serie", std::to_string(n.series)},
            {"nNF", std::to_string(n.number)},
            {"nProt", n.protocol},
            {"dhRecbto", n.received},
            {"instante", std::to_string(n.receivedAt)},
            {"digVal", n.digest}});
}

void AuthorityBase::countLot(const std::string& key) { append({{"tipo", "lote"}, {"chNFe", key}}); }

// The "cancela" field alone makes apply mark the note as cancelled; the event's type plays no part
// there.
void AuthorityBase::addEvent(const std::string& key, const EventRecord& e, bool cancels) {
    append({{"tipo", "evento"},
            {"chNFe", key},
            {"tpEvento", e.type},
            {"nSeqEvento", std::to_string(e.sequence)},
            {"nProt", e.protocol},
            {"dhRegEvento", e.registered},
            {"evento", e.eventXml},
            {"retEvento", e.answerXml},
            {"cancela", cancels ? "1" : "0"}});
}

void AuthorityBase::addVoiding(const VoidingRecord& v) {
    append({{"tipo", "inutilizacao"},
            {"CNPJ", v.cnpj},
            {"tpAmb", v.environment},
            {"ano", std::to_string(v.year)},
            {"mod", std::to_string(v.model)},
            {"serie", std::to_string(v.series)},
            {"nNFIni", std::to_string(v.first)},
            {"nNFFin", std::to_string(v.last)},
            {"nProt", v.protocol},
            {"dhRecbto", v.received}});
}

void AuthorityBase::addReceipt(const ReceiptRecord& x) {
    // One line per note, repeating the receipt's own fields, since a flat record can't hold a
    // list. A receipt without notes writes nothing and is not kept.
    for (const NoteOutcome& n : x.notes)
        append({{"tipo", "recibo"},
                {"nRec", x.receipt},
                {"tpAmb", x.environment},
                {"cUF", x.stateCode},
                {"chNFe", n.key},
                {"cStat", n.status},
                {"xMotivo", n.reason},
                {"nProt", n.protocol},
                {"dhRecbto", n.received},
                {"digVal", n.digest},
                {"consultasPendentes", std::to_string(x.pendingPolls)}});
}

std::string AuthorityBase::nextNumber(const std::string& stateCode, char kind) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[40];
    // One character of kind, two of state, two of year and ten of counter make 15. Kind '1', state
    // "35", year 2025 and counter 42 give "135250000000042". The counter moves before use, so the
    // first number of an empty base ends in 1.
    std::snprintf(text, sizeof text, "%c%2.2s%02d%010lld", kind, stateCode.c_str(), utc.tm_year % 100,
                  static_cast<long long>(++sequence_));
    return text;
}

// Receipts and the events' XML are left out of the dump.
std::string AuthorityBase::dumpJson() const {
    std::string out = "{\n  \"notas\": [";
    bool first = true;
    for (const auto& [key, n] : notes_) {
        out += first ? "\n" : ",\n";
        first = false;
        out += "    {\"chNFe\": " + jsonString(n.key) + ", \"CNPJ\": " + jsonString(n.cnpj) +
               ", \"tpAmb\": " + jsonString(n.environment) + ", \"mod\": " + std::to_string(n.model) +
               ", \"serie\": " + std::to_string(n.series) + ", \"nNF\": " + std::to_string(n.number) +
               ", \"nProt\": " + jsonString(n.protocol) + ", \"dhRecbto\": " + jsonString(n.received) +
               ", \"situacao\": " + jsonString(n.cancelled ? "cancelada" : "autorizada") +
               ", \"lotes\": " + std::to_string(n.lotsCarried) + ", \"eventos\": [";
        for (std::size_t i = 0; i < n.events.size(); ++i) {
            const EventRecord& e = n.events[i];
            out += (i ? ", " : "") + std::string("{\"tpEvento\": ") + jsonString(e.type) +
                   ", \"nSeqEvento\": " + std::to_string(e.sequence) + ", \"nProt\": " + jsonString(e.protocol) +
                   ", \"dhRegEvento\": " + jsonString(e.registered) + "}";
        }
        out += "]}";
    }
    // If first is still true, no note was written and the list closes on the same line, as "[]".
    out += first ? "],\n  \"inutilizacoes\": [" : "\n  ],\n  \"inutilizacoes\": [";
    first = true;
    for (const VoidingRecord& v : voidings_) {
        out += first ? "\n" : ",\n";
        first = false;
        out += "    {\"CNPJ\": " + jsonString(v.cnpj) + ", \"tpAmb\": " + jsonString(v.environment) +
               ", \"ano\": " + std::to_string(v.year) + ", \"mod\": " + std::to_string(v.model) +
               ", \"serie\": " + std::to_string(v.series) + ", \"nNFIni\": " + std::to_string(v.first) +
               ", \"nNFFin\": " + std::to_string(v.last) + ", \"nProt\": " + jsonString(v.protocol) + "}";
    }
    out += first ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

}  // namespace standin
