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

TEST(AuthorityCheck, CountsEveryDisagreementBetweenOurNotesAndTheStandinsBase) {
    const fs::path folder = fs::temp_directory_path() / ("soak_authority_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    auto db = server::openDatabase((folder / "store.db").string());
    server::migrateSchema(*db);
    const Note notes[] = {
        {"1", "Autorizada", "K1", "P1"},      // agrees
        {"2", "Autorizada", "K2", "P2"},      // the stand-in gave another protocol
        {"3", "Cancelada", "K3", "P3"},       // unknown to the stand-in
        {"4", "Pendente", "K4", ""},          // still to send
        {"5", "Em processamento", "K5", ""},  // still to send
        {"6", "Rejeitada", "K6", ""},         // refused
        {"7", nullptr, "", ""},               // made before NF-e: not counted
    };
    for (const Note& n : notes) {
        auto st = db->prepare(
            "INSERT INTO NOTAFISCAL (CDFILIAL, CDSERIE, NRNOTAFISCAL, CDFILIALINV, NRINVOICE, NRCHAVENFE, "
            "IDSITUACAONFE, NRPROTOCOLONFE) VALUES ('0001', '001', ?, '0001', ?, ?, ?, ?)");
        st->bindText(1, n.number);
        st->bindText(2, n.number);
        st->bindText(3, n.key);
        if (n.state) st->bindText(4, n.state);
        else st->bindNull(4);
        st->bindText(5, n.protocol);
        st->step();
    }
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
    EXPECT_EQ(f.notes, 6);
    EXPECT_EQ(f.authorized, 3);
    EXPECT_EQ(f.pending, 2);
    EXPECT_EQ(soak::pendingNotes(*db), 2);
    EXPECT_EQ(f.otherStates, 1);
    EXPECT_EQ(f.protocolMismatches, 1);
    EXPECT_EQ(f.missingAtAuthority, 1);
    EXPECT_EQ(f.unknownAuthorizations, 2);
    EXPECT_EQ(f.authorizedTwice, 1);
    EXPECT_EQ(f.lotsResent, 1);
    db.reset();
    fs::remove_all(folder);
}

}  // namespace
