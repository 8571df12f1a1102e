// What the server stores of an invoice's values whatever a client sends: amounts at the
// cent, each item's value with tax from its unit value and the header's tax (recomputed when
// the tax changes, in the same call), and only headers the screen itself would post.
#include "tests/server/server_fixture.h"

#include <optional>

namespace servertest {
namespace {

using platform::ClientDataSet;

// The tests change values through the server's calls, as a client does, and read them back with
// plain SQL, so they check what is stored and not what a reply says.
class StoredValuesTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // A skip in the base class returns only from its own SetUp, so it must be asked for here
        // before the store is used.
        if (IsSkipped()) return;
        insertInvoiceWithTwoItems();  // tax 10 %: items 100 → 110 and 50 → 55
        // Makes the header agree with the two items: 100 + 50 without tax and 110 + 55 with it.
        exec("UPDATE INVOICE SET VRSUBTOTAL = 150, VRTOTAL = 165");
    }

    // Each call loads a new dataset, so its delta holds only the edits made on that dataset.
    std::unique_ptr<ClientDataSet> items() { return dataset(getItens("0001", "0000000001"), invoice::itemFields()); }
    // Returns the dataset with its cursor on the invoice, ready for Edit. EXPECT is used because
    // ASSERT cannot stand in a function that returns a value.
    std::unique_ptr<ClientDataSet> header() {
        auto h = dataset(getInvoice({}), invoice::headerFields());
        EXPECT_TRUE(locate(*h, "NRINVOICE", "0000000001"));
        return h;
    }
    // The tests compare these results exactly. That works because a stored 11.01 read as text
    // parses to the same double as the literal 11.01.
    double number(const std::string& sql) { return std::stod(text(sql)); }
    double itemValue(const char* seq) {
        return number(std::string("SELECT VRITEM FROM ITEMINVOICE WHERE NRSEQITINVOI = '") + seq + "'");
    }
    double total() { return number("SELECT VRTOTAL FROM INVOICE WHERE NRINVOICE = '0000000001'"); }
    double subtotal() { return number("SELECT VRSUBTOTAL FROM INVOICE WHERE NRINVOICE = '0000000001'"); }
};

TEST_P(StoredValuesTest, AnItemsValueWithTaxIsTheServersAtTheCentWhateverTheClientSent) {
    auto it = items();
    ASSERT_TRUE(locate(*it, "NRSEQITINVOI", "1"));
    it->Edit();
    it->FieldByName("VRUNITEINVOI").SetAsFloat(10.005);  // stored 10,01; with tax 11,011 → 11,01
    it->FieldByName("VRITEM").SetAsFloat(10);  // the tax left out
    it->Post();
    it->Append();
    it->FieldByName("CDFILIAL").SetAsString("0001");
    it->FieldByName("NRINVOICE").SetAsString("0000000001");
    it->FieldByName("NRSEQITINVOI").SetAsString("3");
    it->FieldByName("CDPRODUTO").SetAsString("P1");
    it->FieldByName("VRUNITEINVOI").SetAsFloat(6139.8);  // with tax 6753,78
    it->FieldByName("VRITEM").SetAsFloat(6139.8);
    it->Post();
    // One delta carries the edited item and the new one, so both go through the server's
    // calculation in a single call.
    ASSERT_TRUE(call("SetItens", it->Delta()).ok());
    EXPECT_EQ(number("SELECT VRUNITEINVOI FROM ITEMINVOICE WHERE NRSEQITINVOI = '1'"), 10.01);
    EXPECT_EQ(itemValue("1"), 11.01);
    EXPECT_EQ(itemValue("3"), 6753.78);
    // The subtotal is 10.01 + 50 + 6139.80 = 6199.81. The total adds the items after rounding:
    // 11.01 + 55 + 6753.78 = 6819.79.
    EXPECT_EQ(subtotal(), 6199.81);
    EXPECT_EQ(total(), 6819.79);
}

TEST_P(StoredValuesTest, ATaxChangeRecomputesTheItemsInItsOwnCallAndTheScreensItemsFollowWithoutConflict) {
    auto h = header();
    auto it = items();  // loaded before the change, as the screen holds them
    h->Edit();
    h->FieldByName("VRPEACRINVOI").SetAsFloat(12.5);
    h->Post();
    ASSERT_TRUE(call("SetInvoice", h->Delta()).ok());
    // With 12.5 % of tax, 100 becomes 112.50 and 50 becomes 56.25, together 168.75. No item has
    // been sent yet, so the header's call alone must have changed them. The subtotal has no tax in
    // it and stays at 150.
    EXPECT_EQ(itemValue("1"), 112.5);
    EXPECT_EQ(itemValue("2"), 56.25);
    EXPECT_EQ(total(), 168.75);
    EXPECT_EQ(subtotal(), 150);

    // The screen recomputes its items after the header's post and sends them next.
    for (it->First(); !it->Eof(); it->Next()) {
        it->Edit();
        it->FieldByName("VRITEM").SetAsFloat(it->FieldByName("VRUNITEINVOI").AsFloat() * 1.125);
        it->Post();
    }
    // The delta still gives 110 and 55 as the old values, while the store already holds 112.50 and
    // 56.25. The server must not take this for another user's change, as the new values equal the
    // stored ones.
    const cot06000::Result r = call("SetItens", it->Delta());
    EXPECT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(total(), 168.75);
}

TEST_P(StoredValuesTest, TheServerRefusesTheHeadersTheScreenRefuses) {
    const std::string prefix = "A Invoice 0001/0000000001: ";
    // Each row changes one field of a header that is otherwise valid. The limits are tried from
    // both sides: 30 November is refused and 1 December accepted, and a tax of -0.01 or 100.01 is
    // refused while 0 and 100 are accepted. An empty {} is a null, which is not the same as empty
    // text.
    const struct {
        const char* field;
        platform::Value value;
        const char* refusal;  // empty: accepted
    } cases[] = {
        {"CDCLIENTE", std::string(""), "Cliente deve ser informado."},
        {"CDCLIENTE", std::string("C9"), "Cliente não cadastrado."},
        {"CDTPBAIXAREC", std::string(""), "Tipo de Baixa deve ser informada."},
        {"CDTPBAIXAREC", std::string("12"), "Tipo de Baixa não cadastrada."},
        {"CDINDICE", std::string("9"), "Indíce não cadastrado."},
        {"DTINVOICE", {}, "Data de emissão deve ser informada."},
        {"DTVENINVOICE", {}, "Data de vencimento deve ser informada."},
        {"DTVENINVOICE", date(2026, 11, 30), "Data de Vencimento deve ser maior ou igual a data de emissão."},
        {"DTVENINVOICE", date(2026, 12, 1), ""},
        {"DTRECINVOICE", date(2026, 11, 30), "Data de Recebimento deve ser igual ou maior do que a Data de Emissão."},
        {"DTRECINVOICE", date(2026, 12, 1), ""},
        {"VRPEACRINVOI", -0.01, "Imposto deve ser maior ou igual a zero."},
        {"VRPEACRINVOI", 100.01, "Imposto deve ser maior ou igual a zero."},
        {"VRPEACRINVOI", {}, "% de Imposto deve ser Informado."},  // the invoice has items
        {"VRPEACRINVOI", 100.0, ""},
        {"VRPEACRINVOI", 0.0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.refusal);
        // Loaded again for each row, because an accepted row stays in the store and the next delta
        // must start from the values it left.
        auto h = header();
        h->Edit();
        h->FieldByName(c.field).setValue(c.value);
        h->Post();
        const cot06000::Result r = call("SetInvoice", h->Delta());
        if (*c.refusal) {
            EXPECT_FALSE(r.ok());
            // The whole message is compared, so the invoice's key, the reason and the closing
            // words must all be there.
            EXPECT_EQ(r.message(), prefix + c.refusal + " Nada foi gravado.");
        } else {
            EXPECT_TRUE(r.ok()) << r.message();
        }
    }

    // A new invoice of a branch that is not registered; an item of an invoice without tax.
    auto list = dataset(getInvoice({}), invoice::headerFields());
    list->Append();
    // The other fields are valid, so the branch is the only reason to refuse.
    fillValidHeader(*list, "0009", "0000000001", "C1");
    list->Post();
    const cot06000::Result branch = call("SetInvoice", list->Delta());
    EXPECT_FALSE(branch.ok());
    EXPECT_EQ(branch.message(), "A Invoice 0009/0000000001: Filial não cadastrada. Nada foi gravado.");
    // Done by SQL because the server refuses to clear the tax of an invoice with items, as the
    // table above shows. The item's new unit value then has no tax to be worked out with.
    exec("UPDATE INVOICE SET VRPEACRINVOI = NULL");
    auto it = items();
    ASSERT_TRUE(locate(*it, "NRSEQITINVOI", "1"));
    it->Edit();
    it->FieldByName("VRUNITEINVOI").SetAsFloat(120);
    it->Post();
    const cot06000::Result item = call("SetItens", it->Delta());
    EXPECT_FALSE(item.ok());
    EXPECT_EQ(item.message(), prefix + "% de Imposto deve ser Informado. Nada foi gravado.");
}

// Two limits are tried: the range of the unit value itself, and the total with tax. A unit value
// of 9999999999999.99 fits its own field but passes the limit once 10 % is added.
TEST_P(StoredValuesTest, AmountsBeyondWhatANoteHoldsAreRefusedAndTheTotalsStayInTheirCents) {
    const std::string prefix = "A Invoice 0001/0000000001";
    const std::string column = "O campo VRUNITEINVOI aceita valores de -9.999.999.999.999,99 a 9.999.999.999.999,99.";
    const std::string tooLarge = prefix +
                                 ": o total passa de 9.999.999.999.999,99, o maior valor que uma Nota Fiscal"
                                 " aceita. Nada foi gravado.";
    // The last two rows stand on either side of the limit. 9090909090859 gives 9999999999944.90
    // with tax, and 55 more makes 9999999999999.90, which fits. One more in the unit value makes
    // 10000000000001.00, which does not.
    const struct {
        double unit;
        std::string refusal;  // empty: accepted
    } cases[] = {
        {1e20, column},
        {1e299, column},
        {-1e20, column},
        {10000000000000.0, column},
        {9999999999999.99, tooLarge},  // with 10 % of tax the item passes it
        {9090909090859.0, ""},  // with tax 9.999.999.999.944,90, and 55,00 of the other item
        {9090909090860.0, tooLarge},  // one real more with tax
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        auto it = items();
        ASSERT_TRUE(locate(*it, "NRSEQITINVOI", "1"));
        it->Edit();
        it->FieldByName("VRUNITEINVOI").SetAsFloat(c.unit);
        it->Post();
        // Read in each turn, not once before the loop, since the accepted row changes both sums
        // and the last row must be compared with those.
        const double subtotalBefore = subtotal(), totalBefore = total();
        const cot06000::Result r = call("SetItens", it->Delta());
        if (c.refusal.empty()) {
            EXPECT_TRUE(r.ok()) << r.message();
            // An accepted value is meant to move the totals, so the comparison below is only for
            // refusals.
            continue;
        }
        EXPECT_FALSE(r.ok());
        // A search, because the column's refusal is only a part of the message.
        EXPECT_NE(r.message().find(c.refusal), std::string::npos) << r.message();
        // A refused call must leave the sums as they were, with no part of the item's change kept
        // in the header.
        EXPECT_EQ(subtotal(), subtotalBefore);
        EXPECT_EQ(total(), totalBefore);
    }
}

INSTANTIATE_ENGINES(StoredValuesTest);

}  // namespace
}  // namespace servertest
