/*
 * Turns operations into tab-separated lines and back. Journal::write() builds a line of seven
 * fields, the sixth holding the effects, and flushes it; readJournal() splits it in the same order
 * and rebuilds the Entry. Both depend on the same separators and letter codes, so a change to one
 * side needs the same change on the other.
 */
#include "tools/soak/journal.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace soak {
namespace {

// The position of a letter is the value of its EffectKind: write() indexes by the kind and
// effectOf() casts the position back, so 'D' at 2 is Delete. Both lists must keep the same order.
constexpr char kKinds[] = {'I', 'M', 'D', 'X', 'N', 'C', 'K'};

// Fields are tab separated and effects ';' separated: neither may appear inside them.
std::string flat(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r' || c == ';' || c == '|') c = ' ';
    return text;
}

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, sep)) out.push_back(part);
    // getline yields no part after a final separator. Without this an entry with an empty message,
    // whose line ends in a tab, would read as six fields instead of seven.
    if (!text.empty() && text.back() == sep) out.emplace_back();
    return out;
}

Outcome outcomeOf(const std::string& s) {
    if (s == "C") return Outcome::Confirmed;
    if (s == "R") return Outcome::Refused;
    if (s == "U") return Outcome::Unknown;
    throw std::runtime_error("outcome");
}

Effect effectOf(const std::string& text) {
    const auto f = split(text, '|');
    if (f.size() != 5 || f[0].size() != 1) throw std::runtime_error("effect");
    for (std::size_t k = 0; k < sizeof kKinds; ++k)
        if (f[0][0] == kKinds[k]) return {static_cast<EffectKind>(k), f[1], f[2], f[3], f[4]};
    throw std::runtime_error("effect kind");
}

}  // namespace

// The system clock has one epoch for all processes, so times from different journals can be
// compared.
std::int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

const char* outcomeName(Outcome o) {
    return o == Outcome::Confirmed ? "confirmed" : o == Outcome::Refused ? "refused" : "unknown";
}

// Mode "w" empties a file that already exists at this path.
Journal::Journal(const std::string& path) : file_(std::fopen(path.c_str(), "w")) {
    if (!file_) throw std::runtime_error("não foi possível criar o diário " + path);
}

Journal::~Journal() { std::fclose(file_); }

void Journal::write(const Entry& e) {
    std::string line = std::to_string(e.client) + '\t' + flat(e.kind) + '\t' +
                       (e.outcome == Outcome::Confirmed ? "C"
                        : e.outcome == Outcome::Refused ? "R"
                                                        : "U") +
                       '\t' + std::to_string(e.startUs) + '\t' + std::to_string(e.endUs) + '\t';
    for (std::size_t i = 0; i < e.effects.size(); ++i) {
        const Effect& x = e.effects[i];
        if (i) line += ';';
        line += kKinds[static_cast<int>(x.kind)];
        for (const std::string* part : {&x.table, &x.key, &x.before, &x.after}) line += '|' + flat(*part);
    }
    line += '\t' + flat(e.message) + '\n';
    std::fputs(line.c_str(), file_);
    std::fflush(file_);
}

std::vector<Entry> readJournal(const std::string& path, int& unreadable) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("não foi possível ler o diário " + path);
    std::vector<Entry> out;
    for (std::string line; std::getline(in, line);) {
        try {
            const auto f = split(line, '\t');
            if (f.size() != 7) throw std::runtime_error("fields");
            Entry e;
            e.client = std::stoi(f[0]);
            e.kind = f[1];
            e.outcome = outcomeOf(f[2]);
            e.startUs = std::stoll(f[3]);
            e.endUs = std::stoll(f[4]);
            if (!f[5].empty())
                for (const std::string& x : split(f[5], ';')) e.effects.push_back(effectOf(x));
            e.message = f[6];
            // Reached only when each field has parsed; a throw before it drops the whole entry,
            // with no half-read effects kept.
            out.push_back(std::move(e));
        } catch (const std::exception&) {
            ++unreadable;
        }
    }
    return out;
}

}  // namespace soak
