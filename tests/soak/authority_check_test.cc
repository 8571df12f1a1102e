// The soak's notes held against the stand-in's base: each way they can disagree is counted.
#include "tools/soak/authority_check.h"
#include "server/storage/database.h"
#include "server/storage/schema.h"
#include "tests/nfe_authority/authority_base.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

struct Note {
    const char* number;
    const char* state;  // nullptr: a note without NF-e
    const char* key;
    const char* protocol;
};

// Taxpayer, environment and series are fixed, so two records with the same `number` are one note
// number under two keys. The voiding record below repeats these values so that its range covers
// these notes.
standin::NoteRecord authorized(const std::string& key, std::int64_t number, const std::string& protocol) {
    standin::NoteRecord n;
    n.key = key;
    n.cnpj = "47352186000158";
    n.environment = "2";
    n.series = 1;
    n.number = number;
    n.protocol = protocol;
    return n;
}

// `number` serves as both note and invoice number, so note 4 belongs to invoice 4. A null state is
// stored as SQL NULL, whereas a missing key or protocol is stored as an empty string. `released`
// fills DTLIBERACAONF, which otherwise stays NULL.
void insertNote(server::Database& db, const Note& n, bool released = false) {
    auto st = db.prepare(
        "INSERT INTO NOTAFISCAL (CDFILIAL, CDSERIE, NRNOTAFISCAL, CDFILIALINV, NRINVOICE, NRCHAVENFE, "
        "IDSITUACAONFE, NRPROTOCOLONFE, DTLIBERACAONF) VALUES ('0001', '001', ?, '0001', ?, ?, ?, ?, ?)");
    st->bindText(1, n.number);
    st->bindText(2, n.number);
    st->bindText(3, n.key);
    if (n.state) st->bindText(4, n.state);
    else st->bindNull(4);
    st->bindText(5, n.protocol);
    if (released) st->bindText(6, "2027-01-03T10:00:00Z");
    else st->bindNull(6);
    st->step();
}

TEST(AuthorityCheck, CountsEveryDisagreementBetweenOurNotesAndTheStandinsBase) {
    const fs::path folder = fs::temp_directory_path() / ("soak_authority_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    auto db = server::openDatabase((folder / "store.db").string());
    // A new database file has no tables; the inserts below need the ones this creates.
    server::migrateSchema(*db);
    const Note notes[] = {
        {"1", "Autorizada", "K1", "P1"},  // agrees
        {"2", "Autorizada", "K2", "P2"},  // the stand-in gave another protocol
        {"3", "Cancelada", "K3", "P3"},  // unknown to the stand-in
        {"4", "Pendente", "K4", ""},  // still to send
        {"5", "Em processamento", "K5", ""},  // still to send
        {"6", "Rejeitada", "K6", ""},  // refused
        {"7", nullptr, "", ""},  // made before NF-e: not counted
    };
    for (const Note& n : notes) insertNote(*db, n);
    const std::string baseFile = (folder / "authority.jsonl").string();
    {
        standin::AuthorityBase base(baseFile);
        base.addNote(authorized("K1", 1, "P1"));
        base.countLot("K1");  // sent again after it was authorized
        base.addNote(authorized("K2", 2, "P9"));
        base.addNote(authorized("KX", 8, "P8"));  // not ours, and its number under two keys
        base.addNote(authorized("KY", 8, "P7"));
    }
    const soak::AuthorityFindings f = soak::checkAuthority(*db, baseFile);
    // Seven rows less the one whose state is NULL.
    EXPECT_EQ(f.notes, 6);
    // Notes 1, 2 and 3: a cancelled note counts as authorized too.
    EXPECT_EQ(f.authorized, 3);
    EXPECT_EQ(f.pending, 2);
    EXPECT_EQ(soak::pendingNotes(*db), 2);
    EXPECT_EQ(f.otherStates, 1);
    EXPECT_EQ(f.protocolMismatches, 1);
    EXPECT_EQ(f.missingAtAuthority, 1);
    // KX and KY, each counted as a key we do not hold.
    EXPECT_EQ(f.unknownAuthorizations, 2);
    // Counted per number, not per key: number 8 is one finding although it has two records.
    EXPECT_EQ(f.authorizedTwice, 1);
    EXPECT_EQ(f.lotsResent, 1);
    // Closes the database before its folder is removed.
    db.reset();
    fs::remove_all(folder);
}

// The time is fixed. In the calls below, type 110111 is a cancellation and 110110 a correction
// letter.
standin::EventRecord event(const char* type, int sequence, const std::string& protocol) {
    return {type, sequence, protocol, "2027-01-03T10:00:00-03:00"};
}

TEST(AuthorityCheck, CancellationsLettersAndVoidingsAgainstTheStandinsBase) {
    const fs::path folder = fs::temp_directory_path() / ("soak_events_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    auto db = server::openDatabase((folder / "store.db").string());
    server::migrateSchema(*db);
    // A cancelled note's row carries the protocol of the cancellation, C1, not the P1 of its
    // authorization; the check must not take that for a mismatch.
    insertNote(*db, {"1", "Cancelada", "K1", "C1"}, true);  // agrees
    insertNote(*db, {"2", "Cancelada", "K2", "C2"}, false);  // its invoice not released
    insertNote(*db, {"3", "Autorizada", "K3", "P3"});  // cancelled (twice) at the stand-in only
    insertNote(*db, {"4", "Autorizada", "K4", "P4"});  // letters 1, 2; ours names another protocol for 2
    insertNote(*db, {"5", "Autorizada", "K5", "P5"});  // letters 1, 3
    for (const auto& [sequence, protocol] : {std::pair{1, "L1"}, std::pair{2, "L9"}}) {
        auto st = db->prepare(
            "INSERT INTO EVENTONFE (CDFILIAL, CDSERIE, NRNOTAFISCAL, TPEVENTO, NRSEQEVENTO, DTHREVENTO,"
            " IDSITUACAOEVENTO, NRPROTOCOLO, DSXMLEVENTO) VALUES ('0001', '001', '4', '110110', ?,"
            " 'agora', 'Registrado', ?, '<evento/>')");
        st->bindInt64(1, sequence);
        st->bindText(2, protocol);
        st->step();
    }
    for (const auto& [first, last] : {std::pair{10, 11}, std::pair{20, 21}}) {
        auto st = db->prepare(
            "INSERT INTO INUTILIZACAONF (CDFILIAL, CDSERIE, NRINICIAL, NRFINAL, DTHRPEDIDO,"
            " DSJUSTIFICATIVA, IDSITUACAOINUT, DSXMLINUT) VALUES ('0001', '001', ?, ?, 'agora',"
            " 'Números saltados por falha', 'Inutilizada', '<inutNFe/>')");
        st->bindInt64(1, first);
        st->bindInt64(2, last);
        st->step();
    }
    const std::string baseFile = (folder / "authority.jsonl").string();
    {
        standin::AuthorityBase base(baseFile);
        for (const auto& [key, number] : {std::pair{"K1", 1}, std::pair{"K2", 2}, std::pair{"K3", 3},
                                          std::pair{"K4", 4}, std::pair{"K5", 5}, std::pair{"K6", 10}})
            base.addNote(authorized(key, number, std::string("P") + std::to_string(number)));
        base.addEvent("K1", event("110111", 1, "C1"), true);
        base.addEvent("K2", event("110111", 1, "C2"), true);
        base.addEvent("K3", event("110111", 1, "C3"), true);
        // Same type and sequence as the line before but another protocol, which makes it a second
        // cancellation.
        base.addEvent("K3", event("110111", 1, "C4"), true);
        base.addEvent("K4", event("110110", 1, "L1"), false);
        base.addEvent("K4", event("110110", 2, "L2"), false);
        base.addEvent("K5", event("110110", 1, "L3"), false);
        base.addEvent("K5", event("110110", 3, "L4"), false);
        standin::VoidingRecord v;
        v.cnpj = "47352186000158";
        v.environment = "2";
        v.year = 27;
        v.series = 1;
        v.first = 10;  // K6 holds number 10
        v.last = 11;
        v.protocol = "V1";
        base.addVoiding(v);
    }
    const soak::AuthorityFindings f = soak::checkAuthority(*db, baseFile);
    EXPECT_EQ(f.cancelled, 2);
    EXPECT_EQ(f.cancelledTwice, 1);
    EXPECT_EQ(f.cancellationMismatches, 2);  // K2 not released, K3 cancelled there only
    EXPECT_EQ(f.protocolMismatches, 0);
    EXPECT_EQ(f.correctionLetters, 4);
    // K5 goes from 1 to 3; K4's 1 and 2 leave no gap.
    EXPECT_EQ(f.letterSequenceGaps, 1);
    EXPECT_EQ(f.eventsMissingAtAuthority, 1);
    EXPECT_EQ(f.voidedNumbers, 2);
    EXPECT_EQ(f.voidedNumbersUsed, 1);
    // Counted per range: 20 to 21 is one finding, not two.
    EXPECT_EQ(f.voidingsMissingAtAuthority, 1);
    db.reset();
    fs::remove_all(folder);
}

}  // namespace
