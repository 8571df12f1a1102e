// GetMax, GetItens, GetDadosAdi, GetMovIndice and GeraNF over the channel.
#include "server/delta_apply.h"
#include "tests/server/server_fixture.h"

#include <thread>

namespace servertest {
namespace {

// Seeds invoice tables with SQL and fixture helpers, calls the server's methods and compares both
// the replies and the rows left behind. The GeraNF tests share two invoices stored in SetUp,
// 0000000001 with two items and a message and 0000000002 with one item. GeraNF takes its input as
// encoded packets, so a test reads the items back from the server, or builds a packet by hand, and
// sends that on. Where GeraNF refuses, the tests look at the tables too, because a refusal must
// leave no note and use up no number.
class MethodsTest : public ServerTest {};

// The maximum is chosen by numeric value but returned exactly as stored, so "99" beats
// "0000000042" and comes back unpadded. The pair "0000000100" and "99" is the telling one:
// compared as text, "99" would win.
TEST_P(MethodsTest, GetMaxComparesNumbersAsNumbers) {
    struct Case {
        const char* name;
        std::vector<std::string> numbers;  // stored invoice numbers of branch 0001
        // Sent as typed: "1" has to find the invoices stored under branch 0001.
        const char* branchArg;
        const char* expected;
    };
    const Case cases[] = {
        {"no invoice", {}, "0001", ""},
        {"one", {"0000000041"}, "0001", "0000000041"},
        {"ten after nine", {"0000000009", "0000000010"}, "0001", "0000000010"},
        {"unpadded beats padded by value", {"0000000042", "99"}, "0001", "99"},
        {"padded beats unpadded by value", {"0000000100", "99"}, "0001", "0000000100"},
        {"letters are not numbers", {"0000000005", "ABC", "9A"}, "0001", "0000000005"},
        {"branch typed short", {"0000000003"}, "1", "0000000003"},
        {"other branch", {"0000000003"}, "0002", ""},
        {"blank branch", {"0000000003"}, "", ""},
    };
    for (const Case& c : cases) {
        // Each case starts with no invoices; a leftover 0000000100 would otherwise win the maximum
        // of the cases after it.
        exec("DELETE FROM INVOICE");
        for (const auto& n : c.numbers) insertInvoice("0001", n, "C1", date(2026, 12, 18));
        EXPECT_EQ(getMax(c.branchArg), c.expected) << c.name;
    }
}

// Items stored as 10, 2, 1 must come back as 1, 2, 10; ordering the sequence as text would give 1,
// 10, 2. The item of invoice 0000000002 would show up as a second "1" if the rows were not
// filtered by invoice number.
TEST_P(MethodsTest, ItemsAndMessagesOfOneInvoiceInSequenceOrder) {
    insertInvoice("0001", "0000000001", "C1", date(2026, 12, 18));
    for (const char* seq : {"10", "2", "1"}) insertItem("0001", "0000000001", seq, "P1", 1, 1.1);
    insertItem("0001", "0000000002", "1", "P1", 1, 1.1);
    insertMessage("0001", "0000000001", "1", "Primeira");

    const platform::Packet items = getItens("0001", "0000000001");
    // Fatal on purpose: the loop below reads the sequence by position, column 2 after branch and
    // number, which means nothing if the field list differs.
    ASSERT_EQ(items.fields().size(), invoice::itemFields().size());
    std::vector<std::string> seqs;
    for (std::size_t r = 0; r < items.rowCount(); ++r) seqs.emplace_back(items.text(2, r));
    EXPECT_EQ(seqs, (std::vector<std::string>{"1", "2", "10"}));
    EXPECT_EQ(getDadosAdi("0001", "0000000001").rowCount(), 1u);
    // A header row just started has an empty branch and number.
    EXPECT_EQ(getItens("", "").rowCount(), 0u);
    EXPECT_EQ(getDadosAdi("", "").rowCount(), 0u);
}

TEST_P(MethodsTest, GetMovIndiceGivesTheValueOnTheDueDate) {
    // A day without a value is a successful reply with no rows, which the lambda turns into -1.0;
    // a refusal would already fail the r.ok() check.
    const auto value = [&](const std::string& index, const std::string& due) {
        const cot06000::Result r = getMovIndice(index, due);
        EXPECT_TRUE(r.ok()) << r.message();
        const platform::Packet p = platform::Packet::decode(r.payload());
        EXPECT_EQ(p.fields().at(0).name, "VRINDICE");
        return p.rowCount() ? p.number(0, 0) : -1.0;
    };
    EXPECT_DOUBLE_EQ(value("0001", "18/12/2026"), 5.25);
    // An index code typed short finds the same row as 0001.
    EXPECT_DOUBLE_EQ(value("1", "18/12/2026"), 5.25);
    EXPECT_DOUBLE_EQ(value("0001", "17/12/2026"), -1.0) << "no value that day: no row";
    EXPECT_DOUBLE_EQ(value("0009", "18/12/2026"), -1.0);
    // Both shape and calendar count: 31/02/2026 is well formed but no such day exists, and
    // 2026-12-18 is a real day in the wrong layout. The year 0000 is refused even for 29/02, which
    // a leap-year rule alone would let through because 0 is divisible by 400.
    for (const char* bad : {"", "31/02/2026", "2026-12-18", "18/12", "abc", "01/01/0000", "29/02/0000"}) {
        const cot06000::Result r = getMovIndice("0001", bad);
        EXPECT_FALSE(r.ok()) << bad;
        EXPECT_NE(r.message().find("não é uma data válida"), std::string::npos) << r.message();
    }
    // The message quotes only the first 30 characters and an ellipsis, so its length does not grow
    // with the 100000 characters sent.
    EXPECT_EQ(getMovIndice("0001", std::string(100000, 'x')).message(),
              "A data de vencimento \"" + std::string(30, 'x') + "…\" não é uma data válida (dd/mm/aaaa).");
}

// The same stored zero is refused for index 0001, a rate, and answered for index 0002, a
// percentage, so the check depends on the kind of index and not on the value alone.
TEST_P(MethodsTest, ARateOfZeroOrLessIsRefusedAndAPercentageOfZeroIsAValue) {
    exec("INSERT INTO MOVINDICE (CDINDICE, DTMOVINDICE, VRMOVINDICE) VALUES ('0001', '2026-12-19', 0)");
    exec("INSERT INTO MOVINDICE (CDINDICE, DTMOVINDICE, VRMOVINDICE) VALUES ('0001', '2026-12-20', -5.25)");
    exec("INSERT INTO MOVINDICE (CDINDICE, DTMOVINDICE, VRMOVINDICE) VALUES ('0002', '2026-12-19', 0)");
    // Dates go out as dd/mm/yyyy although the rows were inserted in ISO form, and the message
    // writes the stored -5.25 with a decimal comma.
    for (const auto& [day, stored] : {std::pair{"19/12/2026", "0"}, std::pair{"20/12/2026", "-5,25"}}) {
        const cot06000::Result r = getMovIndice("0001", day);
        EXPECT_FALSE(r.ok()) << day;
        EXPECT_EQ(r.message(), std::string("O valor do índice 0001 em ") + day + " está cadastrado como " + stored +
                                   "; o valor de um índice de cotação deve ser positivo.");
    }
    const cot06000::Result percentage = getMovIndice("0002", "19/12/2026");
    ASSERT_TRUE(percentage.ok()) << percentage.message();
    const platform::Packet p = platform::Packet::decode(percentage.payload());
    // One row holding 0 differs from the empty reply given for a day without a value, so the row
    // count is checked before the number is read.
    ASSERT_EQ(p.rowCount(), 1u);
    EXPECT_EQ(p.number(0, 0), 0.0);
}

class GeraNFTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // A skip raised inside the base SetUp only returns from that function, so without this
        // check the inserts below would still run.
        if (IsSkipped()) return;
        insertInvoice("0001", "0000000001", "C1", date(2026, 12, 18));
        // The last argument is the amount GeraNF converts: 110 × 5.25 = 577.5, the VRITEM expected
        // of the stored note. Converting the 100 would give 525.
        insertItem("0001", "0000000001", "1", "P1", 100, 110);
        insertItem("0001", "0000000001", "2", "P2", 10, 11);
        insertMessage("0001", "0000000001", "1", "Exportação isenta");
        insertInvoice("0001", "0000000002", "C2", date(2026, 12, 18));
        insertItem("0001", "0000000002", "1", "P1", 1, 1.1);
    }
};

TEST_P(GeraNFTest, NumbersStoresAndRecordsTheNoteOnce) {
    cot06000::GeraNFReply reply;
    grpc::Status st = geraNF("0001", "0000000001", reply);
    ASSERT_TRUE(st.ok()) << st.error_message();
    EXPECT_EQ(reply.nr_nota(), "0000000001");
    EXPECT_DOUBLE_EQ(reply.vr_indice(), 5.25);
    EXPECT_EQ(text("SELECT NRLANCTONF FROM INVOICE WHERE NRINVOICE = '0000000001'"), "0000000001");
    EXPECT_EQ(text("SELECT IDGERNFINVOI FROM INVOICE WHERE NRINVOICE = '0000000001'"), "S");
    // Values converted with the index's rate; items and messages stored with the note.
    EXPECT_EQ(text("SELECT VRITEM FROM ITEMNOTAFISCAL WHERE NRSEQITEMNF = '1'"), "577.5");
    EXPECT_EQ(count("SELECT 1 FROM ITEMNOTAFISCAL WHERE NRNOTAFISCAL = '0000000001'"), 2);
    EXPECT_EQ(count("SELECT 1 FROM MENSAGEMNF WHERE NRNOTAFISCAL = '0000000001'"), 1);

    // A second request for the same invoice must fail and name the note it already has, leaving a
    // single row in NOTAFISCAL.
    cot06000::GeraNFReply again;
    st = geraNF("0001", "0000000001", again);
    EXPECT_EQ(st.error_code(), grpc::StatusCode::FAILED_PRECONDITION);
    EXPECT_NE(st.error_message().find("A Invoice 0001/0000000001 já tem a Nota Fiscal 0000000001"), std::string::npos)
        << st.error_message();
    EXPECT_EQ(count("SELECT 1 FROM NOTAFISCAL"), 1);

    // The next invoice of the branch gets the next number of the series.
    ASSERT_TRUE(geraNF("0001", "0000000002", reply).ok());
    // Getting 2 here also shows that the refused repeat took no number from the series; otherwise
    // this note would be 3.
    EXPECT_EQ(reply.nr_nota(), "0000000002");
}

// The delta's old values are those from before the note, so they no longer match the stored row.
// The change must pass all the same, since the values it brings are the ones already stored.
TEST_P(GeraNFTest, ScreenSendingTheNoteAfterwardsIsAccepted) {
    // The screen holds the invoice as loaded before the note; it then writes the number and
    // "S" that the server already stored, and sends that change.
    auto h = dataset(getInvoice({}), invoice::headerFields());
    cot06000::GeraNFReply reply;
    // The dataset has to be loaded before this call; loaded afterwards, it would already hold the
    // number and there would be no outdated change to send.
    ASSERT_TRUE(geraNF("0001", "0000000001", reply).ok());
    h->First();
    h->Edit();
    h->FieldByName("NRLANCTONF").SetAsString(reply.nr_nota());
    h->FieldByName("IDGERNFINVOI").SetAsString("S");
    h->Post();
    const cot06000::Result r = call("SetInvoice", h->Delta());
    EXPECT_TRUE(r.ok()) << r.message();
}

// The refusals share one test so that the two counts at its end cover them all. An accepted call
// would have an empty error message, which fails each comparison too.
TEST_P(GeraNFTest, RefusesWhatCannotMakeANote) {
    insertInvoice("0002", "0000000001", "C1", date(2026, 12, 18));  // series not registered
    insertItem("0002", "0000000001", "1", "P1", 1, 1.1);
    insertInvoice("0001", "0000000003", "C1", date(2026, 12, 17));  // no index value that day
    insertItem("0001", "0000000003", "1", "P1", 1, 1.1);

    // Header and messages go as packets with the right fields but no rows, so the outcome depends
    // on the items packet and on the stored rows it points to.
    const auto refusal = [&](const platform::Packet& items) {
        CallContext ctx;
        cot06000::GeraNFRequest req;
        req.set_header_data(platform::Packet(invoice::headerFields()).encode());
        req.set_item_data(items.encode());
        req.set_message_data(platform::Packet(invoice::messageFields()).encode());
        cot06000::GeraNFReply reply;
        return stub_->GeraNF(&ctx, req, &reply).error_message();
    };
    // Both invoices exist and are fit for a note on their own; only their being in one packet is
    // wrong.
    platform::PacketBuilder mixed(invoice::itemFields());
    for (const char* n : {"0000000001", "0000000002"}) {
        mixed.addRow();
        mixed.setText(0, "0001");
        mixed.setText(1, n);
    }
    EXPECT_NE(refusal(getItens("0002", "0000000001")).find("série de Nota Fiscal da filial 0002 não está cadastrada"),
              std::string::npos);
    EXPECT_EQ(refusal(getItens("0001", "0000000003")), "Não existe valor do índice para a data cadastrada.");
    EXPECT_NE(refusal(std::move(mixed).build()).find("mais de uma Invoice"), std::string::npos);
    // Invoice 0000000009 was never stored, so its items packet is well formed but has no rows.
    EXPECT_NE(refusal(getItens("0001", "0000000009")).find("não tem itens"), std::string::npos);
    // This packet decodes, but its field list is that of GetMax and not of the items.
    EXPECT_NE(refusal(platform::Packet(invoice::maxFields())).find("não trazem a filial"), std::string::npos);
    exec("UPDATE INVOICE SET IDGERNFINVOI = 'S' WHERE NRINVOICE = '0000000002'");  // flag without a number
    // The flag alone blocks the note even though NRLANCTONF is still empty, which is why this
    // message has no note number to quote.
    EXPECT_EQ(refusal(getItens("0001", "0000000002")),
              "A Invoice 0001/0000000002 já está marcada como com Nota Fiscal gerada; nenhuma outra foi gerada.");

    CallContext ctx;
    cot06000::GeraNFRequest garbage;
    garbage.set_item_data("garbage");
    cot06000::GeraNFReply reply;
    EXPECT_NE(stub_->GeraNF(&ctx, garbage, &reply).error_message().find("corrompidos"), std::string::npos);
    EXPECT_EQ(count("SELECT 1 FROM NOTAFISCAL"), 0);
    EXPECT_EQ(count("SELECT 1 FROM NUMERONF"), 0);
}

TEST_P(GeraNFTest, CallerThatGaveUpWhileWaitingGetsNoNote) {
    // The request is built before the lock is taken and the deadline set, so the 300 ms are spent
    // inside GeraNF and not on these three reads.
    cot06000::GeraNFRequest req;
    req.set_header_data(getInvoice({}).encode());
    req.set_item_data(getItens("0001", "0000000001").encode());
    req.set_message_data(getDadosAdi("0001", "0000000001").encode());
    // Another writer holds the invoice while the caller's deadline passes.
    db_->begin();
    // Called for the row lock its query takes, not for the count; the lock is held until the
    // rollback.
    count("SELECT 1 FROM INVOICE WHERE NRINVOICE = '0000000001'" + std::string(server::rowLockClause(*db_)));
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(300));
    cot06000::GeraNFReply reply;
    EXPECT_EQ(stub_->GeraNF(&ctx, req, &reply).error_code(), grpc::StatusCode::DEADLINE_EXCEEDED);
    db_->rollback();
    // The server's handler goes on once the lock is free; it must not make the note.
    for (int i = 0; i < 30 && count("SELECT 1 FROM NOTAFISCAL") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The loop above gives the handler up to 30 × 50 ms = 1.5 s to finish and ends early only if a
    // note appears, which fails here.
    EXPECT_EQ(count("SELECT 1 FROM NOTAFISCAL"), 0);
    EXPECT_EQ(text("SELECT NRLANCTONF FROM INVOICE WHERE NRINVOICE = '0000000001'"), "");
}

// 9999999999 is the last number that fits; the next, 10000000000, has eleven digits, and cutting
// it to ten would yield a wrong number.
TEST_P(GeraNFTest, NoteNumberPastTenDigitsIsRefusedNeverCut) {
    exec("INSERT INTO NUMERONF (CDFILIAL, CDSERIE, NRULTIMANF) VALUES ('0001', '1', 9999999999)");
    cot06000::GeraNFReply reply;
    const grpc::Status st = geraNF("0001", "0000000001", reply);
    EXPECT_NE(st.error_message().find("chegou ao limite de 10 dígitos"), std::string::npos) << st.error_message();
    EXPECT_EQ(count("SELECT 1 FROM NOTAFISCAL"), 0);
    // The counter must keep its old value: a refusal may not leave it advanced.
    EXPECT_EQ(text("SELECT NRULTIMANF FROM NUMERONF"), "9999999999");
    EXPECT_EQ(text("SELECT NRLANCTONF FROM INVOICE WHERE NRINVOICE = '0000000001'"), "");
}

// NUMERONF has no row yet, so the series goes on from the highest stored note, 41, to 42. The
// seeded note belongs to invoice 0000000777 and so does not count as the note of invoice
// 0000000001.
TEST_P(GeraNFTest, NumberingContinuesAfterNotesAlreadyStored) {
    exec(
        "INSERT INTO NOTAFISCAL (CDFILIAL, CDSERIE, NRNOTAFISCAL, CDFILIALINV, NRINVOICE)"
        " VALUES ('0001', '1', '0000000041', '0001', '0000000777')");
    cot06000::GeraNFReply reply;
    ASSERT_TRUE(geraNF("0001", "0000000001", reply).ok());
    EXPECT_EQ(reply.nr_nota(), "0000000042");
}

// TEST_P bodies run only for instantiated suites, so a new parameterised fixture needs its own
// line here.
INSTANTIATE_ENGINES(MethodsTest);
INSTANTIATE_ENGINES(GeraNFTest);

}  // namespace
}  // namespace servertest
