// The audit trail: every stored change recorded with who, when, which method and the old and
// new values, in the transaction of the change; read back with GetHistorico.
#include "platform/data/delta.h"
#include "proto/session_metadata.h"
#include "tests/server/server_fixture.h"

#include <regex>

namespace servertest {
namespace {

using platform::ClientDataSet;

// One row of GetHistorico's packet, the columns a test looks at.
struct Change {
    // Kept as the text the packet delivers, so the tests also pin down how numbers and dates are
    // written, such as "120.5" or "2026-12-31".
    std::string when, user, host, method, table, key, op, field, type;
    // No value is different from an empty one: an insert has no before and a delete has no after.
    std::optional<std::string> before, after;
};

// Starts each test with one invoice of two items and one message, and "joao" logged in. The
// helpers load data sets to edit, send their deltas and read the history back through the server.
class AuditTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // A skip inside the base SetUp only leaves that function, so it has to be asked for here,
        // before the store is used.
        if (IsSkipped()) return;
        // These rows are put into the store without leaving audit rows, so whatever a test finds
        // in the history comes from its own calls.
        insertInvoiceWithTwoItems();
        loginAs("joao");
    }

    // Checks only that the call went through; whether the result is good is left to the caller.
    cot06000::Result historyResult(const std::string& branch, const std::string& number) {
        CallContext ctx(metadata_);
        cot06000::InvoiceKey key;
        key.set_cd_filial(branch);
        key.set_nr_invoice(number);
        cot06000::Result res;
        const grpc::Status st = stub_->GetHistorico(&ctx, key, &res);
        EXPECT_TRUE(st.ok()) << st.error_message();
        return res;
    }

    // Decodes the packet into one Change per changed column, so a single stored row can give
    // several entries.
    std::vector<Change> history(const std::string& branch = "0001", const std::string& number = "0000000001") {
        const cot06000::Result res = historyResult(branch, number);
        EXPECT_TRUE(res.ok()) << res.message();
        const platform::Packet p = platform::Packet::decode(res.payload());
        // Columns are found by name, so their order in the packet does not matter.
        auto col = [&](const char* name) { return static_cast<std::size_t>(p.fieldIndex(name)); };
        // Keeps null apart from empty text, which p.text alone would not show.
        auto opt = [&](const char* name, std::size_t r) -> std::optional<std::string> {
            if (p.isNull(col(name), r)) return std::nullopt;
            return std::string(p.text(col(name), r));
        };
        std::vector<Change> out;
        // The values are filled in by position and must follow the order in which Change declares
        // its members; nearly all are strings, so a swap would compile.
        for (std::size_t r = 0; r < p.rowCount(); ++r)
            out.push_back({std::string(p.text(col("DTHRAUDITORIA"), r)), std::string(p.text(col("NMUSUARIO"), r)),
                           std::string(p.text(col("NMESTACAO"), r)), std::string(p.text(col("NMMETODO"), r)),
                           std::string(p.text(col("NMTABELA"), r)), std::string(p.text(col("DSCHAVE"), r)),
                           std::string(p.text(col("IDOPERACAO"), r)), std::string(p.text(col("NMCAMPO"), r)),
                           std::string(p.text(col("IDTIPOCAMPO"), r)), opt("DSVALORANTES", r), opt("DSVALORDEPOIS", r)});
        return out;
    }

    // Returns the first match, or null if there is none. The pointer leads into h, so h must
    // outlive it. The key is the one within the invoice: "" for the invoice itself, "1" for its
    // first item.
    static const Change* find(const std::vector<Change>& h, const std::string& table, const std::string& key,
                              const std::string& field) {
        for (const Change& c : h)
            if (c.table == table && c.key == key && c.field == field) return &c;
        return nullptr;
    }

    // The ASSERT leaves only this helper, so a missing change is reported without a null access
    // and the test goes on to its next expectation.
    static void expectChange(const std::vector<Change>& h, const std::string& table, const std::string& key,
                             const std::string& op, const std::string& field, const std::optional<std::string>& before,
                             const std::optional<std::string>& after) {
        const Change* c = find(h, table, key, field);
        ASSERT_NE(c, nullptr) << table << " " << key << " " << field;
        EXPECT_EQ(c->op, op) << table << " " << key << " " << field;
        EXPECT_EQ(c->before, before) << table << " " << key << " " << field;
        EXPECT_EQ(c->after, after) << table << " " << key << " " << field;
    }

    // Counts in the table itself, over all invoices, so it also sees rows that GetHistorico would
    // not return for the one asked about.
    int auditRows() { return count("SELECT 1 FROM AUDITORIA"); }

    // Each call loads afresh and gives an independent data set. Its rows are the state at that
    // moment, which is what makes a later change by someone else detectable.
    std::unique_ptr<ClientDataSet> items() { return dataset(getItens("0001", "0000000001"), invoice::itemFields()); }
    std::unique_ptr<ClientDataSet> headers() { return dataset(getInvoice({}), invoice::headerFields()); }
};

// Puts a change (A), a delete (E) and an insert (I) into one delta and checks the old and new
// values of each, then what all rows of the one call have in common.
TEST_P(AuditTest, ItemInsertChangeAndDeleteRecordOldAndNewValuesWithTheCaller) {
    auto it = items();
    // Edit and Delete act on the current row, so each is preceded by finding the row it is meant
    // for.
    ASSERT_TRUE(locate(*it, "NRSEQITINVOI", "1"));
    it->Edit();
    it->FieldByName("VRUNITEINVOI").SetAsFloat(120.5);
    it->FieldByName("VRITEM").SetAsFloat(132.55);
    it->Post();
    ASSERT_TRUE(locate(*it, "NRSEQITINVOI", "2"));
    it->Delete();
    it->Append();
    it->FieldByName("CDFILIAL").SetAsString("0001");
    it->FieldByName("NRINVOICE").SetAsString("0000000001");
    it->FieldByName("NRSEQITINVOI").SetAsString("3");
    it->FieldByName("CDPRODUTO").SetAsString("P2");
    it->FieldByName("VRUNITEINVOI").SetAsFloat(10);
    it->FieldByName("VRITEM").SetAsFloat(11);
    it->Post();
    ASSERT_TRUE(call("SetItens", it->Delta()).ok());

    const auto h = history("1", "1");  // keys in any form the screen's Ajusta accepts
    // Numbers are recorded without padding zeros: 100 and 120.5, whatever form the database column
    // has.
    expectChange(h, "ITEMINVOICE", "1", "A", "VRUNITEINVOI", "100", "120.5");
    expectChange(h, "ITEMINVOICE", "1", "A", "VRITEM", "110", "132.55");
    EXPECT_EQ(find(h, "ITEMINVOICE", "1", "CDPRODUTO"), nullptr) << "an unchanged column is no change";
    expectChange(h, "ITEMINVOICE", "2", "E", "CDPRODUTO", "P2", std::nullopt);
    expectChange(h, "ITEMINVOICE", "2", "E", "VRITEM", "55", std::nullopt);
    expectChange(h, "ITEMINVOICE", "3", "I", "CDPRODUTO", std::nullopt, "P2");
    expectChange(h, "ITEMINVOICE", "3", "I", "VRUNITEINVOI", std::nullopt, "10");
    // The totals the server recomputed are a change of the invoice by the same call.
    expectChange(h, "INVOICE", "", "A", "VRSUBTOTAL", "0", "130.5");
    // From the items left after the call: unit prices 120.5 + 10 give the subtotal 130.5, and item
    // values 132.55 + 11 give the total 143.55. The old values are 0 because the invoice was put
    // in the store without totals.
    expectChange(h, "INVOICE", "", "A", "VRTOTAL", "0", "143.55");

    // UTC to the millisecond, with a fixed width and a final Z, such as 2026-12-18T09:05:07.123Z.
    const std::regex utc(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    for (const Change& c : h) {
        EXPECT_EQ(c.user, "joao");
        EXPECT_EQ(c.host, "ipv4:127.0.0.1") << "where the call came from";
        EXPECT_EQ(c.method, "SetItens");
        EXPECT_EQ(c.when, h.front().when) << "one call, one moment";
        EXPECT_TRUE(std::regex_match(c.when, utc)) << c.when;
        // Among the columns changed here, those starting with VR are numbers (N) and the others
        // text (T).
        EXPECT_EQ(c.type, c.field.starts_with("VR") ? "N" : "T") << c.field;
    }
}

// A delete and an insert of the same key in one call must come out as a single change from the old
// row to the new one, while really new items stay inserts.
TEST_P(AuditTest, AnItemDeletedAndStoredAgainByOneCallIsOneChangeBesideTheNewOnes) {
    auto it = items();
    ASSERT_TRUE(locate(*it, "NRSEQITINVOI", "2"));
    it->Delete();
    // Item 2 comes back between two new ones, so matching it to its delete must work by key and
    // not by position.
    for (const char* seq : {"3", "2", "4"}) {
        it->Append();
        it->FieldByName("CDFILIAL").SetAsString("0001");
        it->FieldByName("NRINVOICE").SetAsString("0000000001");
        it->FieldByName("NRSEQITINVOI").SetAsString(seq);
        // Item 2 returns with another product than its stored P2, so that the folded change has a
        // difference to show in this column too.
        it->FieldByName("CDPRODUTO").SetAsString(std::string(seq) == "2" ? "P9" : "P1");
        it->FieldByName("VRUNITEINVOI").SetAsFloat(60);
        it->Post();
    }
    ASSERT_TRUE(call("SetItens", it->Delta()).ok());

    const auto h = history();
    expectChange(h, "ITEMINVOICE", "2", "A", "CDPRODUTO", "P2", "P9");
    expectChange(h, "ITEMINVOICE", "2", "A", "VRUNITEINVOI", "50", "60");
    // The delta sets no VRITEM; the recorded value is the server's: 60 plus a tenth is 66, as 50
    // gave 55 before.
    expectChange(h, "ITEMINVOICE", "2", "A", "VRITEM", "55", "66");
    for (const char* seq : {"3", "4"}) expectChange(h, "ITEMINVOICE", seq, "I", "CDPRODUTO", std::nullopt, "P1");
    for (const Change& c : h) {
        // No delete or insert of item 2 may remain beside the folded change.
        if (c.table == "ITEMINVOICE") {
            EXPECT_TRUE(c.key != "2" || c.op == "A") << c.op << " " << c.field;
        }
    }
    // Item 1 at 100 and three items at 60 make 280.
    expectChange(h, "INVOICE", "", "A", "VRSUBTOTAL", "0", "280");
}

// One delta creates an invoice and deletes another. Each must show up in the history of its own
// invoice, and the deleted one must bring its items and message with it.
TEST_P(AuditTest, InvoiceInsertHoldsItsValuesAndItsDeleteTheOldOnesOfEverythingItTookAlong) {
    auto h = headers();
    h->Append();
    fillValidHeader(*h, "0001", "0000000042", "C3");
    h->FieldByName("DSLOCAEMBARQ").SetAsString("Porto de Santos");
    h->FieldByName("DTVENINVOICE").SetAsDate(date(2026, 12, 31));
    h->FieldByName("VRPEACRINVOI").SetAsFloat(7.5);
    h->Post();
    // The delta names only the invoice; its items and message are removed by the server, and the
    // history below has to list them all the same.
    ASSERT_TRUE(locate(*h, "NRINVOICE", "0000000001"));
    h->Delete();
    ASSERT_TRUE(call("SetInvoice", h->Delta()).ok());

    const auto created = history("0001", "0000000042");
    // All values of a new row have no before, and the invoice's own key within its history is
    // empty.
    expectChange(created, "INVOICE", "", "I", "CDCLIENTE", std::nullopt, "C3");
    expectChange(created, "INVOICE", "", "I", "DSLOCAEMBARQ", std::nullopt, "Porto de Santos");
    expectChange(created, "INVOICE", "", "I", "DTVENINVOICE", std::nullopt, "2026-12-31");
    expectChange(created, "INVOICE", "", "I", "VRPEACRINVOI", std::nullopt, "7.5");
    // Its totals, set by the server in the same call, fold into the insert.
    expectChange(created, "INVOICE", "", "I", "VRTOTAL", std::nullopt, "0");
    // The data set has this column but the table does not, so it must not be recorded as a change.
    EXPECT_EQ(find(created, "INVOICE", "", "NMFANTCLIE"), nullptr) << "not a stored column";
    // Dates have a type of their own, D, and are written year first.
    EXPECT_EQ(find(created, "INVOICE", "", "DTVENINVOICE")->type, "D");

    // The history has to be readable by key although the invoice itself no longer exists.
    const auto removed = history();
    expectChange(removed, "INVOICE", "", "E", "CDCLIENTE", "C1", std::nullopt);
    expectChange(removed, "INVOICE", "", "E", "DTVENINVOICE", "2026-12-18", std::nullopt);
    expectChange(removed, "ITEMINVOICE", "1", "E", "VRUNITEINVOI", "100", std::nullopt);
    expectChange(removed, "ITEMINVOICE", "2", "E", "CDPRODUTO", "P2", std::nullopt);
    expectChange(removed, "DADOSADICINV", "1", "E", "DSDADOADIINV", "Frete por conta do cliente", std::nullopt);
    // Rows removed along with the invoice are recorded under the method that was called.
    for (const Change& c : removed) EXPECT_EQ(c.method, "SetInvoice");
}

TEST_P(AuditTest, MessageChangeKeepsTheOldTextAndAChangeThatWritesTheStoredValuesIsNone) {
    // The audit's own separators inside a value are just text.
    const std::string text = "Frete|T|3:abc|-\n#E-\n; \"pago\"";
    // Stores a text full of separators, line breaks and quotes, then stores the same text again
    // from a fresh load.
    auto msg = dataset(getDadosAdi("0001", "0000000001"), invoice::messageFields());
    msg->Edit();
    msg->FieldByName("DSDADOADIINV").SetAsString(text);
    msg->Post();
    ASSERT_TRUE(call("SetDadosAdi", msg->Delta()).ok());
    // Loaded again, so the second delta is built on the text now stored and differs from it in
    // nothing.
    auto again = dataset(getDadosAdi("0001", "0000000001"), invoice::messageFields());
    again->Edit();
    again->FieldByName("DSDADOADIINV").SetAsString(text);
    again->Post();
    ASSERT_TRUE(call("SetDadosAdi", again->Delta()).ok());

    const auto h = history();
    // Two successful calls but one row: the second wrote what was already there. The one row must
    // return the text unaltered, with its separators and line breaks.
    ASSERT_EQ(h.size(), 1u);
    expectChange(h, "DADOSADICINV", "1", "A", "DSDADOADIINV", "Frete por conta do cliente", text);
}

TEST_P(AuditTest, AHeaderChangeRecordsNoTotalsChangeThatIsOnlyFloatingNoise) {
    // Totals summed in binary by an older server: 150 and 165 off by noise.
    exec("UPDATE INVOICE SET VRSUBTOTAL = 149.99999999999997, VRTOTAL = 165.00000000000003");
    // Loaded after the UPDATE, so the data set holds the values as they are in the store and the
    // delta is not refused for a row changed meanwhile.
    auto h = headers();
    ASSERT_TRUE(locate(*h, "NRINVOICE", "0000000001"));
    h->Edit();
    h->FieldByName("DSLOCAEMBARQ").SetAsString("Porto de Itajaí - SC");
    h->Post();
    // The items give 100 + 50 = 150 and 110 + 55 = 165, so the stored totals are off only far
    // behind the decimal point. The header change is recorded and the totals must not appear
    // beside it.
    ASSERT_TRUE(call("SetInvoice", h->Delta()).ok());
    const auto changes = history();
    EXPECT_NE(find(changes, "INVOICE", "", "DSLOCAEMBARQ"), nullptr);
    EXPECT_EQ(find(changes, "INVOICE", "", "VRSUBTOTAL"), nullptr);
    EXPECT_EQ(find(changes, "INVOICE", "", "VRTOTAL"), nullptr);
}

TEST_P(AuditTest, RefusedDeltasLeaveNoAuditRow) {
    // A row changed by another user since it was loaded refuses the whole delta, even after
    // a row that would have been stored.
    auto it = items();
    ASSERT_TRUE(locate(*it, "NRSEQITINVOI", "1"));
    it->Edit();
    it->FieldByName("VRUNITEINVOI").SetAsFloat(1);
    it->Post();
    ASSERT_TRUE(locate(*it, "NRSEQITINVOI", "2"));
    it->Edit();
    it->FieldByName("VRUNITEINVOI").SetAsFloat(2);
    it->Post();
    // The data set was loaded with 50 for item 2; changing the store to 51 behind its back makes
    // the delta's old value wrong. Item 1 comes first in the delta and would be fine by itself.
    exec("UPDATE ITEMINVOICE SET VRUNITEINVOI = 51 WHERE NRSEQITINVOI = '2'");
    EXPECT_FALSE(call("SetItens", it->Delta()).ok());

    auto dup = items();  // an insert whose key exists
    dup->Append();
    dup->FieldByName("CDFILIAL").SetAsString("0001");
    dup->FieldByName("NRINVOICE").SetAsString("0000000001");
    dup->FieldByName("NRSEQITINVOI").SetAsString("1");
    dup->Post();
    EXPECT_FALSE(call("SetItens", dup->Delta()).ok());

    // Nothing from either call, not even for item 1 of the first delta: the audit rows fall with
    // the transaction they belong to.
    EXPECT_EQ(auditRows(), 0);
    EXPECT_TRUE(history().empty());
}

TEST_P(AuditTest, AChangeIsNotStoredWhenItsAuditRowsCannotBe) {
    // With the table renamed, writing audit rows must fail while the item's own table is still in
    // order.
    exec("ALTER TABLE AUDITORIA RENAME TO AUDITORIA_FORA");
    auto it = items();
    ASSERT_TRUE(locate(*it, "NRSEQITINVOI", "1"));
    it->Edit();
    it->FieldByName("VRUNITEINVOI").SetAsFloat(999);
    it->Post();
    EXPECT_FALSE(call("SetItens", it->Delta()).ok());
    // The price is the old one and not 999, so the change was undone together with its failed
    // audit. Three characters are compared, which leaves the number of decimals open.
    EXPECT_EQ(text("SELECT VRUNITEINVOI FROM ITEMINVOICE WHERE NRSEQITINVOI = '1'").substr(0, 3), "100");
    EXPECT_EQ(count("SELECT 1 FROM AUDITORIA_FORA"), 0);
}

TEST_P(AuditTest, FiscalNoteGenerationIsRecordedAndARefusedSecondOneAddsNothing) {
    // Replaces joao's session in metadata_, so the rows below must name maria.
    loginAs("maria");
    cot06000::GeraNFReply reply;
    ASSERT_TRUE(geraNF("0001", "0000000001", reply).ok());
    const std::string nr = reply.nr_nota();
    const auto h = history();
    const std::string note = "1/" + nr;
    // The invoice had no note number before, so this change of an existing row starts from no
    // value.
    expectChange(h, "INVOICE", "", "A", "NRLANCTONF", std::nullopt, nr);
    expectChange(h, "INVOICE", "", "A", "IDGERNFINVOI", "N", "S");
    // 5.25 is the index the amounts are multiplied by. The second item, 55, becomes 288.75 in the
    // note.
    expectChange(h, "NOTAFISCAL", note, "I", "VRINDICE", std::nullopt, "5.25");
    expectChange(h, "NOTAFISCAL", note, "I", "VRTOTALNF", std::nullopt, "866.25");  // (110 + 55) * 5.25
    expectChange(h, "NOTAFISCAL", note, "I", "DTEMISSAONF", std::nullopt, "2026-12-18");
    expectChange(h, "ITEMNOTAFISCAL", note + "/2", "I", "VRITEM", std::nullopt, "288.75");
    expectChange(h, "MENSAGEMNF", note + "/1", "I", "DSMENSAGEM", std::nullopt, "Frete por conta do cliente");
    // The counter row does not exist before the first note, so it is recorded as an insert with 1
    // as the last number.
    expectChange(h, "NUMERONF", "1", "I", "NRULTIMANF", std::nullopt, "1");
    for (const Change& c : h) {
        EXPECT_EQ(c.method, "GeraNF");
        EXPECT_EQ(c.user, "maria");
    }

    const int before = auditRows();
    // The invoice already has its note, so the second call is refused, and the count taken before
    // it must still hold.
    EXPECT_FALSE(geraNF("0001", "0000000001", reply).ok());
    EXPECT_EQ(auditRows(), before);
}

TEST_P(AuditTest, WhatAClientClaimsAboutItselfIsIgnored) {
    // The metadata earlier clients sent to name their user and host, malformed or not: the
    // history names the session's user and where the call came from.
    for (const std::string& claimed : {std::string("diretora.financeira"), std::string("jo\xC3\n")}) {
        // The claims are added to a copy that still holds the real session, swapped in for one
        // round and out again at its end; otherwise the second round would send the first one's
        // claims too.
        Metadata m = metadata_;
        // gRPC lets keys ending in -bin carry arbitrary bytes, so even the broken UTF-8 with a
        // line break in the second round reaches the server.
        m.push_back({"invoice-user-bin", claimed});
        m.push_back({"invoice-host-bin", "estação-da-diretoria"});
        m.push_back({"invoice-user", "ninguem"});
        std::swap(m, metadata_);
        auto it = items();
        it->Edit();
        // The length gives each round another price, 19 and then 4, so both calls change something
        // and leave audit rows.
        it->FieldByName("VRUNITEINVOI").SetAsFloat(static_cast<double>(claimed.size()));
        it->Post();
        EXPECT_TRUE(call("SetItens", it->Delta()).ok());
        std::swap(m, metadata_);
    }
    const auto h = history();
    ASSERT_FALSE(h.empty());
    for (const Change& c : h) {
        EXPECT_EQ(c.user, "joao");
        EXPECT_EQ(c.host, "ipv4:127.0.0.1");
    }
}

// Changes only the second invoice and asks for three histories: the untouched invoice, the changed
// one, and the same number in another branch.
TEST_P(AuditTest, HistoryOfAnInvoiceWithoutChangesIsEmptyAndOthersStayApart) {
    insertInvoice("0001", "0000000002", "C2", date(2026, 12, 18));
    auto h = headers();
    ASSERT_TRUE(locate(*h, "NRINVOICE", "0000000002"));
    h->Edit();
    h->FieldByName("DSLOCAEMBARQ").SetAsString("Paranaguá");
    h->Post();
    ASSERT_TRUE(call("SetInvoice", h->Delta()).ok());
    EXPECT_TRUE(history().empty());
    // Exactly the one column edited; an invoice without items has no totals that would move with
    // it.
    EXPECT_EQ(history("0001", "0000000002").size(), 1u);
    // The number alone is not enough to match: the branch is part of the key. An invoice nobody
    // stored gives an empty history and not an error.
    EXPECT_TRUE(history("0009", "0000000002").empty());
}

INSTANTIATE_ENGINES(AuditTest);

}  // namespace
}  // namespace servertest
