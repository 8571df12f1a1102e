// Generating the fiscal note of an invoice from the screen: on the demo server for what the
// user sees and what is stored, on a scripted server for the calls' arguments and for the
// failures that come after the note was made.
#include "host/consiste.h"
#include "host/showavi.h"
#include "host/velmora.h"
#include "invoice/fiscal_note.h"
#include "db/fields/invoice_fields.h"
#include "platform/data/today.h"
#include "platform/widgets/color.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/modal_forms_gtest.h"
#include "proto/pick_list.h"
#include "tests/module/demo_env.h"
#include "tests/module/entry_fixture.h"
#include "tests/module/invoice_typing.h"
#include "tests/module/scripted_invoice.h"
#include "tests/net/fake_invoice_server.h"
#include "server/storage/database.h"
#include "report/frm_rel_danfe.h"
#include "tests/report/pdf_text.h"
#include "tests/server/nfe_test_support.h"

#include <google/protobuf/text_format.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <unistd.h>

namespace {

using platform::ClientDataSet;
using platform::Packet;

// Colour expected on the receipt-date edit once a note has been made. A refusal for a missing date
// leaves the edit in clInfoBk, so the two colours tell the marked edit from the normal one.
constexpr platform::Color kWhite = platform::Color::fromRgb(255, 255, 255);

// Removes only the space character, from both ends. A text of nothing but blanks becomes empty, so
// an invoice without a note is recognised the same way whether its number is empty or padded.
std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    return s;
}

// The field must exist in the packet and `row` must be below rowCount(); neither is checked here.
// The text is copied, so the result outlives the packet.
std::string textAt(const Packet& p, const char* field, std::size_t row) {
    return std::string(p.text(static_cast<std::size_t>(p.fieldIndex(field)), row));
}

// The row of `list` that is the invoice branch|number, or rowCount() when absent.
std::size_t rowOf(const Packet& list, const std::string& branch, const std::string& number) {
    // Compares the texts exactly, padding included, so callers pass branch and number as the
    // dataset holds them. The first match wins.
    for (std::size_t r = 0; r < list.rowCount(); ++r)
        if (textAt(list, "CDFILIAL", r) == branch && textAt(list, "NRINVOICE", r) == number) return r;
    return list.rowCount();
}

// Fixture for the demo server. A test normally stores its own invoice with storeNewInvoice(),
// presses the button with pressGenerate(), then compares two views of the result: header(), which
// is what the screen's dataset holds, and storedNote(), which asks the server again. Comparing
// both catches a number that is shown but not stored, or the reverse.
class FiscalNote : public cottest::EntryFixture {
protected:
    void SetUp() override {
        EntryFixture::SetUp();
        ASSERT_GT(f->cdsInvoice.RecordCount(), 1) << "the demo data has invoices due today";
    }

    // Makes the first invoice for which `wanted` holds current; false when there is none.
    bool moveTo(const std::function<bool(const ClientDataSet&)>& wanted) {
        // Record numbers start at 1. The search moves the form's own cursor, so the matching
        // invoice stays current for the caller, and after a failed search the last record stays
        // current.
        for (int r = 1; r <= f->cdsInvoice.RecordCount(); ++r) {
            f->cdsInvoice.setRecNo(r);
            if (wanted(f->cdsInvoice)) return true;
        }
        return false;
    }

    // Stores a new invoice like a listed one with items, with or without a receipt date and
    // without a note, and makes it current: each test makes the invoice it needs, so none
    // depends on what earlier tests (in any order) left of the demo's invoices.
    void storeNewInvoice(bool withReceiptDate) {
        // The condition ignores the header it is given and counts the rows of cdsItens, so it
        // relies on the items following the invoice that setRecNo() has just made current.
        ASSERT_TRUE(moveTo([&](const ClientDataSet&) { return f->cdsItens.RecordCount() > 0; }))
            << "the demo list has an invoice with items";
        cottest::enterNewInvoiceLikeCurrent(*f, 2);
        if (withReceiptDate) {
            f->cdsInvoice.Edit();
            // The issue date itself is the earliest receipt date the header checks accept; one day
            // earlier would be refused. It has to be posted before Confirmar so that it is stored
            // with the invoice.
            f->cdsInvoice.FieldByName("DTRECINVOICE").SetAsDate(f->cdsInvoice.FieldByName("DTINVOICE").AsDate());
            f->cdsInvoice.Post();
        }
        f->sbtConfirmar->click();
        // These assertions end only this helper, not the test that called it. That is why callers
        // wrap the call in ASSERT_NO_FATAL_FAILURE; without it they would go on with an invoice
        // that was not stored as needed.
        ASSERT_FALSE(f->Editando());
        ASSERT_TRUE(trimmed(storedNote()).empty());
        ASSERT_EQ(f->cdsInvoice.FieldByName("DTRECINVOICE").IsNull(), !withReceiptDate);
    }

    // The stored note number of the current invoice, read by another connection.
    std::string storedNote() {
        const std::string branch = header("CDFILIAL");
        const platform::Date now = platform::today();
        // The range reaches 40000 days, about 109 years, to each side of today. A test that moves
        // the due date exactly 40000 days ahead still has it on the upper bound, so its invoice
        // can be found.
        Packet list = invoiceList("", "", "T", rdm::encodePickList({branch}), "", platform::Date{now.days - 40000},
                                  platform::Date{now.days + 40000});
        const std::size_t row = rowOf(list, branch, header("NRINVOICE"));
        // An invoice missing from the list gives a text that is not empty. A check that no note
        // was stored therefore cannot pass merely because the invoice was not found.
        return row < list.rowCount() ? textAt(list, "NRLANCTONF", row) : "(não gravada)";
    }

    // Changes the current invoice as a user does: Alterar, the change, Confirmar.
    void storeChange(const std::function<void(ClientDataSet&)>& change) {
        f->sbtAlterar->click();
        ASSERT_TRUE(f->Editando());
        change(f->cdsInvoice);
        f->sbtConfirmar->click();
        ASSERT_FALSE(f->Editando());
    }

    void pressGenerate() {
        ASSERT_TRUE(f->btnGerarNF->isEnabled());
        // Events still queued after the click are run before returning, so the caller's checks on
        // focus, page and buttons see the screen settled.
        f->btnGerarNF->Click();
        flushEvents();
    }

    // The note column's text in the list grid for the current invoice.
    std::string listNoteCell() {
        // Reads the formatted text a grid shows, while header() reads the raw value; the test
        // compares the two after trimming.
        const platform::Field& note = f->cdsInvoice.FieldByName("NRLANCTONF");
        return note.DisplayText();
    }
};

// One invoice goes through four stages whose order matters: refused without a receipt date,
// generated once the date is stored, refused a second note, and refused a change to its items. The
// last two need the note made in the second.
TEST_F(FiscalNote, WithoutReceiptDateTheFormComesForwardThenWithOneTheNoteIsMadeOnce) {
    ASSERT_NO_FATAL_FAILURE(storeNewInvoice(false));
    // Starts from another page, so finding tshFormulario active afterwards proves that the refused
    // command switched to it.
    f->ShowPage(f->tshFolhaDados);
    flushEvents();

    // The dialog is scripted before the click because it opens and is answered while the click is
    // still running; verify() can only look back on it.
    dialogs_.expectError("A Data de Recebimento deve ser informada.");
    pressGenerate();
    dialogs_.verify();
    EXPECT_EQ(f->pgcPadrao->ActivePage(), f->tshFormulario);
    EXPECT_EQ(focusedName(), "dbdReceb");
    EXPECT_EQ(platform::colorOf(f->dbdReceb), platform::clInfoBk);
    EXPECT_FALSE(f->Editando());
    EXPECT_TRUE(trimmed(storedNote()).empty());

    const platform::Date issued = f->cdsInvoice.FieldByName("DTINVOICE").AsDate();
    storeChange([&](ClientDataSet& h) { h.FieldByName("DTRECINVOICE").SetAsDate(issued); });
    // The last stage edits the first item of this invoice, so there has to be one.
    ASSERT_GT(f->cdsItens.RecordCount(), 0);

    dialogs_.expectInformation("Nota Fiscal gerada com sucesso!");
    pressGenerate();
    dialogs_.verify();
    EXPECT_EQ(platform::colorOf(f->dbdReceb), kWhite);
    const std::string note = header("NRLANCTONF");
    EXPECT_FALSE(trimmed(note).empty());
    EXPECT_EQ(note, storedNote()) << "the number shown is the one stored";
    // Bringing the trimmed number to width ten must give back the same text, which shows that the
    // screen holds it already at full width.
    EXPECT_EQ(note, host::Consiste::Ajusta(trimmed(note), 10));
    EXPECT_EQ(header("IDGERNFINVOI"), "S");
    EXPECT_EQ(trimmed(listNoteCell()), trimmed(note));
    EXPECT_EQ(f->cdsInvoice.ChangeCount(), 0);
    EXPECT_FALSE(f->Editando());
    EXPECT_FALSE(f->btnGerarNF->isEnabled());
    EXPECT_FALSE(f->edtCliente->isEnabled());
    EXPECT_FALSE(f->dbgItens->isEnabled());
    EXPECT_FALSE(host::Showavi::ShowAviActive());
    // Whatever the recomputation left in the items' log is nothing to ask about or to send.
    EXPECT_FALSE(f->HasPendingChanges());

    // A second generation of the same invoice is refused by the server; the number stays.
    try {
        // The button is disabled by now and a click would not get through, so the handler is
        // called directly. The server's refusal then arrives here as an exception instead of a
        // dialog.
        f->btnGerarNFClick(f->btnGerarNF);
        ADD_FAILURE() << "a second note was accepted";
    } catch (const platform::Error& e) {
        EXPECT_NE(std::string(e.what()).find("já tem a Nota Fiscal"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(trimmed(note)), std::string::npos) << e.what();
    }
    EXPECT_EQ(header("NRLANCTONF"), note);
    EXPECT_EQ(storedNote(), note);
    EXPECT_FALSE(f->Editando());

    // Item changes of an invoice with a note are refused by the server.
    {
        // The change is made in a separate dataset loaded from the server's items, so the screen's
        // own items and their change log stay untouched.
        ClientDataSet copy;
        copy.setFieldDefs(f->cdsItens.fieldDefs());
        copy.SetData(items(header("CDFILIAL"), header("NRINVOICE")).encode());
        copy.First();
        copy.Edit();
        // Adding 1 makes sure the price really differs, so Delta() has a changed row to send.
        copy.FieldByName("VRUNITEINVOI").SetAsFloat(copy.FieldByName("VRUNITEINVOI").AsFloat() + 1);
        copy.Post();
        host::TNetConnection other;
        other.setHost("127.0.0.1");
        other.setPort(cottest::demoServerPort());
        other.Open();
        // The expectation covers both the remote call and the check of its result, so the refusal
        // counts whichever of the two raises it.
        EXPECT_THROW(host::Consiste::CheckResultServ(other.AppServer().SetItens(copy.Delta()), true, 0), platform::Error);
    }
}

TEST_F(FiscalNote, NoIndexValueForTheDueDateStopsBeforeTheGeneration) {
    ASSERT_NO_FATAL_FAILURE(storeNewInvoice(true));
    storeChange([](ClientDataSet& h) {
        // A due date this far ahead has no index value in the demo data, while it still satisfies
        // the rule that it may not precede the issue date.
        h.FieldByName("DTVENINVOICE").SetAsDate(platform::Date{platform::today().days + 40000});
    });
    dialogs_.expectError("Não existe valor do índice para a data cadastrada.");
    pressGenerate();
    dialogs_.verify();
    // Open but empty means the lookup was made and found nothing; a closed dataset would mean that
    // the command had stopped earlier.
    EXPECT_TRUE(f->cdsMovIndice.Active());
    EXPECT_TRUE(f->cdsMovIndice.IsEmpty());
    EXPECT_TRUE(trimmed(header("NRLANCTONF")).empty());
    EXPECT_TRUE(trimmed(storedNote()).empty()) << "no note was made";
    EXPECT_FALSE(f->Editando());
    EXPECT_TRUE(f->btnGerarNF->isEnabled());
    EXPECT_FALSE(host::Showavi::ShowAviActive());
}

TEST_F(FiscalNote, TheNoteMadeOnTheScreenSavesItsSignedXmlToTheChosenFile) {
    ASSERT_NO_FATAL_FAILURE(storeNewInvoice(true));
    EXPECT_FALSE(f->btnSalvarXml->isEnabled()) << "no note yet";
    EXPECT_FALSE(f->mnuSalvarXml->isEnabled());
    dialogs_.expectInformation("Nota Fiscal gerada com sucesso!");
    pressGenerate();
    dialogs_.verify();
    ASSERT_TRUE(f->btnSalvarXml->isEnabled());
    EXPECT_TRUE(f->mnuSalvarXml->isEnabled());

    // The process id in the folder name keeps test processes running at the same time from writing
    // to, or removing, each other's files.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("nfe_xml_screen." + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string target = (folder / "nota.xml").string();
    const std::string note = trimmed(header("NRLANCTONF"));
    dialogs_.expectSaveFile("", "Salvar XML da NF-e");  // cancelled: nothing written
    f->btnSalvarXml->Click();
    dialogs_.verify();
    EXPECT_FALSE(std::filesystem::exists(target));
    // Branch and number are trimmed before they are joined: branch 0001 with note 0000000042
    // suggests "NF-e 0001-0000000042.xml".
    EXPECT_EQ(dialogs_.log().back().suggested, "NF-e " + trimmed(header("CDFILIAL")) + "-" + note + ".xml");

    dialogs_.expectSaveFile(target, "Salvar XML da NF-e");
    dialogs_.expectInformation("XML da NF-e da Nota Fiscal " + note + " gravado em \"" + target + "\".");
    f->mnuSalvarXml->trigger();
    flushEvents();
    dialogs_.verify();
    std::ifstream in(target, std::ios::binary);
    const std::string xml(std::istreambuf_iterator<char>(in), {});
    EXPECT_TRUE(nfetest::isValidNFe(xml));
    // The XML carries the number without leading zeros, so the text goes through an integer first:
    // 0000000042 is looked for as <nNF>42</nNF>.
    EXPECT_NE(xml.find("<nNF>" + std::to_string(std::stoll(note)) + "</nNF>"), std::string::npos);
    EXPECT_FALSE(host::Showavi::ShowAviActive());

    // The folder "sem-pasta" is never created, so the file cannot be opened for writing and the
    // failure message has to appear.
    dialogs_.expectSaveFile((folder / "sem-pasta" / "nota.xml").string());
    dialogs_.expectError("Não foi possível gravar o XML da NF-e");
    f->btnSalvarXml->Click();
    dialogs_.verify();
    std::filesystem::remove_all(folder);
}

TEST_F(FiscalNote, ImprimirDanfePreviewsAndSavesTheDanfeOfTheNoteFromTheServersXml) {
    ASSERT_NO_FATAL_FAILURE(storeNewInvoice(true));
    EXPECT_FALSE(f->btnImprimirDanfe->isEnabled()) << "no note yet";
    EXPECT_FALSE(f->mnuImprimirDanfe->isEnabled());
    dialogs_.expectInformation("Nota Fiscal gerada com sucesso!");
    pressGenerate();
    dialogs_.verify();
    ASSERT_TRUE(f->btnImprimirDanfe->isEnabled());
    EXPECT_TRUE(f->mnuImprimirDanfe->isEnabled());

    QTemporaryDir dir;
    const std::string target = dir.filePath("danfe.pdf").toStdString();
    const std::string note = trimmed(header("NRLANCTONF"));
    dialogs_.expectPrintPreview("DANFE");
    dialogs_.expectSaveFile(target, "PDF");
    dialogs_.expectInformation("Relatório gravado em " + target);
    // Set up before the menu is triggered, because the trigger opens a modal dialog and does not
    // return until it closes. The steps run inside that dialog, in the order of the expectations
    // above, and sbtFechar at the end lets the trigger return.
    platform::driveModal([&] {
        auto* dialog = dynamic_cast<TfrmRelDanfe*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->lblCodRel->text().toStdString(), "DANFE");
        dialog->sbtVisualizar->Click();
        dialog->sbtPDF->Click();
        dialog->sbtFechar->Click();
    });
    f->mnuImprimirDanfe->trigger();
    flushEvents();
    dialogs_.verify();
    std::string suggested;
    // The log also holds the other dialogs of this test, so only save-file steps are considered,
    // and the last of them wins.
    for (const auto& r : dialogs_.log())
        if (r.step == platform::ScriptedDialogs::Step::SaveFile) suggested = r.suggested;
    // Drops a folder in front of the suggested name. When there is no slash, rfind() gives npos,
    // adding 1 wraps it to 0, and the whole text is kept.
    EXPECT_EQ(suggested.substr(suggested.rfind('/') + 1), "DANFE-" + trimmed(header("CDFILIAL")) + "-" + note + ".pdf");
    const std::string text = reporttest::pdfText(target);
    // Pads the number to nine digits and groups them by three: note 42 becomes 000000042 and is
    // looked for as "Nº 000.000.042". This needs a number of at most nine digits.
    const std::string padded =
        std::string(9 - std::to_string(std::stoll(note)).size(), '0') + std::to_string(std::stoll(note));
    EXPECT_NE(text.find("Nº " + padded.substr(0, 3) + "." + padded.substr(3, 3) + "." + padded.substr(6)),
              std::string::npos);
    EXPECT_NE(text.find("SEM VALOR FISCAL"), std::string::npos);
    const std::string scanned = reporttest::code128OnFirstPage(target, dir.filePath("page.png").toStdString());
    EXPECT_EQ(scanned.size(), 45u) << scanned;  // the 44-digit key and its line end
    EXPECT_FALSE(host::Showavi::ShowAviActive());
}

TEST_F(FiscalNote, ADemoNoteMadeWithoutXmlSaysSo) {
    std::set<std::pair<std::string, std::string>> withoutXml;  // the demo's own notes
    {
        // Which notes lack an XML is read straight from the database. The inner block closes the
        // statement and the connection before the screen is used.
        auto db = server::openDatabase(cottest::demoDatabase());
        auto st = db->prepare("SELECT CDFILIALINV, NRINVOICE FROM NOTAFISCAL WHERE DSXMLNFE IS NULL");
        while (st->step()) withoutXml.emplace(std::string(st->columnText(0)), std::string(st->columnText(1)));
    }
    ASSERT_TRUE(moveTo([&](const ClientDataSet& h) {
        // The cast is there only to call FieldByName() on the const reference; the fields are read
        // and nothing is changed.
        auto& c = const_cast<ClientDataSet&>(h);
        return withoutXml.count({c.FieldByName("CDFILIAL").AsString(), c.FieldByName("NRINVOICE").AsString()}) > 0;
    })) << "the demo list has an invoice with a note made without XML";
    // The button is enabled even for a note without XML, so the lack of it comes out only when the
    // file is asked for.
    ASSERT_TRUE(f->btnSalvarXml->isEnabled());
    dialogs_.expectError("foi gerada sem XML da NF-e");
    f->btnSalvarXml->Click();
    flushEvents();
    dialogs_.verify();
}

// Another host made the note of this invoice after this screen loaded its list: the server
// refuses the second one, and the screen shows the number that is stored.
TEST_F(FiscalNote, AnotherHostFirstTheScreenIsToldAndShowsTheStoredNumber) {
    ASSERT_NO_FATAL_FAILURE(storeNewInvoice(true));
    std::string otherNote;
    {
        host::TNetConnection other;
        other.setHost("127.0.0.1");
        other.setPort(cottest::demoServerPort());
        other.Open();
        double index = 1;
        // The other connection sends the screen's own packets but does not touch its datasets,
        // which is why the screen still shows no number when its own attempt follows.
        otherNote = other.AppServer().GeraNF(f->cdsInvoice.Data(), f->cdsItens.Data(), f->cdsDadosAdi.Data(),
                                             host::Velmora::FiliProc(), platform::today(), index);
    }
    ASSERT_FALSE(trimmed(otherNote).empty());
    ASSERT_TRUE(trimmed(header("NRLANCTONF")).empty()) << "the screen's list is older";
    dialogs_.expectError("já tem a Nota Fiscal");
    pressGenerate();
    dialogs_.verify();
    EXPECT_EQ(trimmed(header("NRLANCTONF")), trimmed(otherNote));
    EXPECT_EQ(trimmed(storedNote()), trimmed(otherNote));
    EXPECT_EQ(header("IDGERNFINVOI"), "S");
    EXPECT_FALSE(f->Editando());
    EXPECT_EQ(f->cdsInvoice.ChangeCount(), 0);
    EXPECT_FALSE(f->btnGerarNF->isEnabled());
}

// The screen on a scripted server that answers with the demo server's packets of one
// invoice with a receipt date (shown without note), to see the calls and to fail on purpose.
class FiscalNoteOnScriptedServer : public cottest::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        Packet list = firstList();
        std::size_t row = 0;
        // Skips invoices without a receipt date, since the command would refuse them before
        // reaching the calls these tests look at.
        while (row < list.rowCount() && list.isNull(static_cast<std::size_t>(list.fieldIndex("DTRECINVOICE")), row))
            ++row;
        ASSERT_LT(row, list.rowCount()) << "the demo list has an invoice with a receipt date";
        branch_ = textAt(list, "CDFILIAL", row);
        number_ = textAt(list, "NRINVOICE", row);
        one_ = onlyRow(list, row);
        // withNote() copies its values from one_, so the chosen row must be in one_ first. This
        // replaces it with the same row, its note number blank and its generated flag "N".
        one_ = Packet::decode(withNote("", "N"));
        using Script = nettest::FakeInvoiceService::Script;
        cottest::scriptOneInvoice(fake_.service, one_, items(branch_, number_), messages(branch_, number_), number_);
        platform::PacketBuilder index(invoice::movIndiceFields());
        index.addRow();
        // A distinctive value, so that finding it in the GeraNF request shows it came from this
        // answer.
        index.setFloat(0, 5.4321);
        fake_.service.script("GetMovIndice", Script{std::move(index).encode(), {}, {}});
        // The host must point at the fake server before the screen opens, because opening already
        // loads the invoice.
        cottest::pointHostAt(fake_.port());
        f = openScreen();
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->cdsInvoice.RecordCount(), 1);
        // Forgets the calls made while the screen was opening, so each test sees only its own. The
        // scripted answers stay: the index value set above is still served afterwards.
        fake_.service.clear();
    }

    static Packet onlyRow(const Packet& list, std::size_t row) {
        platform::PacketBuilder b(list.fields());
        b.addRow();
        for (std::size_t c = 0; c < list.fields().size(); ++c) b.setValue(c, list.value(c, row));
        return std::move(b).build();
    }

    // What the server holds once it made note `note` of the invoice.
    std::string storedWithNote(const std::string& note) { return withNote(note, "S"); }
    std::string withNote(const std::string& note, const char* generated) {
        platform::PacketBuilder b(one_.fields());
        b.addRow();
        // Every field but the two note fields is copied from row 0 of one_, so the answer differs
        // from the loaded invoice only by its note.
        for (std::size_t c = 0; c < one_.fields().size(); ++c) {
            const std::string& name = one_.fields()[c].name;
            if (name == "NRLANCTONF") b.setText(c, note);
            else if (name == "IDGERNFINVOI") b.setText(c, generated);
            else b.setValue(c, one_.value(c, 0));
        }
        return std::move(b).encode();
    }

    std::vector<std::string> methods() const {
        std::vector<std::string> m;
        // Lists the calls in the order the server recorded them. Ping is left out so that
        // connection checks do not disturb the expected sequence.
        for (const auto& c : fake_.service.calls())
            if (c.method != "Ping") m.push_back(c.method);
        return m;
    }

    template <class Request>
    Request lastRequest(const char* method) const {
        // Each match is parsed into the same message, which parsing clears first, so the last call
        // wins. With no matching call the result is a message with default fields.
        Request r;
        for (const auto& c : fake_.service.calls())
            if (c.method == method) {
                EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(c.request, &r));
            }
        return r;
    }

    std::string header(const char* field) { return f->cdsInvoice.FieldByName(field).AsString(); }

    // After a failure past the note: the stored number on screen, nothing pending.
    void expectStoredNoteShown(const std::string& note) {
        EXPECT_EQ(header("NRLANCTONF"), note);
        EXPECT_EQ(header("IDGERNFINVOI"), "S");
        EXPECT_EQ(f->cdsInvoice.ChangeCount(), 0);
        EXPECT_FALSE(f->Editando());
        EXPECT_FALSE(f->HasPendingChanges()) << "Cancel or the close have nothing to throw away";
        EXPECT_FALSE(f->btnGerarNF->isEnabled());
        EXPECT_FALSE(f->sbtCancelar->isEnabled());
        EXPECT_FALSE(host::Showavi::ShowAviActive());
    }

    nettest::FakeServer fake_;
    TfrmInvoice* f = nullptr;
    std::string branch_, number_;
    Packet one_;
};

TEST_F(FiscalNoteOnScriptedServer, CallsGetTheirArgumentsInOrderAndTheNumberIsBroughtToWidthTen) {
    using Script = nettest::FakeInvoiceService::Script;
    fake_.service.script("GeraNF", Script{"123", {}, {}});
    // The sizes are taken before the click, because a successful generation writes the number and
    // the flag into the header and would change its packet.
    const std::size_t headerBytes = f->cdsInvoice.Data().size();
    const std::size_t itemBytes = f->cdsItens.Data().size();
    const std::size_t messageBytes = f->cdsDadosAdi.Data().size();
    const std::string due = header("DTVENINVOICE");

    dialogs_.expectInformation("Nota Fiscal gerada com sucesso!");
    f->btnGerarNF->Click();
    dialogs_.verify();

    EXPECT_EQ(methods(), (std::vector<std::string>{"GetAvisoCertificado", "GetMovIndice", "GeraNF", "GetMax",
                                                   "SetInvoice", "GetEstadoNF"}))
        << "the new note's state is read last";
    EXPECT_EQ(lastRequest<cot06000::FilialKey>("GetAvisoCertificado").cd_filial(), header("CDFILIAL"));
    const auto index = lastRequest<cot06000::GetMovIndiceRequest>("GetMovIndice");
    EXPECT_EQ(index.cd_indice(), header("CDINDICE"));
    EXPECT_EQ(index.cd_tp_indice(), header("CDTPINDICE"));
    EXPECT_EQ(index.id_per_valor(), header("IDPERVALOR"));
    EXPECT_EQ(index.dt_venc(), due);
    const auto note = lastRequest<cot06000::GeraNFRequest>("GeraNF");
    // The fake server's record holds each packet as its byte count written as text, so the sizes
    // taken before the click are what is compared.
    EXPECT_EQ(note.header_data(), std::to_string(headerBytes));
    EXPECT_EQ(note.item_data(), std::to_string(itemBytes));
    EXPECT_EQ(note.message_data(), std::to_string(messageBytes));
    EXPECT_EQ(note.fili_proc(), host::Velmora::FiliProc());
    EXPECT_EQ(note.data_proc().days(), host::Velmora::DataProc(branch_).days);
    EXPECT_DOUBLE_EQ(note.vr_indice(), 5.4321);

    EXPECT_EQ(header("NRLANCTONF"), host::Consiste::Ajusta("123", 10));
    EXPECT_EQ(header("NRLANCTONF").size(), 10u);
    EXPECT_EQ(header("IDGERNFINVOI"), "S");
    EXPECT_FALSE(f->Editando());
}

// A certificate that expires soon is told, naming the company, before anything is made;
// once read, the note is made all the same.
TEST_F(FiscalNoteOnScriptedServer, ACertificateExpiringSoonIsToldFirstAndTheNoteIsStillMade) {
    using Script = nettest::FakeInvoiceService::Script;
    const std::string warning =
        "O certificado da empresa 01 vence em 12/01/2027: renove-o antes disso, ou as "
        "Notas Fiscais da empresa serão recusadas.";
    fake_.service.script("GetAvisoCertificado", Script{warning, {}, {}});
    fake_.service.script("GeraNF", Script{"124", {}, {}});
    // The server's text must reach the user unchanged, as a warning answered with OK; only then is
    // the success message expected.
    dialogs_.expectMessage(platform::MsgKind::Warning, platform::mrOk, warning);
    dialogs_.expectInformation("Nota Fiscal gerada com sucesso!");
    f->btnGerarNF->Click();
    dialogs_.verify();
    EXPECT_EQ(methods().front(), "GetAvisoCertificado") << "the warning comes before anything is generated";
    EXPECT_EQ(fake_.service.count("GeraNF"), 1);
    EXPECT_EQ(header("NRLANCTONF"), host::Consiste::Ajusta("124", 10));
}

// The server made the note, then refused the header's change: the screen reloads the
// invoice and shows the stored number with the server's text.
TEST_F(FiscalNoteOnScriptedServer, ARefusedHeaderSendShowsTheStoredNumber) {
    using Script = nettest::FakeInvoiceService::Script;
    fake_.service.script("SetInvoice", Script{{}, "Registro alterado por outro usuário.", {}});
    // The reload is answered with a row that already has the note, so the number expected below is
    // the one read back from the server.
    fake_.service.script("GetInvoice", Script{storedWithNote("0000000042"), {}, {}});
    dialogs_.expectError("Registro alterado por outro usuário.");
    f->btnGerarNF->Click();
    dialogs_.verify();
    expectStoredNoteShown("0000000042");
}

// The call's deadline passes while the server commits the note: the screen does not know
// whether it was made until it reads the invoice back.
TEST_F(FiscalNoteOnScriptedServer, ADeadlineWhileTheServerCommitsEndsShowingTheStoredNumber) {
    using Script = nettest::FakeInvoiceService::Script;
    // The answer is held back 3000 ms while the client waits only 300, so the call fails on the
    // screen's side with the outcome unknown.
    fake_.service.script("GeraNF", Script{{}, {}, 3000});
    fake_.service.script("GetInvoice", Script{storedWithNote("0000000077"), {}, {}});
    // Shortened only after the screen has opened, so that loading the invoice is not cut off.
    f->netInvoice.setDeadlineMs(300);
    dialogs_.expectError("0000000077");
    f->btnGerarNF->Click();
    dialogs_.verify();
    expectStoredNoteShown("0000000077");
    // The row read back already carries the number and the flag "S", so there is no header change
    // left to send.
    EXPECT_EQ(fake_.service.count("SetInvoice"), 0);
}

// A deadline on an invoice the server did not make a note of: the user is told so, and the
// button stays for another try.
TEST_F(FiscalNoteOnScriptedServer, ADeadlineWithoutANoteSaysSoAndLeavesTheInvoiceAsStored) {
    using Script = nettest::FakeInvoiceService::Script;
    // GetInvoice keeps the answer from SetUp, with a blank number and the flag "N", so reading the
    // invoice back shows that no note exists.
    fake_.service.script("GeraNF", Script{{}, {}, 3000});
    f->netInvoice.setDeadlineMs(300);
    dialogs_.expectError("não tem Nota Fiscal gravada");
    f->btnGerarNF->Click();
    dialogs_.verify();
    EXPECT_TRUE(trimmed(header("NRLANCTONF")).empty());
    EXPECT_FALSE(f->Editando());
    EXPECT_TRUE(f->btnGerarNF->isEnabled());
}
// The header's post after the note would run the header checks again: a settlement type no
// longer registered stops the command before the server is asked for a note.
TEST_F(FiscalNoteOnScriptedServer, AHeaderCheckThatWouldFailAfterTheNoteStopsTheCommandBefore) {
    using Script = nettest::FakeInvoiceService::Script;
    platform::PacketBuilder b(one_.fields());
    b.addRow();
    for (std::size_t c = 0; c < one_.fields().size(); ++c) {
        // Code 98 is not a registered settlement type. It is put into the stored row itself, as if
        // the type had been removed after the invoice was saved.
        if (one_.fields()[c].name == "CDTPBAIXAREC") b.setText(c, "98");
        else b.setValue(c, one_.value(c, 0));
    }
    fake_.service.script("GetInvoice", Script{std::move(b).encode(), {}, {}});
    // The open screen still holds the old row, so it is closed and opened again to load the
    // changed one, and `f` is pointed at the new form.
    closeScreen();
    f = openScreen();
    ASSERT_NE(f, nullptr);
    fake_.service.clear();
    dialogs_.expectError("Tipo de Baixa não cadastrada.");
    f->btnGerarNF->Click();
    dialogs_.verify();
    EXPECT_EQ(fake_.service.count("GeraNF"), 0);
    // Not even the index value is asked for, which places the header checks ahead of both calls.
    EXPECT_EQ(fake_.service.count("GetMovIndice"), 0);
    EXPECT_TRUE(trimmed(header("NRLANCTONF")).empty());
    EXPECT_FALSE(f->Editando());
}

}  // namespace
