// What the server refuses whatever client sends it: texts wider than their field, control
// characters in codes and keys (a NUL in any text), dates beyond the years 0001 to 9999, and any change to an invoice that has its fiscal note.
#include "platform/data/delta.h"
#include "tests/server/server_fixture.h"

#include <functional>
#include <limits>
#include <map>

namespace servertest {
namespace {

using platform::ChangeKind;
using platform::ClientDataSet;
using platform::Value;

using Values = std::map<std::string, Value>;

// One delta row over `fields`, the values given by name (every other one null), as a
// client that ignores the screen's widths may send it.
std::string oneRow(const platform::FieldDefs& fields, ChangeKind kind, const Values& before, const Values& after) {
    const auto row = [&](const Values& named) {
        std::vector<Value> values(fields.size());
        for (const auto& [name, v] : named)
            values.at(static_cast<std::size_t>(platform::findFieldIndex(fields, name))) = v;
        return values;
    };
    platform::Delta d;
    d.fields = fields;
    platform::DeltaRow r;
    r.kind = kind;
    if (kind != ChangeKind::Insert) r.before = row(before);
    if (kind != ChangeKind::Delete) r.after = row(after);
    d.rows.push_back(std::move(r));
    return d.encode();
}

// Takes the map by value and returns the changed copy, so the const templates of the fixture stay
// as they are and calls can be nested to replace several fields. A name not yet in the map is
// added.
Values with(Values v, const std::string& name, Value value) {
    v[name] = std::move(value);
    return v;
}

class RefusalTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // A skip in the base SetUp only returns from that function, so without this check the
        // inserts below would still run after it.
        if (IsSkipped()) return;
        insertInvoice("0001", "0000000001", "C1", date(2026, 12, 18));
        insertItem("0001", "0000000001", "1", "P1", 100, 110);
    }

    // Requires both the failure and its wording, since a refusal for another reason would
    // otherwise pass. The checks do not stop the test, so the remaining cases of a loop still run,
    // and `where` tells which one failed.
    void expectRefused(const cot06000::Result& r, const std::string& fragment, const std::string& where) {
        EXPECT_FALSE(r.ok()) << where;
        EXPECT_NE(r.message().find(fragment), std::string::npos) << where << ": " << r.message();
    }

    // Everything stored, as one text, to show that a refusal wrote nothing.
    std::string storedRows() {
        std::string all;
        for (const char* sql :
             {"SELECT CDFILIAL, NRINVOICE, CDCLIENTE, IDGERNFINVOI, NRLANCTONF, VRPEACRINVOI,"
              " DSLOCAEMBARQ FROM INVOICE ORDER BY 1, 2",
              "SELECT NRINVOICE, NRSEQITINVOI, CDPRODUTO, VRITEM FROM ITEMINVOICE ORDER BY 1, 2",
              "SELECT NRINVOICE, NRDADOADIINV, CDMENSAGEM, DSDADOADIINV FROM DADOSADICINV ORDER BY 1, 2"}) {
            auto st = db_->prepare(sql);
            while (st->step())
                for (int c = 0; c < st->columnCount(); ++c) all += std::string(st->columnText(c)) + "|";
            all += "\n";
        }
        return all;
    }

    const Values header_{{"CDFILIAL", std::string("0001")},
                         {"NRINVOICE", std::string("0000000002")},
                         {"CDCLIENTE", std::string("C1")},
                         {"IDGERNFINVOI", std::string("N")},
                         {"CDTPBAIXAREC", std::string("01")},
                         {"CDINDICE", std::string("0001")},
                         {"DTINVOICE", date(2026, 12, 1)},
                         {"DTVENINVOICE", date(2026, 12, 18)},
                         {"VRPEACRINVOI", 10.0}};
    const Values item_{{"CDFILIAL", std::string("0001")},
                       {"NRINVOICE", std::string("0000000001")},
                       {"NRSEQITINVOI", std::string("2")},
                       {"CDPRODUTO", std::string("P1")}};
    const Values message_{{"CDFILIAL", std::string("0001")},
                          {"NRINVOICE", std::string("0000000001")},
                          {"NRDADOADIINV", std::string("1")},
                          {"CDMENSAGEM", std::string("001")}};
};

TEST_P(RefusalTest, TextWiderThanItsFieldOrACodeWithAControlCharacterIsRefusedNamingTheField) {
    struct Case {
        const char* method;
        std::string field;
        Value value;
        std::string fragment;
    };
    const std::string widthOf = " aceita no máximo ";
    const Case cases[] = {
        {"SetInvoice", "CDFILIAL", "ABCDEFGH", "O campo CDFILIAL aceita no máximo 4 caracteres"},
        {"SetInvoice", "NRINVOICE", std::string(50, 'N'), "O campo NRINVOICE aceita no máximo 10 caracteres"},
        // A pasted page is quoted back by its start.
        {"SetInvoice", "CDFILIAL", std::string(10000, '7'),
         "O código \"" + std::string(30, '7') + "…\" do campo CDFILIAL não cabe em 4 dígitos."},
        {"SetInvoice", "NRINVOICE",
         std::string("12\0"
                     "3",
                     4),
         "O campo NRINVOICE contém um caractere de controle"},
        {"SetInvoice", "CDCLIENTE", std::string(22, 'C'), "O campo CDCLIENTE" + widthOf + "21"},
        {"SetInvoice", "CDCLIENTE",
         "C\x1F"
         "1",
         "O campo CDCLIENTE contém um caractere de controle"},
        {"SetInvoice", "CDCLIENTE",
         "C\xC2\x85"
         "1",
         "O campo CDCLIENTE contém um caractere de controle"},  // C1 NEL
        {"SetInvoice", "IDGERNFINVOI", "NN", "O campo IDGERNFINVOI" + widthOf + "1"},
        {"SetInvoice", "DSLOCAEMBARQ", std::string(101, 'x'), "O campo DSLOCAEMBARQ" + widthOf + "100"},
        // PostgreSQL would keep the text up to the NUL.
        {"SetInvoice", "DSLOCAEMBARQ", std::string("Porto\0Santos", 12),
         "O campo DSLOCAEMBARQ contém um caractere nulo, que não pode ser gravado."},
        // Stored as a text of five digits of year or a negative one, they would read back as null.
        {"SetInvoice", "DTVENINVOICE", platform::Date{std::numeric_limits<std::int32_t>::max()},
         "O campo DTVENINVOICE aceita datas de 01/01/0001 a 31/12/9999."},
        {"SetInvoice", "DTINVOICE", platform::Date{-719163},  // 31/12/0000
         "O campo DTINVOICE aceita datas de 01/01/0001 a 31/12/9999."},
        {"SetItens", "NRSEQITINVOI", "12345", "O campo NRSEQITINVOI" + widthOf + "4"},
        {"SetItens", "CDPRODUTO", "P1\n", "O campo CDPRODUTO contém um caractere de controle"},
        {"SetDadosAdi", "NRDADOADIINV", "1\t", "O campo NRDADOADIINV contém um caractere de controle"},
        {"SetDadosAdi", "DSDADOADIINV", std::string(121, 'x'), "O campo DSDADOADIINV" + widthOf + "120"},
    };
    const std::string before = storedRows();
    for (const Case& c : cases) {
        const std::string method = c.method;
        const std::string where = method + " " + c.field;
        const std::string bytes =
            method == "SetInvoice"
                ? oneRow(invoice::headerFields(), ChangeKind::Insert, {}, with(header_, c.field, c.value))
            : method == "SetItens"
                ? oneRow(invoice::itemFields(), ChangeKind::Insert, {}, with(item_, c.field, c.value))
                : oneRow(invoice::messageFields(), ChangeKind::Insert, {}, with(message_, c.field, c.value));
        expectRefused(call(method, bytes), c.fragment, where);
        EXPECT_EQ(storedRows(), before) << where;
    }

    // A change of a stored row is checked the same way.
    const Values stored{{"CDFILIAL", std::string("0001")},
                        {"NRINVOICE", std::string("0000000001")},
                        {"CDCLIENTE", std::string("C1")}};
    expectRefused(call("SetInvoice", oneRow(invoice::headerFields(), ChangeKind::Modify, stored,
                                            with(stored, "CDCLIENTE", std::string(30, 'Z')))),
                  "O campo CDCLIENTE aceita no máximo 21", "modify");
    EXPECT_EQ(storedRows(), before);
}

TEST_P(RefusalTest, WhatFitsIsStoredAndARowStoredBeforeTheRulesCanStillBeDeleted) {
    // Widths count characters; descriptions may hold line breaks; extra zeros of a code go.
    const std::string place = std::string("Porto de Santos\nArmazém 3 ") + [] {
        std::string s;
        for (int i = 0; i < 74; ++i) s += "ç";
        return s;
    }();
    Values h = with(with(header_, "DSLOCAEMBARQ", place), "CDFILIAL", std::string("00002"));
    h = with(h, "NRINVOICE", std::string("2"));
    const cot06000::Result ok = call("SetInvoice", oneRow(invoice::headerFields(), ChangeKind::Insert, {}, h));
    ASSERT_TRUE(ok.ok()) << ok.message();
    EXPECT_EQ(text("SELECT DSLOCAEMBARQ FROM INVOICE WHERE CDFILIAL = '0002' AND NRINVOICE = '0000000002'"), place);

    // Written by an older server: wider than its field. It is listed, and it can go.
    insertInvoice("0001", "ABCDEFGHIJKLMNOP", "C1", date(2026, 12, 18));
    const Values old{{"CDFILIAL", std::string("0001")},
                     {"NRINVOICE", std::string("ABCDEFGHIJKLMNOP")},
                     {"CDCLIENTE", std::string("C1")},
                     {"CDEMPRESA", std::string("01")},
                     {"CDINDICE", std::string("0001")},
                     {"CDTPBAIXAREC", std::string("01")},
                     {"CDTPINDICE", std::string("M")},
                     {"IDGERNFINVOI", std::string("N")},
                     {"DTVENINVOICE", date(2026, 12, 18)},
                     {"DTINVOICE", date(2026, 12, 1)},
                     {"VRPEACRINVOI", 10.0},
                     {"DSLOCAEMBARQ", std::string("Porto de Santos – SP")}};
    const cot06000::Result gone = call("SetInvoice", oneRow(invoice::headerFields(), ChangeKind::Delete, old, {}));
    EXPECT_TRUE(gone.ok()) << gone.message();
    EXPECT_EQ(count("SELECT 1 FROM INVOICE WHERE NRINVOICE = 'ABCDEFGHIJKLMNOP'"), 0);
}

TEST_P(RefusalTest, AModifyOrDeleteWithoutTheOriginalOfEveryStoredColumnIsRefused) {
    // The key alone (and a column the table does not have) would delete the invoice with
    // its items unseen; a modify without one column could overwrite what it never saw.
    platform::FieldDefs keyAndUnknown;
    for (const auto& f : invoice::headerFields())
        if (f.name == "CDFILIAL" || f.name == "NRINVOICE") keyAndUnknown.push_back(f);
    keyAndUnknown.push_back({"DSNADA", platform::FieldType::Text, 10, "", false, false, ""});
    platform::FieldDefs withoutReceipt;
    for (const auto& f : invoice::headerFields())
        if (f.name != "DTRECINVOICE") withoutReceipt.push_back(f);
    platform::FieldDefs itemWithoutProduct;
    for (const auto& f : invoice::itemFields())
        if (f.name != "CDPRODUTO") itemWithoutProduct.push_back(f);
    const Values key{{"CDFILIAL", std::string("0001")}, {"NRINVOICE", std::string("0000000001")}};
    const Values item{{"CDFILIAL", std::string("0001")},
                      {"NRINVOICE", std::string("0000000001")},
                      {"NRSEQITINVOI", std::string("1")},
                      {"VRUNITEINVOI", 100.0},
                      {"VRITEM", 110.0}};
    const struct {
        const char* name;
        const char* method;
        std::string delta;
        const char* column;
    } cases[] = {
        {"delete by key", "SetInvoice", oneRow(keyAndUnknown, ChangeKind::Delete, key, {}), "CDCLIENTE"},
        {"modify without a column", "SetInvoice",
         oneRow(withoutReceipt, ChangeKind::Modify, with(key, "CDCLIENTE", std::string("C1")),
                with(key, "CDCLIENTE", std::string("C2"))),
         "DTRECINVOICE"},
        {"item delete without its product", "SetItens", oneRow(itemWithoutProduct, ChangeKind::Delete, item, {}),
         "CDPRODUTO"},
    };
    const std::string before = storedRows();
    for (const auto& c : cases) {
        expectRefused(call(c.method, c.delta),
                      std::string("não trazem o valor original do campo ") + c.column +
                          "; uma alteração ou exclusão precisa de todos os valores originais do registro",
                      c.name);
        EXPECT_EQ(storedRows(), before) << c.name;
    }
}

// Tries each field in two ways, as an edit of the stored invoice and as part of a new one, since a
// check on only one kind of change would let the other through.
TEST_P(RefusalTest, ANoteNumberOrFlagWrittenByAClientIsRefused) {
    // Only GeraNF records a note on its invoice: written by a client, the number names no
    // stored note and the flag would lock the invoice against its real one.
    const std::string refusal = "não tem Nota Fiscal gerada: o número e a marca da nota só são gravados";
    const std::string before = storedRows();
    for (const auto& [field, value] : {std::pair<const char*, const char*>{"IDGERNFINVOI", "S"}, {"NRLANCTONF", "7"}}) {
        // Fetched again on each pass, so the delta holds only the edit of this field and not the
        // one from the pass before.
        auto h = dataset(getInvoice({}), invoice::headerFields());
        // Moves the dataset to the invoice to be edited. The test stops here if it is not found,
        // because Edit would otherwise act on whatever row is current.
        ASSERT_TRUE(locate(*h, "NRINVOICE", "0000000001"));
        h->Edit();
        h->FieldByName(field).SetAsString(value);
        h->Post();
        expectRefused(call("SetInvoice", h->Delta()), "A Invoice 0001/0000000001 " + refusal, field);
        // The insert comes from header_, so the message is expected to name invoice 0000000002,
        // while the edit above names 0000000001.
        expectRefused(call("SetInvoice", oneRow(invoice::headerFields(), ChangeKind::Insert, {},
                                                with(header_, field, std::string(value)))),
                      "A Invoice 0001/0000000002 " + refusal, std::string("new, ") + field);
        EXPECT_EQ(storedRows(), before) << field;
    }
    // The flag "N" of a new invoice, and its change to blank, are no note.
    auto h = dataset(getInvoice({}), invoice::headerFields());
    ASSERT_TRUE(locate(*h, "NRINVOICE", "0000000001"));
    h->Edit();
    h->FieldByName("IDGERNFINVOI").SetAsString("");
    h->Post();
    const cot06000::Result blank = call("SetInvoice", h->Delta());
    EXPECT_TRUE(blank.ok()) << blank.message();
}

// The first value is one character longer than a branch code, and the second fits the width but
// holds a control character, so each rule is tested by itself. This call reports a refusal through
// its gRPC status, not through a Result.
TEST_P(RefusalTest, ProcessingBranchOfANoteMustBeABranchCode) {
    for (const char* bad : {"12345", "1\x01"}) {
        cot06000::GeraNFReply reply;
        const grpc::Status st = geraNF("0001", "0000000001", reply, bad);
        EXPECT_EQ(st.error_code(), grpc::StatusCode::FAILED_PRECONDITION) << bad;
        EXPECT_NE(st.error_message().find("FILIPROC"), std::string::npos) << st.error_message();
        EXPECT_NE(st.error_message().find("A Nota Fiscal não foi gerada"), std::string::npos) << st.error_message();
    }
    // Counted after both attempts: neither may leave a note behind, even though an error was
    // returned.
    EXPECT_EQ(count("SELECT 1 FROM NOTAFISCAL"), 0);
}

// Starts each test with an invoice that already has note 0000000007, plus one item and one
// message, so that all three Set methods have a stored row to change.
class NoteLockTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (IsSkipped()) return;
        insertInvoice("0001", "0000000001", "C1", date(2026, 12, 18), "0000000007");  // flag "S"
        insertItem("0001", "0000000001", "1", "P1", 100, 110);
        insertMessage("0001", "0000000001", "1", "Frete por conta do cliente");
        // stored() includes VRTOTAL, so a known total makes it visible if a refused change still
        // recalculated the invoice. No WHERE is needed, as there is one invoice.
        exec("UPDATE INVOICE SET VRSUBTOTAL = 100, VRTOTAL = 110");
    }
    // Reads the invoice from the server on each call, so edits made by one case do not reach the
    // next. The check is an EXPECT because ASSERT macros can only be used in functions that return
    // void.
    std::unique_ptr<ClientDataSet> header() {
        auto h = dataset(getInvoice({}), invoice::headerFields());
        EXPECT_TRUE(locate(*h, "NRINVOICE", "0000000001"));
        return h;
    }
    // SetUp stores a single item, so callers edit or delete the current row without locating it
    // first. The same holds for messages().
    std::unique_ptr<ClientDataSet> items() { return dataset(getItens("0001", "0000000001"), invoice::itemFields()); }
    std::unique_ptr<ClientDataSet> messages() {
        return dataset(getDadosAdi("0001", "0000000001"), invoice::messageFields());
    }
    // Covers the columns the cases below try to change, along with the row keys of items and
    // messages, so an added or deleted row shows up as well as a changed value.
    std::string stored() {
        std::string all;
        for (const char* sql : {"SELECT CDCLIENTE, IDGERNFINVOI, NRLANCTONF, VRPEACRINVOI, VRTOTAL FROM INVOICE",
                                "SELECT NRSEQITINVOI, VRITEM FROM ITEMINVOICE ORDER BY 1",
                                "SELECT NRDADOADIINV, DSDADOADIINV FROM DADOSADICINV ORDER BY 1"}) {
            auto st = db_->prepare(sql);
            while (st->step())
                for (int c = 0; c < st->columnCount(); ++c) all += std::string(st->columnText(c)) + "|";
        }
        return all;
    }
};

TEST_P(NoteLockTest, NothingOfAnInvoiceWithANoteChangesAndRewritingItIsHarmless) {
    const std::string invoiceLocked =
        "A Invoice 0001/0000000001 tem a Nota Fiscal 0000000007 e não pode mais ser alterada";
    const std::string itemsLocked = "tem a Nota Fiscal 0000000007: seus itens não podem mais ser incluídos, alterados";
    const std::string messagesLocked = "tem a Nota Fiscal 0000000007: suas mensagens não podem mais ser incluídas";
    struct Case {
        const char* name;
        const char* method;
        std::function<std::string()> delta;
        std::string fragment;
    };
    const auto edit = [](std::unique_ptr<ClientDataSet> ds, const char* field, const std::string& value) {
        ds->Edit();
        ds->FieldByName(field).SetAsString(value);
        ds->Post();
        return ds->Delta();
    };
    const Case cases[] = {
        {"client", "SetInvoice", [&] { return edit(header(), "CDCLIENTE", "C2"); }, invoiceLocked},
        {"flag back to N", "SetInvoice", [&] { return edit(header(), "IDGERNFINVOI", "N"); }, invoiceLocked},
        {"tax", "SetInvoice",
         [&] {
             auto h = header();
             h->Edit();
             h->FieldByName("VRPEACRINVOI").SetAsFloat(12);
             h->Post();
             return h->Delta();
         },
         invoiceLocked},
        {"note number", "SetInvoice", [&] { return edit(header(), "NRLANCTONF", "8"); },
         "o número da nota não pode ser alterado"},
        {"item value", "SetItens",
         [&] {
             auto it = items();
             it->Edit();
             it->FieldByName("VRUNITEINVOI").SetAsFloat(1);
             it->Post();
             return it->Delta();
         },
         itemsLocked},
        {"item deleted", "SetItens",
         [&] {
             auto it = items();
             it->Delete();
             return it->Delta();
         },
         itemsLocked},
        {"item added", "SetItens",
         [&] {
             auto it = items();
             it->Append();
             it->FieldByName("CDFILIAL").SetAsString("0001");
             it->FieldByName("NRINVOICE").SetAsString("0000000001");
             it->FieldByName("NRSEQITINVOI").SetAsString("2");
             it->Post();
             return it->Delta();
         },
         itemsLocked},
        {"message text", "SetDadosAdi", [&] { return edit(messages(), "DSDADOADIINV", "Outra"); }, messagesLocked},
        {"message deleted", "SetDadosAdi",
         [&] {
             auto m = messages();
             m->Delete();
             return m->Delta();
         },
         messagesLocked},
    };
    const std::string before = stored();
    for (const Case& c : cases) {
        const cot06000::Result r = call(c.method, c.delta());
        EXPECT_FALSE(r.ok()) << c.name;
        EXPECT_NE(r.message().find(c.fragment), std::string::npos) << c.name << ": " << r.message();
        EXPECT_EQ(stored(), before) << c.name;
    }

    // Writing what is stored changes nothing and is accepted (the screen does it after
    // generating the note).
    for (const char* method : {"SetInvoice", "SetItens", "SetDadosAdi"}) {
        const std::string m = method;
        const std::string bytes = m == "SetInvoice" ? edit(header(), "NRLANCTONF", "0000000007")
                                  : m == "SetItens" ? edit(items(), "CDPRODUTO", "P1")
                                                    : edit(messages(), "DSDADOADIINV", "Frete por conta do cliente");
        const cot06000::Result r = call(method, bytes);
        EXPECT_TRUE(r.ok()) << method << ": " << r.message();
    }
    EXPECT_EQ(stored(), before);
}

// Removes the note number but leaves the flag, so the lock must not depend on the number alone.
// With no number to quote, the expected message says only that a note was generated.
TEST_P(NoteLockTest, FlagWithoutANumberLocksTheInvoiceToo) {
    exec("UPDATE INVOICE SET NRLANCTONF = NULL");
    auto it = items();
    it->Delete();
    const cot06000::Result r = call("SetItens", it->Delta());
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.message().find("A Invoice 0001/0000000001 já tem Nota Fiscal gerada: seus itens"), std::string::npos)
        << r.message();
    // The refused delete must leave the single item from SetUp in place.
    EXPECT_EQ(count("SELECT 1 FROM ITEMINVOICE"), 1);
}

// TEST_P bodies run only for a suite that is instantiated, so each fixture needs its own line, and
// a new one added to this file does too.
INSTANTIATE_ENGINES(RefusalTest);
INSTANTIATE_ENGINES(NoteLockTest);

}  // namespace
}  // namespace servertest
