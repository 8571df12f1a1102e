// The soak's contingency switches held against each note's emission: a note must carry the
// switch in force when it was made, or, made during a switch's call or after one of unknown
// outcome, either side of it.
#include "tools/soak/emission_check.h"
#include "server/nfe/send_checks.h"
#include "server/storage/database.h"
#include "server/storage/schema.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

struct Made {
    const char* time;  // dhEmi, Brasília
    char tpEmis;
    const char* justification;  // xJust, "" when not in contingency
    bool fits;
};

std::int64_t us(const char* dhEmi, int ms = 0) {
    return static_cast<std::int64_t>(server::nfe::issueMoment(dhEmi)) * 1000000 + ms * 1000;
}

soak::Entry switched(const char* at, int callMs, soak::Outcome outcome, const std::string& justification) {
    soak::Entry e;
    e.client = 1;
    e.kind = "contingency";
    e.outcome = outcome;
    e.startUs = us(at);
    e.endUs = us(at, callMs);
    e.effects = {{soak::EffectKind::Contingency, "CONTINGENCIANF", "", "", justification}};
    return e;
}

TEST(EmissionCheck, EachNoteAgainstTheSwitchInForceWhenItWasMade) {
    const fs::path folder = fs::temp_directory_path() / ("soak_emission_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    auto db = server::openDatabase((folder / "store.db").string());
    server::migrateSchema(*db);
    const std::vector<soak::Entry> entries{
        switched("2027-01-03T08:00:10-03:00", 200, soak::Outcome::Confirmed, "Autorizador fora do ar J1"),
        switched("2027-01-03T08:00:20-03:00", 200, soak::Outcome::Refused, ""),  // changed nothing
        switched("2027-01-03T08:00:30-03:00", 200, soak::Outcome::Confirmed, ""),
        switched("2027-01-03T08:00:40-03:00", 200, soak::Outcome::Unknown, "Autorizador fora do ar J2"),
    };
    const Made notes[] = {
        {"2027-01-03T08:00:05-03:00", '1', "", true},  // before any switch
        {"2027-01-03T08:00:05-03:00", '6', "Autorizador fora do ar J1", false},
        {"2027-01-03T08:00:15-03:00", '6', "Autorizador fora do ar J1", true},
        {"2027-01-03T08:00:15-03:00", '1', "", false},  // made in contingency without it
        {"2027-01-03T08:00:25-03:00", '6', "Autorizador fora do ar J2", false},  // another switch's
        {"2027-01-03T08:00:25-03:00", '6', "Autorizador fora do ar J1", true},  // the refusal changed nothing
        {"2027-01-03T08:00:30-03:00", '6', "Autorizador fora do ar J1", true},  // during the switch's call
        {"2027-01-03T08:00:35-03:00", '6', "Autorizador fora do ar J1", false},
        {"2027-01-03T08:00:45-03:00", '1', "", true},  // after a switch of unknown outcome: either
        {"2027-01-03T08:00:45-03:00", '7', "Autorizador fora do ar J2", true},
    };
    int number = 0, mismatches = 0, contingencyNotes = 0;
    for (const Made& n : notes) {
        const std::string key = std::string(34, '3') + n.tpEmis + std::string(9, '0');
        std::string xml = std::string("<NFe><ide><dhEmi>") + n.time + "</dhEmi>";
        if (*n.justification) xml += std::string("<xJust>") + n.justification + "</xJust>";
        xml += "</ide></NFe>";
        auto st = db->prepare(
            "INSERT INTO NOTAFISCAL (CDFILIAL, CDSERIE, NRNOTAFISCAL, CDFILIALINV, NRINVOICE, NRCHAVENFE, "
            "IDSITUACAONFE, DSXMLNFE) VALUES ('0001', '001', ?, '0001', ?, ?, 'Autorizada', ?)");
        const std::string text = std::to_string(++number);
        st->bindText(1, text);
        st->bindText(2, text);
        st->bindText(3, key);
        st->bindText(4, xml);
        st->step();
        mismatches += !n.fits;
        contingencyNotes += n.tpEmis != '1';
    }
    const soak::EmissionFindings f = soak::checkEmission(*db, entries);
    EXPECT_EQ(f.switches, 2);
    EXPECT_EQ(f.contingencyNotes, contingencyNotes);
    EXPECT_EQ(f.mismatches, mismatches);
    EXPECT_EQ(f.judged, 7);  // all but the one during a call and the two after the unknown one
    EXPECT_FALSE(f.examples.empty());
    db.reset();
    fs::remove_all(folder);
}

}  // namespace
