#include "tools/soak/emission_check.h"

#include "server/nfe/send_checks.h"

#include <algorithm>

namespace soak {
namespace {

// The contingency one switch leaves: on with its justification, or off (empty).
struct Switch {
    std::int64_t startUs, endUs;
    Outcome outcome;
    std::string justification;
};

std::vector<Switch> switchesOf(const std::vector<Entry>& entries) {
    std::vector<Switch> out;
    for (const Entry& e : entries)
        for (const Effect& x : e.effects)
            if (x.kind == EffectKind::Contingency && e.outcome != Outcome::Refused)
                out.push_back({e.startUs, e.endUs, e.outcome, x.after});
    std::sort(out.begin(), out.end(), [](const Switch& a, const Switch& b) { return a.startUs < b.startUs; });
    return out;
}

// The justifications ("" off) that may have been in force in [fromUs, toUs): the last switch
// confirmed before it, and any left unknown since or whose call overlaps it.
std::vector<std::string> possibleAt(const std::vector<Switch>& switches, std::int64_t fromUs, std::int64_t toUs) {
    std::vector<std::string> possible{""};  // the soak starts with it off
    for (const Switch& s : switches) {
        if (s.startUs >= toUs) break;
        if (s.endUs < fromUs && s.outcome == Outcome::Confirmed) possible = {s.justification};
        else possible.push_back(s.justification);
    }
    return possible;
}

std::string between(const std::string& text, const std::string& open, const std::string& close) {
    const std::size_t a = text.find(open);
    if (a == std::string::npos) return {};
    const std::size_t b = text.find(close, a + open.size());
    return b == std::string::npos ? std::string() : text.substr(a + open.size(), b - a - open.size());
}

}  // namespace

EmissionFindings checkEmission(server::Database& db, const std::vector<Entry>& entries) {
    EmissionFindings f;
    const std::vector<Switch> switches = switchesOf(entries);
    for (const Switch& s : switches) f.switches += s.outcome == Outcome::Confirmed;
    auto st = db.prepare("SELECT NRCHAVENFE, DSXMLNFE FROM NOTAFISCAL WHERE IDSITUACAONFE IS NOT NULL");
    while (st->step()) {
        const std::string key(st->columnText(0)), xml(st->columnText(1));
        // The access key's 35th digit is its tpEmis.
        const bool contingency = key.size() == 44 && key[34] != '1';
        f.contingencyNotes += contingency;
        const std::string justification = contingency ? between(xml, "<xJust>", "</xJust>") : std::string();
        const std::time_t issued = server::nfe::issueMoment(between(xml, "<dhEmi>", "</dhEmi>"));
        // dhEmi keeps whole seconds: a second either side for the moment the switch was read.
        const std::int64_t fromUs = (static_cast<std::int64_t>(issued) - 1) * 1000000;
        const std::int64_t toUs = (static_cast<std::int64_t>(issued) + 2) * 1000000;
        const std::vector<std::string> possible = possibleAt(switches, fromUs, toUs);
        f.judged += possible.size() == 1;
        if (std::find(possible.begin(), possible.end(), justification) != possible.end()) continue;
        ++f.mismatches;
        if (f.examples.size() < 5)
            f.examples.push_back("NF-e " + key + " feita em " + between(xml, "<dhEmi>", "</dhEmi>") +
                                 (contingency ? " em contingência (\"" + justification + "\")" : " fora de contingência") +
                                 ", diferente da contingência em vigor quando foi feita");
    }
    return f;
}

}  // namespace soak
