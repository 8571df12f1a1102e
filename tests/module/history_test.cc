// The history of an invoice on the screen: the command of the form page shows, in a
// read-only table, who changed what of the current stored invoice, from what to what; and
// the table's lines as the user reads them.
#include "invoice/history_view.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/table_dialog.h"
#include "tests/module/entry_fixture.h"

#include <pwd.h>
#include <unistd.h>

#include <QTableWidget>

#include <regex>

namespace {

using Record = platform::ScriptedDialogs::Record;

// Strips trailing blanks only, leaving leading ones; a text of nothing but blanks comes back
// empty.
std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Adds a lookup by field label to the entry fixture, so a check does not depend on where a change
// lands among the table's lines.
class InvoiceHistory : public cottest::EntryFixture {
protected:
    // The line of the table about `field` (its label), or null.
    static const std::vector<std::string>* line(const Record& table, const std::string& field) {
        // The first match wins, and the pointer returned points into `table`, so it is good only
        // while that record lives. The size test comes first because it guards the read of row[4].
        for (const auto& row : table.tableRows)
            if (row.size() == 7 && row[4] == field) return &row;
        return nullptr;
    }
};

TEST_F(InvoiceHistory, AConfirmedChangeShowsWithWhoMadeItAndTheCommandWaitsForAStoredInvoice) {
    f->ShowPage(f->tshFormulario);
    ASSERT_TRUE(f->sbtHistorico->isEnabled());
    ASSERT_TRUE(f->mnuHistorico->isEnabled());
    const std::string branch = header("CDFILIAL"), number = header("NRINVOICE");
    dialogs_.expectInformation("não tem alterações registradas");  // demo rows are loaded, not changed
    f->sbtHistorico->Click();

    // Read before the edit overwrites it, as this is the old value the "De" column must show. It
    // is trimmed because the table is expected to give it without padding.
    const std::string before = trimmed(header("DSLOCAEMBARQ"));
    f->cdsInvoice.Edit();
    f->cdsInvoice.FieldByName("DSLOCAEMBARQ").SetAsString("Porto de Itajaí");
    EXPECT_FALSE(f->sbtHistorico->isEnabled()) << "a change not yet stored";
    f->sbtConfirmar->Click();
    ASSERT_FALSE(f->Editando());
    ASSERT_TRUE(f->sbtHistorico->isEnabled());

    dialogs_.expectTable("Histórico da Invoice " + branch + "/" + number);
    f->sbtHistorico->Click();
    const Record& shown = dialogs_.log().back();
    // Checked before the columns and lines are read, since the last logged step has to be the
    // table for them to mean anything.
    ASSERT_EQ(shown.step, platform::ScriptedDialogs::Step::Table);
    EXPECT_EQ(shown.columns,
              (std::vector<std::string>{"Data/hora", "Usuário", "Operação", "Registro", "Campo", "De", "Para"}));
    const auto* place = line(shown, "Embarque");
    ASSERT_NE(place, nullptr);
    // A store without users: the server's own user and machine, which are this test's.
    char hostName[256] = {};
    // The size passed leaves out the last byte, which stays zero from the initialiser, so a name
    // cut to fit still ends properly.
    gethostname(hostName, sizeof hostName - 1);
    const struct { std::string user, host; } os{getpwuid(geteuid())->pw_name, hostName};
    // The moment of the change is not known to the test, so only the form of the date and time is
    // checked.
    EXPECT_TRUE(std::regex_match((*place)[0], std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d)"))) << (*place)[0];
    EXPECT_EQ((*place)[1], os.user + "@" + os.host);
    EXPECT_EQ((*place)[2], "Alteração");
    EXPECT_EQ((*place)[3], "Invoice");
    EXPECT_EQ((*place)[5], before);
    EXPECT_EQ((*place)[6], "Porto de Itajaí");

    f->ShowPage(f->tshFolhaDados);
    EXPECT_FALSE(f->sbtHistorico->isEnabled()) << "a command of the form page";
    startNewInvoice();
    EXPECT_FALSE(f->sbtHistorico->isEnabled()) << "an invoice not yet stored";
    EXPECT_FALSE(f->mnuHistorico->isEnabled());
}

// A history packet as the server sends it: one row per changed column.
platform::Packet historyPacket(const std::vector<std::vector<const char*>>& rows) {
    // The order here is the column order of the packet: the value at position c of a test row goes
    // under names[c].
    const char* names[] = {"DTHRAUDITORIA", "NMUSUARIO",   "NMESTACAO",    "DSCERTIFICADO",
                           "NMMETODO",      "NMTABELA",    "DSCHAVE",      "IDOPERACAO",
                           "NMCAMPO",       "IDTIPOCAMPO", "DSVALORANTES", "DSVALORDEPOIS"};
    platform::FieldDefs fields;
    // Every column is text, dates and amounts included, so the table has to convert them itself,
    // guided by IDTIPOCAMPO.
    for (const char* n : names) fields.push_back({n, platform::FieldType::Text, 0, "", false, true, ""});
    platform::PacketBuilder b(fields);
    for (const auto& row : rows) {
        b.addRow();
        // A nullptr is skipped and its column stays null, which differs from an empty text. A row
        // may stop early, but must not hold more values than there are names.
        for (std::size_t c = 0; c < row.size(); ++c)
            if (row[c]) b.setText(c, row[c]);
    }
    // Encoding and decoding again gives the table a packet that has been through its serialised
    // form, not one straight from the builder.
    return platform::Packet::decode(std::move(b).encode());
}

TEST(HistoryTable, LinesSayWhenInLocalTimeWhoWhatAndFromWhatToWhatInPortuguese) {
    // The zone is passed in explicitly, so the expected times do not depend on the zone of the
    // machine running the test.
    const QTimeZone saoPaulo("America/Sao_Paulo");
    ASSERT_TRUE(saoPaulo.isValid()) << "tzdata";
    const platform::Packet p = historyPacket({
        {"2026-12-18T22:10:05.123Z", "maria", "caixa-2", nullptr, "SetItens", "ITEMINVOICE", "3", "A", "VRUNITEINVOI",
         "N", "100", "120.5"},
        {"2026-12-18T22:10:05.123Z", "maria", "caixa-2", nullptr, "SetItens", "ITEMINVOICE", "2", "E", "CDPRODUTO", "T",
         "0100200004", nullptr},
        {"2026-12-19T01:00:00.000Z", nullptr, nullptr, "CN=posto 7", "SetInvoice", "INVOICE", nullptr, "A",
         "DTVENINVOICE", "D", "2026-12-18", "2027-01-05"},
        {"2026-12-19T01:00:00.000Z", "ana", nullptr, nullptr, "GeraNF", "NOTAFISCAL", "1/0000000007", "I", "VRTOTALNF",
         "N", nullptr, "866.25"},
        {"2026-12-19T01:00:00.000Z", "ana", "pc", nullptr, "GeraNF", "ITEMNOTAFISCAL", "1/0000000007/2", "I", "VRITEM",
         "N", nullptr, "288.75"},
        {"2026-12-19T01:00:00.000Z", "ana", "pc", nullptr, "SetInvoice", "INVOICE", nullptr, "A", "CDNOVO", "T", "x", "y"},
        {"2026-12-19T01:00:00.000Z", "ana", "pc", nullptr, "SetItens", "ITEMINVOICE", "1", "A", "VRITEM", "N", "6139.8",
         "6569.586"},
        {"2026-12-19T01:00:00.000Z", "ana", "pc", nullptr, "SetInvoice", "INVOICE", nullptr, "A", "VRPEACRINVOI", "N",
         "12", "12.5"},
    });
    const platform::TableRequest t = cot::historyTable(p, "0001/0000000001", saoPaulo);
    EXPECT_EQ(t.title, "Histórico da Invoice 0001/0000000001");
    // One line per packet row, in packet order, even where rows share a timestamp. The count must
    // hold before the lines are indexed below.
    ASSERT_EQ(t.rows.size(), 8u);
    using Row = std::vector<std::string>;
    // 22:10:05.123 UTC less three hours is 19:10:05, with the milliseconds dropped. Key "3" of
    // ITEMINVOICE becomes "Item 3", and 100 gains two decimals.
    EXPECT_EQ(t.rows[0],
              (Row{"18/12/2026 19:10:05", "maria@caixa-2", "Alteração", "Item 3", "Vr. s/ Imposto", "100,00", "120,50"}));
    // Product codes through the product mask, as the items grid shows them.
    EXPECT_EQ(t.rows[1],
              (Row{"18/12/2026 19:10:05", "maria@caixa-2", "Exclusão", "Item 2", "Produto", "01.002.00004", ""}));
    // Past midnight in UTC is still the day before in São Paulo.
    EXPECT_EQ(t.rows[2], (Row{"18/12/2026 22:00:00", "(não informado) (certificado CN=posto 7)", "Alteração", "Invoice",
                              "Data Vencimento", "18/12/2026", "05/01/2027"}));
    // Without a station the user stands alone, with no "@". The key "1/0000000007" is split at the
    // slash into series and number.
    EXPECT_EQ(t.rows[3], (Row{"18/12/2026 22:00:00", "ana", "Inclusão", "Nota Fiscal 0000000007 (série 1)",
                              "Total da nota", "", "866,25"}));
    // Amounts as the grid shows them; the tax as its edit shows it.
    EXPECT_EQ(t.rows[6][5], "6.139,80");
    // 6569.586 is rounded to the cent, giving 6.569,59, not cut to 6.569,58.
    EXPECT_EQ(t.rows[6][6], "6.569,59");
    // The tax gets no padding decimals: 12 stays "12" and 12.5 becomes "12,5".
    EXPECT_EQ(t.rows[7][5], "12");
    EXPECT_EQ(t.rows[7][6], "12,5");
    // The key "1/0000000007/2" has three parts; the last is the item and the series is left out of
    // the text.
    EXPECT_EQ(t.rows[4][3], "Item 2 da Nota Fiscal 0000000007");
    EXPECT_EQ(t.rows[4][4], "Valor do item");
    EXPECT_EQ(t.rows[5][4], "CDNOVO") << "a column the screen does not know keeps its name";
}

TEST(HistoryTable, TheDialogShowsEveryLineAndEditsNone) {
    platform::TableRequest request{"Histórico", {"Campo", "De", "Para"}, {{"Embarque", "Santos", "Itajaí"}}};
    // The dialog is built but not run: its table must already be filled once the constructor
    // returns.
    platform::TableDialog dialog(request);
    QTableWidget* table = dialog.table();
    ASSERT_EQ(table->rowCount(), 1);
    ASSERT_EQ(table->columnCount(), 3);
    EXPECT_EQ(table->horizontalHeaderItem(2)->text(), QStringLiteral("Para"));
    EXPECT_EQ(table->item(0, 2)->text(), QString::fromUtf8("Itajaí"));
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    // Edit triggers belong to the whole table and this flag to a single cell, so the two are
    // checked separately.
    EXPECT_FALSE(table->item(0, 1)->flags() & Qt::ItemIsEditable);
}

}  // namespace
