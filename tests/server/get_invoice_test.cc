// GetInvoice: the filter's criteria, the list format, hostile codes, the 47 header fields.
#include "proto/pick_list.h"
#include "server/invoice_methods.h"
#include "server/storage/connection_pool.h"
#include "tests/server/server_fixture.h"

#include <map>

namespace servertest {
namespace {

// Seeds four invoices whose branch, client, due date and note differ enough for one criterion at a
// time to separate them. The tests then compare the rows that come back with the short keys built
// by keys().
class GetInvoiceTest : public ServerTest {
protected:
    // A skip raised in the base SetUp only returns from that function, so this override has to ask
    // IsSkipped() itself. Without the return it would go on to insert rows for an engine that is
    // not being tested.
    void SetUp() override {
        ServerTest::SetUp();
        if (IsSkipped()) return;
        insertInvoice("0001", "0000000001", "C1", date(2026, 12, 10));
        // The fifth argument is the note number. This is the one invoice that has it, so "S"
        // selects it alone, and the header test reads it back as NRLANCTONF.
        insertInvoice("0001", "0000000002", "C2", date(2026, 12, 18), "0000000007");
        // Branch 0002 repeats the number 0000000001, so a number identifies an invoice only
        // together with its branch.
        insertInvoice("0002", "0000000001", "C1", date(2026, 12, 20));
        insertInvoice("0001", "0000000010", "C3", date(2027, 1, 5));
    }

    // Turns row r into "branch/last digits" and keeps the packet's order, so comparing the vectors
    // checks the sort as well as the selection. substr(8) drops the first eight of ten digits:
    // "0000000010" in branch 0001 becomes "0001/10". A number shorter than eight characters would
    // throw.
    static std::vector<std::string> keys(const platform::Packet& p) {
        std::vector<std::string> out;
        const int b = p.fieldIndex("CDFILIAL"), n = p.fieldIndex("NRINVOICE");
        for (std::size_t r = 0; r < p.rowCount(); ++r)
            out.push_back(std::string(p.text(b, r)) + "/" + std::string(p.text(n, r)).substr(8));
        return out;
    }
};

// One call and the rows it must return. An empty string or an empty optional leaves that criterion
// open, and expected is in branch, then number order.
struct FilterCase {
    const char* name;
    std::string idGerNF, listaClie, idTCliente, listaFil, idTFilial;
    std::optional<platform::Date> from, to;
    std::vector<std::string> expected;
};

TEST_P(GetInvoiceTest, FilterSelectsTheListedInvoicesInBranchNumberOrder) {
    using rdm::encodePickList;
    const auto d = [](int y, int m, int dd) { return std::optional<platform::Date>(date(y, m, dd)); };
    const FilterCase cases[] = {
        {"no criteria", "", "", "", "", "", {}, {}, {"0001/01", "0001/02", "0001/10", "0002/01"}},
        {"note generated", "S", "", "", "", "", {}, {}, {"0001/02"}},
        {"no note", "N", "", "", "", "", {}, {}, {"0001/01", "0001/10", "0002/01"}},
        {"all clients wins over a list",
         "",
         encodePickList({"C2"}),
         "T",
         "",
         "",
         {},
         {},
         {"0001/01", "0001/02", "0001/10", "0002/01"}},
        {"one client", "", encodePickList({"C1"}), "", "", "", {}, {}, {"0001/01", "0002/01"}},
        {"two clients", "", encodePickList({"C1", "C3"}), "", "", "", {}, {}, {"0001/01", "0001/10", "0002/01"}},
        {"branch list", "", "", "", encodePickList({"0002"}), "", {}, {}, {"0002/01"}},
        {"branch typed short", "", "", "", encodePickList({"2"}), "", {}, {}, {"0002/01"}},
        {"due range inclusive", "", "", "", "", "", d(2026, 12, 18), d(2026, 12, 20), {"0001/02", "0002/01"}},
        {"one day", "", "", "", "", "", d(2026, 12, 10), d(2026, 12, 10), {"0001/01"}},
        {"inverted range", "", "", "", "", "", d(2026, 12, 20), d(2026, 12, 18), {}},
        {"all together", "N", encodePickList({"C1"}), "", encodePickList({"0001"}), "", d(2026, 1, 1), d(2027, 12, 31), {"0001/01"}},
        {"quote in a code", "", encodePickList({"C1' OR '1'='1"}), "", "", "", {}, {}, {}},
        {"comma in a code", "", encodePickList({"C1,C2"}), "", "", "", {}, {}, {}},
        {"SQL in a code", "", encodePickList({"'); DELETE FROM INVOICE; --"}), "", "", "", {}, {}, {}},
        {"empty code", "", encodePickList({""}), "", "", "", {}, {}, {}},
    };
    for (const FilterCase& c : cases) {
        cot06000::GetInvoiceRequest req;
        req.set_id_ger_nf(c.idGerNF);
        req.set_lista_clie(c.listaClie);
        req.set_id_t_cliente(c.idTCliente);
        req.set_lista_fil(c.listaFil);
        req.set_id_t_filial(c.idTFilial);
        if (c.from) req.mutable_dt_venc_ini()->set_days(c.from->days);
        if (c.to) req.mutable_dt_venc_fim()->set_days(c.to->days);
        EXPECT_EQ(keys(getInvoice(req)), c.expected) << c.name;
    }
    EXPECT_EQ(count("SELECT 1 FROM INVOICE"), 4) << "a hostile code changed the store";
}

TEST_P(GetInvoiceTest, AnswersAllHeaderFieldsWithNamesFromReferenceTablesAndEchoesItsArguments) {
    cot06000::GetInvoiceRequest req;
    req.set_id_ger_nf("S");
    req.set_id_t_cliente("T");
    req.set_lista_fil(rdm::encodePickList({"0001"}));
    req.mutable_dt_venc_ini()->set_days(date(2026, 12, 18).days);
    req.mutable_dt_venc_fim()->set_days(date(2026, 12, 18).days);
    CallContext ctx;
    cot06000::GetInvoiceReply reply;
    ASSERT_TRUE(stub_->GetInvoice(&ctx, req, &reply).ok());
    ASSERT_TRUE(reply.result().ok()) << reply.result().message();
    EXPECT_EQ(reply.args().SerializeAsString(), req.SerializeAsString());

    // The screen's header dataset takes the packet as it is.
    auto ds = dataset(platform::Packet::decode(reply.result().payload()), invoice::headerFields());
    ASSERT_EQ(ds->RecordCount(), 1);
    EXPECT_EQ(ds->FieldCount(), 47);
    EXPECT_EQ(ds->FieldByName("NMFANTCLIE").AsString(), "Café Bom");
    EXPECT_EQ(ds->FieldByName("NMFILIAL").AsString(), "Matriz");
    EXPECT_EQ(ds->FieldByName("NMEMPRESA").AsString(), "Exportadora Ipê");
    EXPECT_EQ(ds->FieldByName("SGINDICE").AsString(), "US$");
    EXPECT_EQ(ds->FieldByName("IDPERVALOR").AsString(), "0");
    EXPECT_EQ(ds->FieldByName("NMTPBAIXAREC").AsString(), "Carta de crédito");
    EXPECT_EQ(ds->FieldByName("NRLANCTONF").AsString(), "0000000007");
    EXPECT_EQ(ds->FieldByName("DTVENINVOICE").AsDate(), date(2026, 12, 18));
    EXPECT_DOUBLE_EQ(ds->FieldByName("VRPEACRINVOI").AsFloat(), 10);
}

// The note's state comes with the list (no call per row): the invoice's note as stored,
// empty for an invoice without one; the single-invoice read agrees.
TEST_P(GetInvoiceTest, ListCarriesTheStateOfEachInvoicesNote) {
    exec(
        "INSERT INTO NOTAFISCAL (CDFILIAL, CDSERIE, NRNOTAFISCAL, CDFILIALINV, NRINVOICE, IDSITUACAONFE)"
        " VALUES ('0001', '1', '0000000007', '0001', '0000000002', 'Rejeitada')");
    exec(
        "INSERT INTO NOTAFISCAL (CDFILIAL, CDSERIE, NRNOTAFISCAL, CDFILIALINV, NRINVOICE, IDSITUACAONFE)"
        " VALUES ('0002', '1', '0000000003', '0002', '0000000001', 'Em processamento')");
    const platform::Packet list = getInvoice({});
    const int state = list.fieldIndex("IDSITUACAONFE");
    ASSERT_GE(state, 0);
    std::vector<std::string> states;
    for (std::size_t r = 0; r < list.rowCount(); ++r)
        states.push_back(list.isNull(std::size_t(state), r) ? "-" : std::string(list.text(std::size_t(state), r)));
    EXPECT_EQ(keys(list), (std::vector<std::string>{"0001/01", "0001/02", "0001/10", "0002/01"}));
    EXPECT_EQ(states, (std::vector<std::string>{"-", "Rejeitada", "-", "Em processamento"}));

    server::CallStats stats;
    const platform::Packet row = platform::Packet::decode(server::getInvoiceRow(*db_, "0001", "0000000002", stats));
    ASSERT_EQ(row.rowCount(), 1u);
    EXPECT_EQ(row.text(std::size_t(row.fieldIndex("IDSITUACAONFE")), 0), "Rejeitada");
}

// Each text breaks the length-prefixed form in its own way: no length, a length of 4 before two
// characters, a trailing comma, a length with a leading zero, and two entries with nothing between
// them.
TEST_P(GetInvoiceTest, MalformedListIsRefusedWithAClearMessage) {
    for (const char* list : {"C1", "4:C1", "2:C1,", "02:C1", "2:C12:C2"}) {
        cot06000::GetInvoiceRequest req;
        req.set_lista_clie(list);
        CallContext ctx;
        cot06000::GetInvoiceReply reply;
        ASSERT_TRUE(stub_->GetInvoice(&ctx, req, &reply).ok());
        EXPECT_FALSE(reply.result().ok()) << list;
        EXPECT_EQ(reply.result().message(), "A lista de clientes do filtro está mal formada.") << list;
    }
}

// Lists as long as the multi pick can make them (every row of a large client table), with
// codes holding the characters that JSON and SQL quote.
TEST_P(GetInvoiceTest, FiftyThousandCodesPerListSelectExactlyTheirInvoices) {
    // The generated codes match none of the four invoices. They are there for the size of the list
    // and for the quoting of comma, quote, backslash and tab.
    std::vector<std::string> clients, branches;
    for (int i = 0; i < 50000; ++i) {
        clients.push_back(std::string("K").append(std::to_string(i)).append(",\"\\:'\t"));
        branches.push_back(std::string("B").append(std::to_string(i)).append("\""));
    }
    // The real codes sit near the start and in the very last place, so a list cut short would lose
    // C3 and with it 0001/10. C1 also has an invoice in branch 0002, which the branch list keeps
    // out.
    clients[7] = "C1";
    clients[49999] = "C3";
    branches[25000] = "1";  // a short code, in the stored form "0001"
    // The explicit length of 3 keeps the zero byte inside the code. Built from the literal alone,
    // the string would end at "Z".
    branches.push_back(std::string("Z\0Z", 3));
    cot06000::GetInvoiceRequest req;
    req.set_lista_clie(rdm::encodePickList(clients));
    req.set_lista_fil(rdm::encodePickList(branches));
    EXPECT_EQ(keys(getInvoice(req)), (std::vector<std::string>{"0001/01", "0001/10"}));
    req.set_id_ger_nf("N");
    // Takes indexes 0 to 24999 and so stops just before the "1" at 25000. No real branch is left,
    // and the answer must be empty although both invoices match "N".
    req.set_lista_fil(rdm::encodePickList(std::vector<std::string>(branches.begin(), branches.begin() + 25000)));
    EXPECT_EQ(keys(getInvoice(req)), std::vector<std::string>{});
}

INSTANTIATE_ENGINES(GetInvoiceTest);

}  // namespace
}  // namespace servertest

namespace servertest {
namespace {

// A long list is read in key ranges on several connections and joined: it must equal the
// list read by one query, nulls, texts, names from the reference tables, the state of each
// invoice's newest note and order included.
class LongListTest : public ServerTest {};

TEST_P(LongListTest, ListReadInPartsEqualsTheListReadAtOnce) {
    const bool sqlite = GetParam() == "sqlite";
    const std::string number = sqlite ? "printf('%010d', i)" : "lpad(i::text, 10, '0')";
    const std::string branch = sqlite ? "printf('%04d', 1 + i % 3)" : "lpad((1 + i % 3)::text, 4, '0')";
    const auto series = [&](const std::string& insert, const std::string& select) {
        exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 70000) " + insert + " SELECT " +
             select);
    };
    series(
        "INSERT INTO INVOICE (CDFILIAL, NRINVOICE, CDCLIENTE, CDEMPRESA, CDINDICE, CDTPBAIXAREC, DSLOCAEMBARQ, "
        "DTVENINVOICE, VRTOTAL)",
        branch + ", " + number +
            ", CASE WHEN i % 5 = 0 THEN NULL ELSE 'C' || (1 + i % 4) END, "
            "CASE WHEN i % 4 = 0 THEN NULL ELSE '01' END, CASE WHEN i % 2 = 0 THEN '0001' ELSE '0009' END, '01', "
            "CASE WHEN i % 7 = 0 THEN NULL ELSE 'Porto nº ' || i END, "
            "CASE WHEN i % 11 = 0 THEN NULL ELSE '2026-12-18' END, i * 1.5 FROM n");
    // The fixture has no branch 0003, client C4 or index 0009: their names are null.
    // Every even invoice has a current note, every sixth a released one before it, and
    // some odd ones only a released note; one note's invoice is not listed at all.
    const std::string note = sqlite ? "printf('%09d', 2 * i)" : "lpad((2 * i)::text, 9, '0')";
    const std::string older = sqlite ? "printf('%09d', 2 * i - 1)" : "lpad((2 * i - 1)::text, 9, '0')";
    const std::string columns =
        "INSERT INTO NOTAFISCAL (CDFILIAL, CDSERIE, NRNOTAFISCAL, CDFILIALINV, NRINVOICE, "
        "IDSITUACAONFE, DTLIBERACAONF)";
    series(columns,
           branch + ", '1', " + note + ", " + branch + ", " + number + ", 'Autorizada', NULL FROM n WHERE i % 2 = 0");
    series(columns, branch + ", '1', " + older + ", " + branch + ", " + number +
                        ", 'Cancelada', '2026-12-01 10:00:00' FROM n WHERE i % 6 = 0 OR i % 10 = 5");
    exec(columns + " VALUES ('0001', '2', '000000001', '0001', '9999999999', 'Autorizada', NULL)");
    server::InvoiceFilter all;
    server::CallStats once, parts;
    auto db = server_->pool().acquire();
    const std::string whole = server::getInvoice(*db, nullptr, all, once, {});
    const std::string joined = server::getInvoice(*db, &server_->pool(), all, parts, {});
    EXPECT_EQ(once.rowsOut, 70000u);
    EXPECT_EQ(parts.rowsOut, 70000u);
    EXPECT_TRUE(whole == joined) << "the joined list differs from the list read at once";
    EXPECT_GE(server_->pool().openConnections(), 2u) << "the list was not read in parts";
    // Listed branches with one left out between them: a part's key range spans it.
    server::InvoiceFilter listed;
    listed.listaFil = rdm::encodePickList({"1", "3"});
    server::CallStats listedOnce, listedParts;
    const std::string listedWhole = server::getInvoice(*db, nullptr, listed, listedOnce, {});
    EXPECT_TRUE(listedWhole == server::getInvoice(*db, &server_->pool(), listed, listedParts, {}))
        << "the joined list of two branches differs from the list read at once";
    EXPECT_EQ(listedParts.rowsOut, listedOnce.rowsOut);
    EXPECT_EQ(platform::Packet::decode(listedWhole).rowCount(), 46666u);
    const platform::Packet p = platform::Packet::decode(joined);
    std::size_t nulls = 0;
    for (std::size_t r = 0; r < p.rowCount(); ++r) nulls += p.isNull(p.fieldIndex("DSLOCAEMBARQ"), r);
    EXPECT_EQ(nulls, 10000u);
    // The names and the newest notes are there, so the two reads cannot agree by missing them.
    std::map<std::string, std::size_t> states;
    std::size_t named = 0;
    for (std::size_t r = 0; r < p.rowCount(); ++r) {
        const int state = p.fieldIndex("IDSITUACAONFE");
        ++states[p.isNull(state, r) ? "" : std::string(p.text(state, r))];
        named += !p.isNull(p.fieldIndex("NMFANTCLIE"), r);
    }
    EXPECT_EQ(states["Autorizada"], 35000u);
    EXPECT_EQ(states["Cancelada"], 7000u);
    EXPECT_EQ(named, 42000u);  // C1 to C3 where the client is set
    // Far above gRPC's 4 MB default: the server's send limit is set for whole lists.
    ASSERT_GT(joined.size(), 8u * 1024 * 1024);
    EXPECT_EQ(getInvoice({}).rowCount(), 70000u);
}

INSTANTIATE_ENGINES(LongListTest);

}  // namespace
}  // namespace servertest
