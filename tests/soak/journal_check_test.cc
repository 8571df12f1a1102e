// The soak's journal check: each belief a client can hold, against each stored outcome.
#include "tools/soak/journal_check.h"
#include "tools/soak/portuguese_text.h"
#include "tools/soak/tags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace {

using soak::EffectKind;
using soak::Entry;
using soak::Outcome;

// Feeds hand-built journals and stored rows to soak::checkJournals and compares its fault
// counters; no server or database takes part. A journal entry says what a client tried and how it
// believes that ended, and the tag in each effect ties it to the row version it should have left.
// The first test runs a table of such cases. The others cover the tally of operations, the journal
// file's round trip, the tags hidden in texts and amounts, and the test for Portuguese messages.
const std::string kRefusal = "A Invoice 0001/0000000042 foi alterada por outro usuário. Nada foi gravado.";

// Client and kind are fixed. An entry that is not confirmed gets the Portuguese refusal text, so
// it does not trip the language counter by accident. Entries with the default times share one
// interval, 10 to 20; a case that depends on order passes its own.
Entry entry(Outcome o, std::vector<soak::Effect> effects, std::int64_t start = 10, std::int64_t end = 20) {
    return Entry{1, "op", o, start, end, std::move(effects), o == Outcome::Confirmed ? "" : kRefusal};
}
// An insert has no earlier version, so `before` is empty and the tag is the version it leaves.
soak::Effect insert(const std::string& table, const std::string& key, const std::string& tag) {
    return {EffectKind::Insert, table, key, "", tag};
}
// `before` is the version the client read and `after` the one it wrote; two changes with the same
// `before` are how a lost update shows.
soak::Effect modify(const std::string& key, const std::string& before, const std::string& after) {
    return {EffectKind::Modify, "INVOICE", key, before, after};
}

struct Case {
    const char* name;
    std::vector<Entry> journal;
    // In order: row tags by table and key, the current note of each invoice, and the released
    // notes of each invoice. Parts a case leaves out are empty.
    soak::StoredRows stored;
    // Pointers to members, so a case names the counters it expects and the loop below can read
    // them from any findings.
    std::vector<int soak::JournalFindings::*> faults;  // each found once; empty: nothing is wrong
};

// Time decides some cases. An item written at 10 to 20 is rightly gone when its invoice was
// deleted at 30 to 40; with the two intervals swapped, the deletion cannot explain the missing
// item and it counts in lostRows.
TEST(JournalCheck, EachBeliefAgainstWhatIsStored) {
    const std::string inv = "0001/0000000042", item = "0001/0000000042/1";
    using F = soak::JournalFindings;
    // An example: `a` is inserted, then changed to `b` and, from `a` again, to `c`; `c` is stored.
    // Both changes were confirmed from one version, so lostUpdates is 1, while lostRows stays 0
    // for the overwritten `b`. One mistake may also raise two counters: notes 5 and 6 are both
    // confirmed for one invoice and 5 is stored, so the second note is a duplicate and the missing
    // 6 a lost row.
    const Case cases[] = {
        {"confirmed insert stored",
         {entry(Outcome::Confirmed, {insert("INVOICE", inv, "a")})},
         {{{"INVOICE", {{inv, "a"}}}}, {}},
         {}},
        {"confirmed insert missing", {entry(Outcome::Confirmed, {insert("INVOICE", inv, "a")})}, {}, {&F::lostRows}},
        {"refused insert stored",
         {entry(Outcome::Refused, {insert("INVOICE", inv, "a")})},
         {{{"INVOICE", {{inv, "a"}}}}, {}},
         {&F::storedBelievedRefused}},
        {"unknown insert either way", {entry(Outcome::Unknown, {insert("INVOICE", inv, "a")})}, {}, {}},
        {"confirmed change not applied",
         {entry(Outcome::Confirmed, {insert("INVOICE", inv, "a")}), entry(Outcome::Confirmed, {modify(inv, "a", "b")})},
         {{{"INVOICE", {{inv, "a"}}}}, {}},
         {&F::lostRows}},
        {"two confirmed changes of one version",
         {entry(Outcome::Confirmed, {insert("INVOICE", inv, "a")}), entry(Outcome::Confirmed, {modify(inv, "a", "b")}),
          entry(Outcome::Confirmed, {modify(inv, "a", "c")})},
         {{{"INVOICE", {{inv, "c"}}}}, {}},
         {&F::lostUpdates}},
        {"refused delete applied",
         {entry(Outcome::Confirmed, {insert("INVOICE", inv, "a")}),
          entry(Outcome::Refused, {{EffectKind::DeleteInvoice, "INVOICE", inv, "a", ""}})},
         {},
         {&F::refusedButApplied}},
        {"one version under two keys",
         {entry(Outcome::Confirmed, {insert("INVOICE", inv, "a")})},
         {{{"INVOICE", {{inv, "a"}, {"0001/0000000043", "a"}}}}, {}},
         {&F::duplicatedRows}},
        {"version nobody wrote", {}, {{{"INVOICE", {{inv, "zzz"}}}}, {}}, {&F::unexplainedRows}},
        {"items gone with their invoice deleted later",
         {entry(Outcome::Confirmed, {insert("ITEMINVOICE", item, "7")}, 10, 20),
          entry(Outcome::Confirmed, {{EffectKind::DeleteInvoice, "INVOICE", inv, "a", ""}}, 30, 40)},
         {},
         {}},
        {"items gone, invoice deleted before they were written",
         {entry(Outcome::Confirmed, {{EffectKind::DeleteInvoice, "INVOICE", inv, "a", ""}}, 10, 20),
          entry(Outcome::Confirmed, {insert("ITEMINVOICE", item, "7")}, 30, 40)},
         {},
         {&F::lostRows}},
        {"stored invoice emptied of confirmed items",
         {entry(Outcome::Confirmed, {insert("INVOICE", inv, "a"), insert("ITEMINVOICE", item, "7")})},
         {{{"INVOICE", {{inv, "a"}}}}, {}},
         {&F::lostRows, &F::emptiedInvoices}},
        {"confirmed note not stored",
         {entry(Outcome::Confirmed, {{EffectKind::Note, "INVOICE", inv, "", "0000000005"}})},
         {},
         {&F::lostRows}},
        {"note stored, every generation refused",
         {entry(Outcome::Refused, {{EffectKind::Note, "INVOICE", inv, "", ""}}),
          entry(Outcome::Refused, {{EffectKind::Note, "INVOICE", inv, "", ""}})},
         {{}, {{inv, "0000000005"}}},
         {&F::storedBelievedRefused}},
        {"two confirmed notes of one invoice",
         {entry(Outcome::Confirmed, {{EffectKind::Note, "INVOICE", inv, "", "0000000005"}}),
          entry(Outcome::Confirmed, {{EffectKind::Note, "INVOICE", inv, "", "0000000006"}})},
         {{}, {{inv, "0000000005"}}},
         {&F::duplicatedRows, &F::lostRows}},
        {"cancelled and noted again",
         {entry(Outcome::Confirmed, {{EffectKind::Note, "INVOICE", inv, "", "0000000005"}}),
          entry(Outcome::Confirmed, {{EffectKind::Cancel, "INVOICE", inv, "0000000005", ""}}),
          entry(Outcome::Confirmed, {{EffectKind::Note, "INVOICE", inv, "", "0000000006"}})},
         {{}, {{inv, "0000000006"}}, {{inv, {"0000000005"}}}},
         {}},
        {"cancellation of unknown outcome, not applied",
         {entry(Outcome::Confirmed, {{EffectKind::Note, "INVOICE", inv, "", "0000000005"}}),
          entry(Outcome::Unknown, {{EffectKind::Cancel, "INVOICE", inv, "0000000005", ""}})},
         {{}, {{inv, "0000000005"}}},
         {}},
        {"confirmed cancellation not applied",
         {entry(Outcome::Confirmed, {{EffectKind::Note, "INVOICE", inv, "", "0000000005"}}),
          entry(Outcome::Confirmed, {{EffectKind::Cancel, "INVOICE", inv, "0000000005", ""}})},
         {{}, {{inv, "0000000005"}}},
         {&F::lostRows}},
        {"note released, every cancellation refused",
         {entry(Outcome::Confirmed, {{EffectKind::Note, "INVOICE", inv, "", "0000000005"}}),
          entry(Outcome::Refused, {{EffectKind::Cancel, "INVOICE", inv, "0000000005", ""}})},
         {{}, {}, {{inv, {"0000000005"}}}},
         {&F::unexplainedRows}},
        {"refusal in English",
         {Entry{1, "op", Outcome::Refused, 1, 2, {}, "connection reset by peer"}},
         {},
         {&F::nonPortugueseMessages}},
    };
    for (const Case& c : cases) {
        const soak::JournalFindings f = soak::checkJournals(c.journal, c.stored);
        // All the listed counters are checked for each case, so a fault reported under the wrong
        // counter fails as surely as one not reported.
        for (int F::*counter : {&F::storedBelievedRefused, &F::refusedButApplied, &F::lostRows, &F::lostUpdates,
                                &F::duplicatedRows, &F::unexplainedRows, &F::emptiedInvoices, &F::nonPortugueseMessages})
            EXPECT_EQ(f.*counter, std::count(c.faults.begin(), c.faults.end(), counter)) << c.name;
    }
}

TEST(JournalCheck, CountsOperationsByKindAndOutcome) {
    std::vector<Entry> journal{entry(Outcome::Confirmed, {}), entry(Outcome::Refused, {}), entry(Outcome::Refused, {})};
    // Sets the first entry apart from the two refused ones, which keep the kind `op`.
    journal[0].kind = "note";
    const auto f = soak::checkJournals(journal, {});
    // at() throws when a kind or outcome is absent, so a missing tally fails the test instead of
    // reading as zero.
    EXPECT_EQ(f.operations.at("note").at(Outcome::Confirmed), 1);
    EXPECT_EQ(f.operations.at("op").at(Outcome::Refused), 2);
}

TEST(Journal, WritesAndReadsBackEveryFieldAndSkipsATornLine) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("soak_journal_" + std::to_string(::getpid()))).string();
    {
        // The block ends the journal's life before the file is opened again for appending.
        soak::Journal j(path);
        // The message holds a semicolon followed by a tab, the character that separates fields in
        // the file.
        j.write(Entry{3,
                      "create",
                      Outcome::Unknown,
                      5,
                      9,
                      {insert("INVOICE", "0001/0000000042", "soak-c03-1"),
                       {EffectKind::Modify, "ITEMINVOICE", "0001/0000000042/2", "3000001", "3000002"}},
                      "Servidor de aplicação indisponível;\tcom tab"});
    }
    {
        std::FILE* f = std::fopen(path.c_str(), "a");
        // Four fields and no line end, as left by a writer stopped in the middle of an entry.
        std::fputs("3\tcreate\tC\t1", f);
        std::fclose(f);
    }
    int unreadable = 0;
    const auto entries = soak::readJournal(path, unreadable);
    // Removed before the checks, so that a failing ASSERT leaves no file behind.
    std::filesystem::remove(path);
    // An ASSERT, because entries[0] below needs the entry to exist.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(unreadable, 1);
    const Entry& e = entries[0];
    EXPECT_EQ(e.client, 3);
    EXPECT_EQ(e.outcome, Outcome::Unknown);
    EXPECT_EQ(e.endUs, 9);
    ASSERT_EQ(e.effects.size(), 2u);
    EXPECT_EQ(e.effects[1].kind, EffectKind::Modify);
    EXPECT_EQ(e.effects[1].key, "0001/0000000042/2");
    EXPECT_EQ(e.effects[1].before, "3000001");
    // The semicolon and the tab each came back as a space, hence the two spaces; the message is
    // the one field not returned exactly as written.
    EXPECT_EQ(e.message, "Servidor de aplicação indisponível  com tab");
}

TEST(SoakTags, TextAndItemTagsReadBack) {
    // Client 3 is padded to two digits, and the tag is found behind other text.
    EXPECT_EQ(soak::tagInText("Porto de Santos " + soak::textTag(3, 17)), "soak-c03-17");
    EXPECT_EQ(soak::tagInText("Porto de Santos"), "");
    const long long tag = soak::itemTagNumber(12, 345);
    // The tag sits in the whole part of an amount, so a fraction such as 0.5 does not disturb it.
    EXPECT_EQ(soak::itemTagOf(static_cast<double>(tag) + 0.5), tag);
    // -1 stands for an amount that carries no tag.
    EXPECT_EQ(soak::itemTagOf(1234.25), -1);
}

TEST(PortugueseText, ServerAndTransportTexts) {
    EXPECT_TRUE(soak::readsAsPortuguese(kRefusal));
    EXPECT_TRUE(soak::readsAsPortuguese(
        "Servidor de aplicação indisponível em 127.0.0.1:4000. Verifique se ele está em execução."));
    EXPECT_FALSE(soak::readsAsPortuguese(""));
    EXPECT_FALSE(soak::readsAsPortuguese("failed to connect to all addresses"));
    // A Portuguese start does not redeem an English remainder.
    EXPECT_FALSE(soak::readsAsPortuguese("Falha no servidor: server closed the connection unexpectedly"));
    // The byte C3 opens a two-byte sequence in UTF-8, and the `o` after it cannot continue one.
    EXPECT_FALSE(soak::readsAsPortuguese("n\xc3o foi gravado"));  // not UTF-8
    // Quoted input is the user's own; unquoted input only passes the weaker test.
    EXPECT_TRUE(soak::readsAsPortuguese("A data de vencimento \"the end\" não é uma data válida."));
    // The English word comes from the key the user typed, but without quotes it counts against the
    // message; hasPortugueseWords accepts the same text below.
    EXPECT_FALSE(soak::readsAsPortuguese("A Invoice 0001/failed não existe."));
    EXPECT_TRUE(soak::hasPortugueseWords("A Invoice 0001/failed não existe."));
    // A lone quotation mark with no partner must not hide the Portuguese words after it.
    EXPECT_TRUE(soak::hasPortugueseWords("A Invoice 0001/0\" não existe; nada foi gravado."));
    EXPECT_FALSE(soak::hasPortugueseWords("connection reset by peer"));
    // A column name in capitals is not held against the sentence around it.
    EXPECT_TRUE(soak::readsAsPortuguese("O campo VRPEACRINVOI tem um valor inválido."));
}

}  // namespace
