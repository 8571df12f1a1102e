// The demo data on both engines: what it holds, that the lookups and the server's own
// fiscal-note numbering find it consistent, that its identities and codes are well
// formed, and that PostgreSQL stores exactly what SQLite stores.
#include "db/demo/check_digits.h"
#include "db/demo/demo_catalog.h"
#include "db/demo/demo_data.h"
#include "db/demo/demo_invoices.h"
#include "db/fields/invoice_fields.h"
#include "platform/data/packet.h"
#include "platform/data/text_format.h"
#include "platform/data/utf8.h"
#include "proto/code_form.h"
#include "server/invoice_methods.h"
#include "server/nfe/nfe_signature.h"
#include "server/service_error.h"
#include "server/storage/schema.h"
#include "server/storage/sql_date.h"
#include "tests/server/nfe_test_support.h"
#include "tests/server/scratch_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <unistd.h>

namespace {

using platform::Date;

// Fixed, so that the data and the checks do not depend on the clock. The same day is written out
// as text in some queries and in the GetMovIndice reading below; change them together.
const Date kToday = platform::makeDate(2026, 12, 18);

// An empty store with the schema.
class Store {
public:
    // scratch_ is declared first because db_ is opened from it during construction.
    explicit Store(const std::string& engine) : scratch_(engine), db_(scratch_.open()) { server::migrateSchema(*db_); }
    server::Database& db() { return *db_; }

private:
    storetest::ScratchStore scratch_;
    std::unique_ptr<server::Database> db_;  // closed before the store goes
};

// Runs a query and returns each cell as text. Parameters are all bound as text, whatever the
// column's type; params counts from 0 and binding from 1, hence i + 1.
std::vector<std::vector<std::string>> rows(server::Database& db, const std::string& sql,
                                           const std::vector<std::string>& params = {}) {
    auto st = db.prepare(sql);
    for (std::size_t i = 0; i < params.size(); ++i) st->bindText(static_cast<int>(i + 1), params[i]);
    std::vector<std::vector<std::string>> out;
    while (st->step()) {
        std::vector<std::string> row;
        row.reserve(std::size_t(st->columnCount()));
        for (int c = 0; c < st->columnCount(); ++c) row.emplace_back(st->columnText(c));
        out.push_back(std::move(row));
    }
    return out;
}

// Keeps the first column only; any further columns of the query are dropped.
std::vector<std::string> column(server::Database& db, const std::string& sql) {
    std::vector<std::string> out;
    for (auto& r : rows(db, sql)) out.push_back(r.at(0));
    return out;
}

// Reads the first cell as a whole number, which serves stored numbers as well as counts, since
// leading zeros do not matter to stoll. A query that returns no row throws from at(0).
long long countOf(server::Database& db, const std::string& sql) { return std::stoll(column(db, sql).at(0)); }

// Column `c` of the current rows holds the same value: equal texts, or numbers of the same
// double (SQLite writes a double's text with 15 digits, PostgreSQL with all it needs).
bool sameValue(const server::Statement& a, const server::Statement& b, int c) {
    if (a.columnText(c) == b.columnText(c)) return true;
    // The whole text must be a number: for "12abc" from_chars stops after 12, ptr is not at the
    // end, and the text does not count as one.
    auto isNumber = [](std::string_view t) {
        double x = 0;
        const auto r = std::from_chars(t.data(), t.data() + t.size(), x);
        return !t.empty() && r.ec == std::errc() && r.ptr == t.data() + t.size();
    };
    // Both texts must be numbers before the doubles are compared, because columnDouble reads a
    // text such as "abc" as 0.0 and two different words would then look equal.
    return isNumber(a.columnText(c)) && isNumber(b.columnText(c)) && a.columnDouble(c) == b.columnDouble(c);
}

TEST(DemoCheckDigits, KnownNumbersPassAndAnyChangedDigitFails) {
    EXPECT_TRUE(demo::isValidCnpj("11222333000181"));
    EXPECT_TRUE(demo::isValidCpf("52998224725"));
    EXPECT_EQ(demo::cnpjWithCheckDigits("112223330001"), "11222333000181");
    EXPECT_EQ(demo::cpfWithCheckDigits("529982247"), "52998224725");
    for (const std::string& number : {std::string("11222333000181"), std::string("52998224725")}) {
        // The length tells the two kinds apart: 14 digits for a CNPJ, 11 for a CPF.
        const bool cnpj = number.size() == 14;
        for (std::size_t i = 0; i < number.size(); ++i) {
            std::string changed = number;
            // Raises one digit by one, with 9 going round to 0, so the text stays all digits and
            // only the check digits can reveal the change. Every position is tried, the check
            // digits themselves included.
            changed[i] = static_cast<char>('0' + (changed[i] - '0' + 1) % 10);
            EXPECT_FALSE(cnpj ? demo::isValidCnpj(changed) : demo::isValidCpf(changed)) << changed;
        }
    }
    // One digit short, one too many, with punctuation, and all zeros. The zeros fulfil the
    // check-digit sums, so they have to be refused by a rule of their own.
    for (const char* bad : {"", "1122233300018", "112223330001810", "11.222.333/0001-81", "00000000000000"})
        EXPECT_FALSE(demo::isValidCnpj(bad)) << bad;
    // The repeated 1 also has matching check digits and needs the same separate rule.
    for (const char* bad : {"5299822472", "529.982.247-25", "11111111111"}) EXPECT_FALSE(demo::isValidCpf(bad)) << bad;
}

// Whatever today is, every invoice's due date has a value of its index, and some fall due
// on the day itself.
TEST(DemoBook, IndexValuesCoverEveryDueDateAndDueDatesSpreadAroundToday) {
    // An ordinary day, the first day of a year and a leap day, where date arithmetic is most
    // likely to slip.
    for (Date today : {kToday, platform::makeDate(2027, 1, 1), platform::makeDate(2028, 2, 29)}) {
        const demo::DemoBook book = demo::generateBook(demo::catalog(), today);
        // Both end days count, hence the + 1: from day 10 to day 12 there are 3 values.
        const std::size_t days =
            static_cast<std::size_t>(demo::lastIndexDay(today).days - demo::firstIndexDay(today).days + 1);
        ASSERT_EQ(book.indexValues.size(), demo::catalog().indexes.size());
        for (const demo::IndexSeries& s : book.indexValues) EXPECT_EQ(s.values.size(), days);
        // Each invoice goes into exactly one of the three counts, by its due day against today.
        int past = 0, future = 0, dueToday = 0;
        for (const demo::Invoice& inv : book.invoices) {
            const auto& series = *std::find_if(book.indexValues.begin(), book.indexValues.end(),
                                               [&](const demo::IndexSeries& s) { return s.index == inv.index; });
            // The number of values alone does not show this: the due day itself must lie inside
            // the span of the series.
            EXPECT_NO_THROW(series.on(inv.due)) << inv.branch << "/" << inv.number;
            // Nothing is issued or received in the future and nothing falls due before it was
            // issued; only due dates may lie after today.
            EXPECT_LE(inv.issued.days, today.days);
            EXPECT_GE(inv.due.days, inv.issued.days);
            if (inv.received) {
                EXPECT_LE(inv.received->days, today.days);
            }
            (inv.due.days < today.days ? past : inv.due.days > today.days ? future : dueToday)++;
        }
        EXPECT_GT(past, 50);
        EXPECT_GT(future, 50);
        EXPECT_GT(dueToday, 5);  // the invoice screen opens on the invoices due today
    }
}

// The book depends on the catalog and the day alone, not on a clock or a changing random seed. The
// comparison of the two engines below rests on this, since it loads the data separately into each.
TEST(DemoBook, SameDayGivesTheSameBook) {
    const demo::DemoBook a = demo::generateBook(demo::catalog(), kToday);
    const demo::DemoBook b = demo::generateBook(demo::catalog(), kToday);
    ASSERT_EQ(a.invoices.size(), b.invoices.size());
    for (std::size_t i = 0; i < a.invoices.size(); ++i) {
        EXPECT_EQ(a.invoices[i].number, b.invoices[i].number);
        EXPECT_EQ(a.invoices[i].client, b.invoices[i].client);
        EXPECT_EQ(a.invoices[i].due, b.invoices[i].due);
        EXPECT_EQ(a.invoices[i].total(), b.invoices[i].total());
    }
}

// The parameter is the engine's name, so each test here runs once on SQLite and once on
// PostgreSQL.
class DemoData : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        // Only the PostgreSQL runs need a server; the SQLite ones go ahead without it.
        if (GetParam() == "postgresql") PG_TEST_REQUIRE_SERVER();
        // Every test has a store of its own, because loading refuses one that already holds data
        // and one test adds a note.
        store_ = std::make_unique<Store>(GetParam());
        demo::loadDemoData(db(), kToday);
    }
    server::Database& db() { return store_->db(); }
    std::unique_ptr<Store> store_;
};

TEST_P(DemoData, HoldsTheExportersCompaniesBranchesClientsAndInvoices) {
    EXPECT_EQ(countOf(db(), "SELECT COUNT(*) FROM EMPRESA"), 2);
    EXPECT_EQ(countOf(db(), "SELECT COUNT(*) FROM FILIAL"), 4);
    EXPECT_EQ(countOf(db(), "SELECT COUNT(*) FROM INDICE"), 3);
    EXPECT_EQ(countOf(db(), "SELECT COUNT(*) FROM MENSAGEM"), 12);
    // The third number is the allowed distance: 35 to 45 clients here, 180 to 220 products below.
    EXPECT_NEAR(countOf(db(), "SELECT COUNT(*) FROM CLIENTE"), 40, 5);
    EXPECT_NEAR(countOf(db(), "SELECT COUNT(*) FROM PRODUTO"), 200, 20);
    EXPECT_GE(countOf(db(), "SELECT COUNT(*) FROM TIPOBAIXAREC"), 3);
    const long long invoices = countOf(db(), "SELECT COUNT(*) FROM INVOICE");
    EXPECT_GE(invoices, 200);
    EXPECT_LE(invoices, 500);

    for (const char* type : {"J", "F", "E"})
        EXPECT_GT(countOf(db(), std::string("SELECT COUNT(*) FROM CLIENTE WHERE IDTPIJURCLIE = '") + type + "'"), 3)
            << type;
    EXPECT_GT(countOf(db(), "SELECT COUNT(*) FROM CLIENTE WHERE CDPAISCLIE <> '1058' AND NMPAISCLIE <> ''"), 10);

    // Every invoice has items; some have a note, some do not; messages exist.
    EXPECT_EQ(countOf(db(),
                      "SELECT COUNT(*) FROM INVOICE I WHERE NOT EXISTS (SELECT 1 FROM ITEMINVOICE T"
                      " WHERE T.CDFILIAL = I.CDFILIAL AND T.NRINVOICE = I.NRINVOICE)"),
              0);
    const long long noted = countOf(db(), "SELECT COUNT(*) FROM INVOICE WHERE IDGERNFINVOI = 'S'");
    // With the next line this keeps both groups above 20: of 200 invoices, between 21 and 179 have
    // a note.
    EXPECT_GT(noted, 20);
    EXPECT_LT(noted, invoices - 20);
    // Counts message rows, not invoices that have one, so an invoice with two messages counts
    // twice.
    EXPECT_GT(countOf(db(), "SELECT COUNT(*) FROM DADOSADICINV"), invoices / 2);
    // Due dates around today, with and without receipt.
    EXPECT_GT(countOf(db(), "SELECT COUNT(*) FROM INVOICE WHERE DTVENINVOICE < '2026-12-18'"), 50);
    // Written year first, so that the dates compare in the order of the days even as texts.
    EXPECT_GT(countOf(db(), "SELECT COUNT(*) FROM INVOICE WHERE DTVENINVOICE > '2026-12-18'"), 50);
    EXPECT_GT(countOf(db(), "SELECT COUNT(*) FROM INVOICE WHERE DTRECINVOICE IS NULL"), 20);
}

TEST_P(DemoData, NotesAgreeWithTheirInvoices) {
    // A note exists exactly for the invoices marked "S", with the number they record.
    EXPECT_EQ(countOf(db(),
                      "SELECT COUNT(*) FROM INVOICE I LEFT JOIN NOTAFISCAL N ON N.CDFILIALINV = I.CDFILIAL"
                      " AND N.NRINVOICE = I.NRINVOICE WHERE (I.IDGERNFINVOI = 'S') <> (N.NRNOTAFISCAL IS NOT NULL)"
                      " OR (N.NRNOTAFISCAL IS NOT NULL AND N.NRNOTAFISCAL <> I.NRLANCTONF)"),
              0);
    // Only received invoices have a note, which is why the numbering test below picks an invoice
    // with a receipt date.
    EXPECT_EQ(countOf(db(), "SELECT COUNT(*) FROM INVOICE WHERE IDGERNFINVOI = 'S' AND DTRECINVOICE IS NULL"), 0);
    EXPECT_EQ(countOf(db(), "SELECT COUNT(*) FROM INVOICE WHERE IDGERNFINVOI = 'N' AND NRLANCTONF IS NOT NULL"), 0);
    // Branch 0004 is the one whose series is not registered, so its invoices stay without notes.
    EXPECT_EQ(countOf(db(), "SELECT COUNT(*) FROM INVOICE WHERE IDGERNFINVOI = 'S' AND CDFILIAL = '0004'"), 0);
    // The counters continue after the last stored note of each series.
    for (const auto& r : rows(db(), "SELECT CDFILIAL, CDSERIE, NRULTIMANF FROM NUMERONF")) {
        const auto numbers =
            rows(db(), "SELECT NRNOTAFISCAL FROM NOTAFISCAL WHERE CDFILIAL = ? AND CDSERIE = ?", {r[0], r[1]});
        // Starts at 0, so a series without notes must have its counter at 0.
        long long highest = 0;
        for (const auto& n : numbers) highest = std::max(highest, std::stoll(n[0]));
        EXPECT_EQ(std::stoll(r[2]), highest) << r[0] << "/" << r[1];
        // As long as the numbers differ and start at 1, their count equals the highest only when
        // none is left out: notes 1, 2 and 4 would give 3 against 4.
        EXPECT_EQ(static_cast<long long>(numbers.size()), highest) << "numbers without gaps";
    }
    // Stored subtotals and totals are the sums of the items.
    for (const auto& r : rows(db(),
                              "SELECT I.VRSUBTOTAL, I.VRTOTAL, SUM(T.VRUNITEINVOI), SUM(T.VRITEM)"
                              " FROM INVOICE I JOIN ITEMINVOICE T ON T.CDFILIAL = I.CDFILIAL AND"
                              " T.NRINVOICE = I.NRINVOICE GROUP BY I.CDFILIAL, I.NRINVOICE, I.VRSUBTOTAL,"
                              " I.VRTOTAL")) {
        // The tolerance is a millionth of the sum, since adding doubles in another order may
        // change the last digits: for 50000 it is 0.05.
        EXPECT_NEAR(std::stod(r[0]), std::stod(r[2]), 1e-6 * std::stod(r[2]));
        EXPECT_NEAR(std::stod(r[1]), std::stod(r[3]), 1e-6 * std::stod(r[3]));
    }
}

// The server generates the next note of a demo invoice after the demo's own notes, and
// refuses a second note for one that has it.
TEST_P(DemoData, ServerContinuesTheNoteNumberingOfTheDemo) {
    // One row with only the branch and the invoice number set, which are fields 0 and 1; the other
    // fields are left unset.
    auto itemPacket = [&](const std::string& branch, const std::string& number) {
        platform::PacketBuilder b(invoice::itemFields());
        b.addRow();
        b.setText(0, branch);
        b.setText(1, number);
        return std::move(b).encode();
    };
    auto request = [&](const std::string& branch, const std::string& number) {
        server::NoteRequest r;
        // Built from the field definitions with no row added, as is messageData below.
        r.headerData = platform::Packet(invoice::headerFields()).encode();
        r.itemData = itemPacket(branch, number);
        r.messageData = platform::Packet(invoice::messageFields()).encode();
        r.filiProc = "0001";
        r.dataProc = kToday;
        // Signing is a function carried by the request, so the test can put its own certificate in
        // place. The first two arguments are not used.
        r.issuing.sign = [](const std::string&, const std::string&, const std::string& xml) {
            return server::nfe::signInfNFe(xml, nfetest::testCertificate());
        };
        return r;
    };
    const auto open = rows(db(),
                           "SELECT CDFILIAL, NRINVOICE FROM INVOICE WHERE IDGERNFINVOI = 'N' AND"
                           " DTRECINVOICE IS NOT NULL AND CDFILIAL = '0002' ORDER BY NRINVOICE");
    ASSERT_FALSE(open.empty());
    // Read before geraNF runs, since the new note moves the counter on.
    const long long last = countOf(db(), "SELECT NRULTIMANF FROM NUMERONF WHERE CDFILIAL = '0002'");
    server::CallStats stats;
    const server::NoteResult note = server::geraNF(db(), request(open[0][0], open[0][1]), stats);
    // Compared as numbers, so zeros in front of the text do not matter: after 12 the next note
    // must be 13.
    EXPECT_EQ(std::stoll(note.nrNota), last + 1);
    // The demo's reference data makes a note the official schemas accept.
    const auto xml =
        rows(db(), "SELECT DSXMLNFE FROM NOTAFISCAL WHERE CDFILIAL = '0002' AND NRNOTAFISCAL = '" + note.nrNota + "'");
    // The number must find exactly one stored note in the branch, which also shows that the
    // returned text is the stored one.
    ASSERT_EQ(xml.size(), 1u);
    EXPECT_TRUE(nfetest::isValidNFe(xml[0][0]));

    const auto noted = rows(db(), "SELECT CDFILIAL, NRINVOICE FROM INVOICE WHERE IDGERNFINVOI = 'S'");
    // Without a noted invoice the refusal below would have nothing to test, and noted[0] would not
    // exist.
    ASSERT_FALSE(noted.empty());
    EXPECT_THROW(server::geraNF(db(), request(noted[0][0], noted[0][1]), stats), server::ServiceError);
    EXPECT_THROW(demo::loadDemoData(db(), kToday), server::DatabaseError);  // a store with data is left alone
}

TEST_P(DemoData, BranchWithUnregisteredSeriesIsFoundOnlyWithoutTheSeriesJoin) {
    // The text stops after an AND, so each use must add the last condition. The company joins are
    // always there; the condition on the series is what can lose a branch.
    const std::string branchLookup =
        "SELECT\n  F.CDFILIAL,\n  F.CDEMPRESA,\n  F.NMFILIAL,\n  E.NMEMPRESA\nFROM\n  FILIAL  F,\n  EMPRESA E,\n"
        "  SERIENF N\nWHERE\n  F.CDEMPRESA = E.CDEMPRESA AND\n  F.CDEMPRESA = N.CDEMPRESA AND\n";
    // 0004 is absent because no row of SERIENF has both its company and its series, and an inner
    // join drops a row without a partner.
    const auto picked = column(db(), branchLookup + "  F.CDSERIE   = N.CDSERIE\nORDER BY\n  F.CDFILIAL");
    EXPECT_EQ(picked, (std::vector<std::string>{"0001", "0002", "0003"}));
    for (const char* code : {"0001", "0002", "0003", "0004"}) {
        const auto found = rows(db(),
                                branchLookup +
                                    "  F.CDSERIE   = N.CDSERIE   AND\n  F.CDFILIAL  = ?\nORDER BY\n"
                                    "  F.CDFILIAL\n ",
                                {code});
        // The same join narrowed to one code: no row for the branch without a series, exactly one
        // for each of the others.
        EXPECT_EQ(found.size(), std::string(code) == demo::kBranchWithoutSeries ? 0u : 1u) << code;
    }
    // Without SERIENF in the query all four branches appear, so 0004 is registered and only the
    // join hides it.
    EXPECT_EQ(column(db(), "SELECT\n  CDFILIAL,\n  NMFILIAL\nFROM\n  FILIAL\nORDER BY\n  CDFILIAL\n "),
              (std::vector<std::string>{"0001", "0002", "0003", "0004"}));
    // The hidden branch has invoices of its own, so the case can be met in the demo data.
    EXPECT_GT(countOf(db(), "SELECT COUNT(*) FROM INVOICE WHERE CDFILIAL = '0004'"), 0);
}

TEST_P(DemoData, InscriptionsAreValidForTheirPersonType) {
    for (const auto& r : rows(db(), "SELECT IDTPIJURCLIE, NRINSJURCLIE, CDCLIENTE FROM CLIENTE")) {
        if (r[0] == "J") {
            EXPECT_TRUE(demo::isValidCnpj(r[1])) << r[2] << " " << r[1];
        } else if (r[0] == "F") {
            // A person of type F is checked as a CPF, one of type J as a CNPJ.
            EXPECT_TRUE(demo::isValidCpf(r[1])) << r[2] << " " << r[1];
        } else {
            // Any other type must be E, which has no check digits to test; its inscription only
            // has to be there. An unknown type fails here instead of passing unchecked.
            EXPECT_EQ(r[0], "E");
            EXPECT_FALSE(r[1].empty()) << r[2];
        }
    }
    for (const auto& r : rows(db(), "SELECT NRINSJUREMPR FROM EMPRESA")) EXPECT_TRUE(demo::isValidCnpj(r[0])) << r[0];
}

TEST_P(DemoData, CodesAreInTheHostsCodeForm) {
    // The number is the exact width of the code. The same code has one width in each table it
    // appears in, since the references are matched as they are stored: "1" would not meet "0001"
    // as text.
    const std::pair<const char*, int> codes[] = {
        {"SELECT CDEMPRESA FROM EMPRESA", 2},
        {"SELECT CDFILIAL FROM FILIAL", 4},
        {"SELECT CDINDICE FROM INDICE", 4},
        {"SELECT CDTPBAIXAREC FROM TIPOBAIXAREC", 2},
        {"SELECT CDMENSAGEM FROM MENSAGEM", 3},
        {"SELECT CDPRODUTO FROM PRODUTO", 10},
        {"SELECT CDCLIENTE FROM CLIENTE", 21},
        {"SELECT NRINVOICE FROM INVOICE", 10},
        {"SELECT CDFILIAL FROM INVOICE", 4},
        {"SELECT CDINDICE FROM INVOICE", 4},
        {"SELECT CDTPBAIXAREC FROM INVOICE", 2},
        {"SELECT CDEMPRESA FROM INVOICE", 2},
        {"SELECT NRLANCTONF FROM INVOICE WHERE NRLANCTONF IS NOT NULL", 10},
        {"SELECT CDPRODUTO FROM ITEMINVOICE", 10},
        {"SELECT CDMENSAGEM FROM DADOSADICINV", 3},
    };
    for (const auto& [sql, width] : codes) {
        const auto values = column(db(), sql);
        // With no values the loop below would check nothing and pass.
        ASSERT_FALSE(values.empty()) << sql;
        for (const std::string& v : values) {
            EXPECT_EQ(v.size(), static_cast<std::size_t>(width)) << sql << ": " << v;
            // A stored code must already be in the form that codeForm gives it, so it comes back
            // unchanged. A refused code turns into "<refused>", which equals no code and shows up
            // in the failure.
            EXPECT_EQ(rdm::codeForm(v, width).value_or("<refused>"), v) << sql;
            EXPECT_TRUE(rdm::isAllDigits(v)) << sql << ": " << v;
        }
    }
    // Every reference an invoice makes is registered.
    for (const char* orphan :
         {"SELECT COUNT(*) FROM INVOICE I WHERE NOT EXISTS (SELECT 1 FROM CLIENTE C WHERE C.CDCLIENTE = I.CDCLIENTE)",
          "SELECT COUNT(*) FROM INVOICE I WHERE NOT EXISTS (SELECT 1 FROM INDICE X WHERE X.CDINDICE = I.CDINDICE"
          " AND X.CDTPINDICE = I.CDTPINDICE)",
          "SELECT COUNT(*) FROM INVOICE I WHERE NOT EXISTS (SELECT 1 FROM TIPOBAIXAREC B WHERE B.CDTPBAIXAREC ="
          " I.CDTPBAIXAREC)",
          "SELECT COUNT(*) FROM INVOICE I WHERE NOT EXISTS (SELECT 1 FROM FILIAL F WHERE F.CDFILIAL = I.CDFILIAL"
          " AND F.CDEMPRESA = I.CDEMPRESA)",
          "SELECT COUNT(*) FROM ITEMINVOICE T WHERE NOT EXISTS (SELECT 1 FROM PRODUTO P WHERE P.CDPRODUTO ="
          " T.CDPRODUTO AND P.CDARVPROD = T.CDARVPROD)",
          "SELECT COUNT(*) FROM DADOSADICINV D WHERE NOT EXISTS (SELECT 1 FROM MENSAGEM M WHERE M.CDMENSAGEM ="
          " D.CDMENSAGEM)",
          "SELECT COUNT(*) FROM INVOICE I WHERE NOT EXISTS (SELECT 1 FROM MOVINDICE M WHERE M.CDINDICE = I.CDINDICE"
          " AND M.DTMOVINDICE = I.DTVENINVOICE)"})
        EXPECT_EQ(countOf(db(), orphan), 0) << orphan;
    // The index flags read as numbers.
    for (const std::string& flag : column(db(), "SELECT IDPERVALOR FROM INDICE"))
        EXPECT_TRUE(flag == "0" || flag == "1") << flag;
}

TEST_P(DemoData, TextsAreValidUtf8WithAccentsAndFitTheirFields) {
    // A text must fit the narrowest field it is shown in: the index name, 50 characters
    // in its lookup, is copied into the header's 30.
    std::map<std::string, int> widths;
    // The same field name may appear in several of these packets with different sizes.
    for (const auto& defs : {invoice::headerFields(), invoice::itemFields(), invoice::messageFields()})
        for (const auto& f : defs)
            if (f.type == platform::FieldType::Text) {
                // emplace leaves an existing entry alone and reports added as false; the smaller
                // size is then kept. A name seen with 50 and then with 30 ends at 30, in whichever
                // order they come.
                auto [it, added] = widths.emplace(f.name, f.size);
                if (!added) it->second = std::min(it->second, f.size);
            }
    // Replaces any width found under the message's own name; at() throws if the target field is
    // not among the definitions.
    widths["DSMENSAGEM"] = widths.at("DSDADOADIINV");  // a picked message text becomes the NF message
    const std::pair<const char*, std::vector<const char*>> tables[] = {
        {"EMPRESA", {"NMEMPRESA", "DSENDEEMPR", "NRCEPEMPR", "NMMUNICIPIOEMPR", "NMESTADOEMPR", "NMPAISEMPR"}},
        {"FILIAL", {"NMFILIAL"}},
        {"CLIENTE",
         {"NMFANTCLIE", "NMRAZSOCCLIE", "DSENDECLIE", "DSCOMPENDCLI", "NMBAIRCLIE", "NRCEPCLIE", "NRINSJURCLIE",
          "NMMUNICIPIOCLIE", "NMESTADOCLIE", "NMPAISCLIE", "SGESTADOCLIE", "CDPAISCLIE", "CDMUNICIPIOCLIE"}},
        {"INDICE", {"NMINDICE", "SGINDICE"}},
        {"TIPOBAIXAREC", {"NMTPBAIXAREC"}},
        {"PRODUTO", {"NMPRODUTO", "CDARVPROD"}},
        {"MENSAGEM", {"DSMENSAGEM"}},
        {"INVOICE", {"DSLOCAEMBARQ"}},
        {"DADOSADICINV", {"DSDADOADIINV"}},
    };
    // Counts texts, not letters: each value adds at most one. This shows that accented texts
    // really went through the store, as the UTF-8 check would pass on plain ones too.
    int accented = 0;
    for (const auto& [table, columns] : tables) {
        for (const char* col : columns) {
            // Without this a misspelt column would get a width of 0 from widths[col] below, and
            // its texts would seem too long.
            ASSERT_TRUE(widths.count(col)) << col;
            for (const std::string& v : column(db(), std::string("SELECT ") + col + " FROM " + table)) {
                ASSERT_TRUE(platform::isValidUtf8(v)) << table << "." << col;
                // Sizes are in characters, not bytes: "São" has 3 characters in 4 bytes and needs
                // a width of 3.
                EXPECT_LE(platform::utf8Length(v), static_cast<std::size_t>(widths[col]))
                    << table << "." << col << ": " << v;
                if (v.find("ã") != std::string::npos || v.find("ç") != std::string::npos ||
                    v.find("é") != std::string::npos || v.find("ó") != std::string::npos)
                    ++accented;
            }
        }
    }
    EXPECT_GT(accented, 50);
    // The euro sign takes three bytes in UTF-8; the symbols must come back from both engines
    // exactly as written.
    EXPECT_EQ(column(db(), "SELECT SGINDICE FROM INDICE ORDER BY CDINDICE"), (std::vector<std::string>{"US$", "€", "%"}));
}

// The engine's name becomes the end of each test's name, where GoogleTest accepts only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Engines, DemoData, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

// The same demo store on PostgreSQL and on SQLite.
class DemoOnBothEngines : public ::testing::Test {
protected:
    void SetUp() override {
        PG_TEST_REQUIRE_SERVER();
        pg_ = std::make_unique<Store>("postgresql");
        sqlite_ = std::make_unique<Store>("sqlite");
        // Both loads use the same day. With another day on one side the two books would differ and
        // every comparison below would fail.
        demo::loadDemoData(pg_->db(), kToday);
        demo::loadDemoData(sqlite_->db(), kToday);
    }
    // The PostgreSQL store; the tests reach the SQLite one through sqlite_.
    server::Database& db() { return pg_->db(); }
    std::unique_ptr<Store> pg_, sqlite_;
};

// PostgreSQL stores exactly what SQLite stores: texts, dates and every bit of the values.
TEST_F(DemoOnBothEngines, HoldTheSameRows) {
    Store& sqlite = *sqlite_;
    // Each dump sorts its rows, because without ORDER BY the engines may return them in any order
    // and they could not be compared one by one.
    const char* dumps[] = {
        "SELECT CDFILIAL, NRINVOICE, CDCLIENTE, CDINDICE, DSLOCAEMBARQ, IDGERNFINVOI, NRLANCTONF, DTRECINVOICE,"
        " DTVENINVOICE, DTINVOICE, VRPEACRINVOI, VRSUBTOTAL, VRTOTAL FROM INVOICE ORDER BY CDFILIAL, NRINVOICE",
        "SELECT CDFILIAL, NRINVOICE, NRSEQITINVOI, CDPRODUTO, VRUNITEINVOI, VRITEM FROM ITEMINVOICE"
        " ORDER BY CDFILIAL, NRINVOICE, NRSEQITINVOI",
        "SELECT CDINDICE, DTMOVINDICE, VRMOVINDICE FROM MOVINDICE ORDER BY CDINDICE, DTMOVINDICE",
        "SELECT CDFILIAL, CDSERIE, NRNOTAFISCAL, VRINDICE, VRTOTALNF FROM NOTAFISCAL"
        " ORDER BY CDFILIAL, CDSERIE, NRNOTAFISCAL",
        "SELECT CDCLIENTE, NMFANTCLIE, NMRAZSOCCLIE, DSCOMPENDCLI, NMPAISCLIE FROM CLIENTE ORDER BY CDCLIENTE",
    };
    for (const char* sql : dumps) {
        auto a = sqlite.db().prepare(sql);
        auto b = db().prepare(sql);
        std::size_t n = 0;
        while (true) {
            // Both sides move on together, so if one has fewer rows the test fails at the first
            // row that only the other has.
            const bool ra = a->step(), rb = b->step();
            ASSERT_EQ(ra, rb) << sql << " row " << n;
            if (!ra) break;
            for (int c = 0; c < a->columnCount(); ++c) {
                // Checked apart from the value, so that a null on one side is not taken for an
                // empty text on the other.
                ASSERT_EQ(a->columnIsNull(c), b->columnIsNull(c)) << sql << " row " << n << " col " << c;
                EXPECT_TRUE(sameValue(*a, *b, c))
                    << sql << " row " << n << " col " << c << ": " << a->columnText(c) << " vs " << b->columnText(c);
            }
            ++n;
        }
        // Two empty results would agree as well, so every dump must have returned something.
        EXPECT_GT(n, 0u) << sql;
    }
}

// The server's readings of the demo store give byte-identical packets on both engines.
TEST_F(DemoOnBothEngines, ServerReadsTheSamePackets) {
    Store& sqlite = *sqlite_;
    server::CallStats stats;
    // A name for the failure message and the call to make; the same function runs against each
    // engine.
    struct Reading {
        std::string what;
        std::function<std::string(server::Database&)> read;
    };
    std::vector<Reading> readings{
        {"GetInvoice", [&](server::Database& db) { return server::getInvoice(db, nullptr, {}, stats, {}); }},
        {"GetInvoice S",
         [&](server::Database& db) {
             // A filtered reading next to the open one: invoices marked "S" that fall due in a
             // range of months around kToday.
             server::InvoiceFilter f;
             f.idGerNF = "S";
             f.dtVencIni = platform::makeDate(2026, 6, 1);
             f.dtVencFim = platform::makeDate(2027, 1, 31);
             return server::getInvoice(db, nullptr, f, stats, {});
         }},
        {"GetMovIndice",
         [&](server::Database& db) { return server::getMovIndice(db, "0002", "M", "0", "18/12/2026", stats); }},
    };
    // The readings run after these loops have ended, so branch and key are captured by value,
    // while stats outlives them and is shared by reference.
    for (const char* branch : {"0001", "0002", "0003", "0004"})
        readings.push_back({std::string("GetMax ") + branch,
                            [&, branch](server::Database& db) { return server::getMax(db, branch, stats); }});
    // Picks up to four invoices that have an entry numbered 2 in DADOSADICINV. The keys come from
    // SQLite and serve both engines, which works because both hold the same rows.
    for (const auto& key : rows(sqlite.db(),
                                "SELECT CDFILIAL, NRINVOICE FROM DADOSADICINV WHERE NRDADOADIINV = '2'"
                                " ORDER BY CDFILIAL DESC, NRINVOICE LIMIT 4")) {
        readings.push_back({"GetItens " + key[0] + "/" + key[1],
                            [&, key](server::Database& db) { return server::getItens(db, key[0], key[1], stats); }});
        readings.push_back({"GetDadosAdi " + key[0] + "/" + key[1],
                            [&, key](server::Database& db) { return server::getDadosAdi(db, key[0], key[1], stats); }});
    }
    for (const Reading& r : readings) {
        const std::string fromSqlite = r.read(sqlite.db());
        const std::string fromPostgres = r.read(db());
        // Without this check two packets with no rows would pass as equal.
        EXPECT_GT(platform::Packet::decode(fromSqlite).rowCount(), 0u) << r.what;
        // Compared with == inside EXPECT_TRUE, so that a failure names the reading instead of
        // printing two whole binary packets.
        EXPECT_TRUE(fromSqlite == fromPostgres) << r.what;
    }
}

}  // namespace
