// New invoices, the pending-changes flag, numbering, Confirm, Cancel and Delete on the real
// screen over the demo server; another user is played by a connection of the test's own.
#include "host/adoib_query.h"
#include "host/consiste.h"
#include "host/dtm_db_geral.h"
#include "host/settings.h"
#include "host/showavi.h"
#include "invoice/record_lifecycle.h"
#include "platform/data/today.h"
#include "platform/widgets/controls.h"
#include "tests/module/demo_env.h"
#include "tests/module/invoice_typing.h"
#include "tests/module/screen_fixture.h"

#include <QApplication>
#include <QMainWindow>
#include <QStatusBar>

#include <functional>

namespace {

using platform::ClientDataSet;

// Strips blanks at both ends and no other white space, so " 9 " gives "9" and a text of blanks
// alone gives "". The tests use it to ask whether a number is still unset and to build the
// messages that show branch and number without padding.
std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    return s;
}

// A value no earlier change stored (tests of one program share the demo server).
std::string unique() {
    // The counter lives as long as the program, so the first call gives "1001" and no two calls
    // give the same text. Callers also pass the result through std::stod, so it has to stay a
    // plain number.
    static int n = 1000;
    return std::to_string(++n);
}

class RecordLifecycle : public cottest::ScreenFixture {
protected:
    // The base fixture has to be ready before openScreen() can be called. The fatal assertions
    // here stop a test before its body runs, which lets the tests use f and a first invoice with
    // items without checking again.
    void SetUp() override {
        ScreenFixture::SetUp();
        f = openScreen();
        ASSERT_NE(f, nullptr);
        ASSERT_GT(f->cdsInvoice.RecordCount(), 1) << "the demo data has invoices due today";
        ASSERT_GT(f->cdsItens.RecordCount(), 0) << "the first invoice has items";
        // This connection is separate from the screen's netInvoice. What it reads has really
        // reached the server, and what it sends is unknown to the screen's datasets until they are
        // loaded again.
        other_.setHost("127.0.0.1");
        other_.setPort(cottest::demoServerPort());
        other_.Open();
    }

    // Reads the row that is current at the moment of the call and returns a copy. Tests therefore
    // take branch and number into strings before a Confirm, Delete or move, after which the same
    // call may speak of another invoice.
    std::string header(const char* field) { return f->cdsInvoice.FieldByName(field).AsString(); }

    void enterNewInvoiceLikeCurrent(int items = 1) { cottest::enterNewInvoiceLikeCurrent(*f, items); }
    void addItem(const std::string& product, const std::string& tree, const std::string& name, double value) {
        cottest::addItem(*f, product, tree, name, value);
    }
    void addMessage() { cottest::addMessage(*f); }

    // What the server holds now, through another user's connection.
    platform::Packet stored(const char* method, const std::string& branch, const std::string& number) {
        // The text "GetItens" selects the items; every other text selects the NF messages. The
        // answer is decoded into a packet of its own, so counting its rows leaves the screen's
        // datasets where they are.
        const std::string m = method;
        host::InvoiceServer& s = other_.AppServer();
        return platform::Packet::decode(host::Consiste::CheckResultServ(m == "GetItens" ? s.GetItens(branch, number)
                                                                                        : s.GetDadosAdi(branch, number),
                                                                        true, 0));
    }
    // Searches the server's list over due dates from 1900 to 2999, so that an invoice is found
    // whatever its date. Branch and number are compared as they stand, padding included: pass the
    // values header() gave, not trimmed ones.
    bool invoiceStored(const std::string& branch, const std::string& number) {
        ClientDataSet list;
        const platform::Date from = platform::makeDate(1900, 1, 1);
        const platform::Date to = platform::makeDate(2999, 12, 31);
        list.SetData(host::Consiste::CheckResultServ(other_.AppServer().GetInvoice(std::string(), std::string(), "T",
                                                                                   std::string(), "T", from, to),
                                                     true, 0));
        for (list.First(); !list.Eof(); list.Next())
            if (list.FieldByName("CDFILIAL").AsString() == branch && list.FieldByName("NRINVOICE").AsString() == number)
                return true;
        return false;
    }

    // Another user changes a stored row of the current invoice: loads it, applies `change`
    // and sends it with `send`.
    void otherUserChanges(ClientDataSet& rows, const std::function<void(ClientDataSet&)>& change,
                          const std::function<host::ServerResult(const std::string&)>& send) {
        // The change is made on a copy, so the screen keeps the old values and its later send
        // meets a row that has changed on the server. No row is searched for: `change` works on
        // the row the copy stands on after loading. Call it while `rows` holds the stored values,
        // since pending edits of the screen would be copied too.
        ClientDataSet copy;
        copy.setFieldDefs(rows.fieldDefs());
        copy.SetData(rows.Data());
        copy.Edit();
        change(copy);
        copy.Post();
        host::Consiste::CheckResultServ(send(copy.Delta()), true, 0);
    }

    // The current header only (the list as loaded holds the others too).
    void otherUserChangesHeader() {
        // Branch and number are read first because they are the key searched for in the copy. The
        // loop leaves the copy standing on the matching row, which the Edit below then changes, so
        // the current invoice must be in the list.
        const std::string branch = header("CDFILIAL"), number = header("NRINVOICE");
        ClientDataSet copy;
        copy.setFieldDefs(f->cdsInvoice.fieldDefs());
        copy.SetData(f->cdsInvoice.Data());
        for (copy.First(); !copy.Eof(); copy.Next())
            if (copy.FieldByName("CDFILIAL").AsString() == branch && copy.FieldByName("NRINVOICE").AsString() == number)
                break;
        copy.Edit();
        // The number from unique() makes the text differ from the one stored by an earlier call,
        // so each call is a real change of the row.
        copy.FieldByName("DSLOCAEMBARQ").SetAsString("Alterado por outro usuário " + unique());
        copy.Post();
        host::Consiste::CheckResultServ(other_.AppServer().SetInvoice(copy.Delta()), true, 0);
    }

    void confirm() { f->sbtConfirmar->Click(); }

    // The first list loaded again from the server, standing on the given invoice.
    void reloadListOn(const std::string& branch, const std::string& number) {
        // Asks for today's range over the screen's own connection and returns with the dataset
        // standing on the invoice. A missing invoice is recorded as a failure without stopping the
        // caller. The number and branch are compared untrimmed.
        const platform::Date now = platform::today();
        f->cdsInvoice.SetData(
            host::Consiste::CheckResultServ(f->netInvoice.AppServer().GetInvoice(std::string(), std::string(),
                                                                                 std::string(), std::string(),
                                                                                 std::string(), now, now),
                                            true, 0));
        for (f->cdsInvoice.First(); !f->cdsInvoice.Eof(); f->cdsInvoice.Next())
            if (header("CDFILIAL") == branch && header("NRINVOICE") == number) return;
        ADD_FAILURE() << "invoice " << number << " not in the list";
    }

    // The first listed invoice without a note that has items: what earlier tests (in any
    // order) left of the demo's first invoice may be deleted or noted.
    bool moveToEditableInvoice() {
        // The items can be tested inside the search because they follow the header: each move to
        // another invoice brings that invoice's items into cdsItens before the condition is asked.
        return moveToInvoice([&] { return !hasNote() && f->cdsItens.RecordCount() > 0; });
    }

    bool moveToInvoiceWithMessages() {
        // Besides messages and items the Delete button must be enabled, so the screen itself has
        // to allow deleting the invoice. The tests that edit all three datasets use the same
        // choice.
        return moveToInvoice([&] {
            return f->cdsDadosAdi.RecordCount() > 0 && f->cdsItens.RecordCount() > 0 && f->sbtExcluir->isEnabled();
        });
    }

    // A note field that is empty or holds blanks alone counts as no note; one other character is
    // enough to make it a note.
    bool hasNote() { return header("NRLANCTONF").find_first_not_of(' ') != std::string::npos; }
    // The first listed invoice that `wanted` takes.
    bool moveToInvoice(const std::function<bool()>& wanted) {
        // `wanted` takes no row: it looks at the screen after the dataset has moved. On success
        // the dataset stays on the invoice found. On failure it has run to the end of the list, so
        // callers assert the result before going on.
        for (f->cdsInvoice.First(); !f->cdsInvoice.Eof(); f->cdsInvoice.Next())
            if (wanted()) return true;
        return false;
    }

    // Set in SetUp from openScreen(). This class does not delete it.
    TfrmInvoice* f = nullptr;
    host::TNetConnection other_;
};

TEST(InvoiceNumbering, NextNumberFromTheBranchsHighest) {
    // Surrounding blanks are dropped and a blank text counts as no invoice yet. The result is
    // filled with zeros to ten digits: "41" gives 42 and so "0000000042", while nine nines give
    // "1000000000", which just fits. Ten nines plus one would need eleven digits and is refused,
    // like a sign, a letter or a decimal point.
    struct Case {
        const char* max;
        const char* next;
    } cases[] = {{"", "0000000001"},           {"   ", "0000000001"}, {"41", "0000000042"},
                 {"0000000041", "0000000042"}, {" 9 ", "0000000010"}, {"999999999", "1000000000"}};
    for (const Case& c : cases) EXPECT_EQ(cot::nextInvoiceNumber(c.max), c.next) << '"' << c.max << '"';
    for (const char* bad : {"4x", "-3", "9999999999", "1.5"})
        EXPECT_THROW(cot::nextInvoiceNumber(bad), platform::Error) << bad;
}

// Every character of the abbreviation shows as written, format characters included.
TEST_F(RecordLifecycle, ItemValuesShowTheIndexAbbreviationAsWritten) {
    platform::Field& value = f->cdsItens.FieldByName("VRUNITEINVOI");
    // The amount is first shown with a plain format that begins with a blank. Each abbreviation
    // must then appear directly before that same text. In "0#,.;" every character would act as a
    // placeholder or separator if it were not quoted, and the cases with both kinds of quote show
    // that neither one alone can be used for the quoting.
    value.DisplayFormat = " ###,###,##0.00";
    const std::string amount = value.DisplayText();
    for (const char* abbreviation : {"US$", "0#,.;", "R'$", "a\"b", "\"'\"", ""}) {
        value.DisplayFormat = cot::itemValueFormat(abbreviation);
        EXPECT_EQ(value.DisplayText(), abbreviation + amount) << abbreviation;
    }
}

TEST_F(RecordLifecycle, ANewInvoiceStartsOnTheFormPageWithItsDefaultsAndEmptyGrids) {
    f->sbtIncluir->Click();
    EXPECT_TRUE(f->Editando());
    EXPECT_EQ(f->cdsInvoice.State(), platform::DataSetState::Insert);
    EXPECT_EQ(f->pgcPadrao->ActivePage(), f->tshFormulario);
    EXPECT_EQ(header("IDGERNFINVOI"), "N");
    EXPECT_EQ(f->cdsInvoice.FieldByName("DTINVOICE").AsDate(), platform::today());
    // Both the field and the date controls are checked: a null field does not by itself show that
    // the control has dropped the date of the invoice shown before.
    EXPECT_TRUE(f->cdsInvoice.FieldByName("DTVENINVOICE").IsNull());
    EXPECT_TRUE(f->dbdVenc->isEmptyDate());
    EXPECT_TRUE(f->dbdReceb->isEmptyDate());
    EXPECT_TRUE(trimmed(header("NRINVOICE")).empty());
    EXPECT_EQ(f->cdsItens.RecordCount(), 0);
    EXPECT_EQ(f->cdsDadosAdi.RecordCount(), 0);
    // Prepared last because the new invoice is left pending: the question about discarding it
    // comes up after the test body, when the screen is closed.
    dialogs_.expectConfirmation(true, "descartá-las");
}

TEST_F(RecordLifecycle, ThePendingFlagFollowsEditsConfirmCancelAndDelete) {
    struct Step {
        const char* event;
        std::function<void()> run;
        bool flagAfter;
        // False for the step whose flag changes without the buttons being brought up to date at
        // the same moment; for that step the state of the Confirm button is not checked.
        bool refreshes = true;  // the screen state follows at once
    };
    // The steps run in order on one screen and each starts from what the one before left. Moving
    // or removing a step changes the starting state of those after it: the Cancel answered Yes,
    // for instance, needs the edit that the answer No kept open.
    const Step steps[] = {
        {"before edit of the items", [&] { f->cdsItens.Edit(); }, true},
        {"Cancel answered No",
         [&] {
             dialogs_.expectConfirmation(false, "Cancelar operação?");
             f->sbtCancelar->Click();
         },
         true},
        {"Cancel answered Yes",
         [&] {
             dialogs_.expectConfirmation(true, "Cancelar operação?");
             f->sbtCancelar->Click();
         },
         false},
        {"before edit of the NF messages", [&] { f->cdsDadosAdi.Edit(); }, true},
        {"before apply updates of the NF messages", [&] { f->cdsDadosAdi.ApplyUpdates([](const std::string&) {}); },
         false, false},
        {"new row in the items", [&] { f->cdsItens.Append(); }, true},
        {"Cancel answered Yes",
         [&] {
             // Ending the insert in the dataset does not clear the screen's flag, so the Cancel
             // button still asks its question and the answer Yes is what clears it.
             f->cdsItens.Cancel();
             dialogs_.expectConfirmation(true);
             f->sbtCancelar->Click();
         },
         false},
        {"before edit of the header", [&] { f->cdsInvoice.Edit(); }, true},
        {"Confirm with nothing changed", [&] { confirm(); }, false},
    };
    EXPECT_FALSE(f->Editando());
    for (const Step& s : steps) {
        s.run();
        EXPECT_EQ(f->Editando(), s.flagAfter) << s.event;
        if (s.refreshes) {
            EXPECT_EQ(f->sbtConfirmar->isEnabled(), s.flagAfter) << s.event;
        }
    }
}

TEST_F(RecordLifecycle, ConfirmWithNothingChangedShowsTheAnimationAndSendsNothing) {
    f->cdsInvoice.Edit();
    // The log also holds what was shown earlier in the test. Remembering its size lets the loop
    // below look at the entries made by this Confirm alone.
    const std::size_t before = dialogs_.log().size();
    confirm();
    EXPECT_FALSE(f->Editando());
    bool captioned = false;
    for (std::size_t i = before; i < dialogs_.log().size(); ++i)
        captioned |= dialogs_.log()[i].text == "Atualizando registros no servidor...";
    EXPECT_TRUE(captioned);
    EXPECT_FALSE(host::Showavi::ShowAviActive());
    EXPECT_TRUE(f->sbtIncluir->isEnabled());
    EXPECT_TRUE(f->dbnPadrao->isEnabled());
}

TEST_F(RecordLifecycle, NumberingTakesTheBranchsHighestPlusOneAndANumberedHeaderKeepsIts) {
    const std::string branch = header("CDFILIAL");
    ClientDataSet max;
    // The highest number is read over the other connection before the new invoice exists, so the
    // expected number does not come from the screen's own request. With "0000000041" as the
    // highest, the header must come back from its post as "0000000042".
    max.SetData(host::Consiste::CheckResultServ(other_.AppServer().GetMax(branch), true, 0));
    const std::string highest = max.FieldByName("MAX").AsString();
    ASSERT_FALSE(trimmed(highest).empty());

    enterNewInvoiceLikeCurrent();
    EXPECT_EQ(header("CDFILIAL"), branch);
    const std::string number = header("NRINVOICE");
    EXPECT_EQ(number, cot::nextInvoiceNumber(highest));

    // Posted again, the numbered header keeps its number and still asks for the highest.
    f->cdsMax.Close();
    f->cdsInvoice.Edit();
    f->cdsInvoice.FieldByName("DSLOCAEMBARQ").SetAsString("Porto de Santos");
    f->cdsInvoice.Post();
    EXPECT_EQ(header("NRINVOICE"), number);
    ASSERT_TRUE(f->cdsMax.Active());
    EXPECT_EQ(f->cdsMax.FieldByName("MAX").AsString(), highest);
    dialogs_.expectConfirmation(true, "descartá-las");
}

// The first invoice of a branch is number 1.
TEST_F(RecordLifecycle, TheFirstInvoiceOfABranchIsNumberOne) {
    // Branch 9999 has no invoices, and the server reports its highest number as blank, not as an
    // error. The same dataset that the numbering of the screen reads is filled here by hand.
    f->cdsMax.SetData(host::Consiste::CheckResultServ(other_.AppServer().GetMax("9999"), true, 0));
    EXPECT_TRUE(trimmed(f->cdsMax.FieldByName("MAX").AsString()).empty());
    EXPECT_EQ(cot::nextInvoiceNumber(f->cdsMax.FieldByName("MAX").AsStringView()), "0000000001");
}

TEST_F(RecordLifecycle, ConfirmSendsANewInvoiceWithItsItemsAndMessagesAndTheListComesBack) {
    enterNewInvoiceLikeCurrent(2);
    // Taken before Confirm because the list is loaded again afterwards. The stored rows are then
    // asked for by these two values, whichever invoice the screen stands on.
    const std::string branch = header("CDFILIAL"), number = header("NRINVOICE");
    // The counter runs on through the program, so the test compares with the value before. Two
    // items sent in one Confirm must refresh the local table once, not once per item.
    const int refreshes = host::dtmDBGeral().refreshCount("ITEMINVOICE");
    confirm();
    EXPECT_FALSE(f->Editando());
    EXPECT_EQ(f->cdsInvoice.ChangeCount(), 0);
    EXPECT_EQ(f->cdsItens.ChangeCount(), 0);
    EXPECT_EQ(f->cdsDadosAdi.ChangeCount(), 0);
    EXPECT_TRUE(invoiceStored(branch, number));
    EXPECT_EQ(stored("GetItens", branch, number).rowCount(), 2u);
    EXPECT_EQ(stored("GetDadosAdi", branch, number).rowCount(), 1u);
    EXPECT_EQ(host::dtmDBGeral().refreshCount("ITEMINVOICE"), refreshes + 1);
    EXPECT_TRUE(f->pgcPadrao->isTabEnabled(0));
    EXPECT_TRUE(f->sbtIncluir->isEnabled());
    EXPECT_FALSE(f->sbtConfirmar->isEnabled());
}

// The local database is the server's own file: a confirmed change is what the next
// lookup on it reads, with nothing copied.
TEST_F(RecordLifecycle, AConfirmedChangeIsWhatTheNextLocalLookupReads) {
    ASSERT_TRUE(host::currentSettings().localIsServerStore());
    ASSERT_TRUE(moveToEditableInvoice());
    const std::string branch = header("CDFILIAL"), number = header("NRINVOICE");
    host::TADOIBQuery lookup("qryLocal");
    lookup.setSQL({"SELECT DSLOCAEMBARQ FROM INVOICE", "WHERE CDFILIAL = :CDFILIAL AND NRINVOICE = :NRINVOICE"});
    lookup.ParamByName("CDFILIAL").SetAsString(branch);
    lookup.ParamByName("NRINVOICE").SetAsString(number);
    // The query is closed and opened on each call, because an open one would go on showing the
    // rows it has already read. The text "<sem linha>" keeps a missing row apart from an invoice
    // whose place is blank.
    auto readLocally = [&] {
        lookup.Close();
        lookup.Open();
        return lookup.IsEmpty() ? std::string("<sem linha>") : trimmed(lookup.FieldByName("DSLOCAEMBARQ").AsString());
    };
    const std::string place = "Porto local " + unique();
    // Shows that the new place is not stored yet; without this the equality at the end could hold
    // before anything was confirmed.
    ASSERT_NE(readLocally(), place);
    const int refreshes = host::dtmDBGeral().refreshCount("INVOICE");
    f->cdsInvoice.Edit();
    f->cdsInvoice.FieldByName("DSLOCAEMBARQ").SetAsString(place);
    confirm();
    ASSERT_FALSE(f->Editando());
    EXPECT_EQ(host::dtmDBGeral().refreshCount("INVOICE"), refreshes + 1);
    EXPECT_EQ(readLocally(), place);
}

TEST_F(RecordLifecycle, ConfirmPostsAHeaderAndAnItemStillBeingTyped) {
    ASSERT_TRUE(moveToEditableInvoice());
    const std::string branch = header("CDFILIAL"), number = header("NRINVOICE");
    // Counted on the server before the change, so the check after Confirm expects one row more
    // whatever number of items the demo invoice has.
    const std::size_t itemsBefore = stored("GetItens", branch, number).rowCount();
    f->cdsInvoice.Edit();
    f->cdsInvoice.FieldByName("DSLOCAEMBARQ").SetAsString("Porto de Paranaguá");
    f->cdsItens.First();
    // Product and tree are read before Append, which moves to an empty row where both fields would
    // be blank. Neither the header nor the new item is posted by the test: that is left to
    // Confirm.
    const std::string product = f->cdsItens.FieldByName("CDPRODUTO").AsString();
    const std::string tree = f->cdsItens.FieldByName("CDARVPROD").AsString();
    f->cdsItens.Append();
    f->cdsItens.FieldByName("CDFILIAL").SetAsString(branch);
    f->cdsItens.FieldByName("NRINVOICE").SetAsString(number);
    f->cdsItens.FieldByName("NRSEQITINVOI").SetAsString("900");
    f->cdsItens.FieldByName("CDPRODUTO").SetAsString(product);
    f->cdsItens.FieldByName("CDARVPROD").SetAsString(tree);
    f->cdsItens.FieldByName("VRUNITEINVOI").SetAsFloat(10);
    f->cdsItens.FieldByName("VRITEM").SetAsFloat(10);
    confirm();
    EXPECT_FALSE(f->Editando());
    EXPECT_EQ(f->cdsInvoice.State(), platform::DataSetState::Browse);
    EXPECT_EQ(stored("GetItens", branch, number).rowCount(), itemsBefore + 1);
    EXPECT_TRUE(invoiceStored(branch, number));
    f->cdsInvoice.Edit();  // the header change went: nothing pending on it
    f->cdsInvoice.Cancel();
    EXPECT_EQ(header("DSLOCAEMBARQ"), "Porto de Paranaguá");
}

TEST_F(RecordLifecycle, ConfirmWithoutItemsSaysSoAndSendsNothing) {
    enterNewInvoiceLikeCurrent();
    const std::string branch = header("CDFILIAL"), number = header("NRINVOICE");
    while (!f->cdsItens.IsEmpty()) f->cdsItens.Delete();
    dialogs_.expectError("No mínimo 1 (um) produto deve ser informado.");
    confirm();
    EXPECT_TRUE(f->Editando());
    // The refusal must leave the typed data alone. The change logs of header and messages still
    // hold their rows, so the user can add an item and confirm again.
    EXPECT_GT(f->cdsInvoice.ChangeCount(), 0);
    EXPECT_GT(f->cdsDadosAdi.ChangeCount(), 0);
    EXPECT_FALSE(invoiceStored(branch, number));
    dialogs_.expectConfirmation(true, "descartá-las");
}

// Cancel of a new invoice brings the previous one back whole, items and messages included;
// an invalid date text still shown goes with the row. Made current again, an invoice with
// its note disables the form under the focus: nothing left behind is checked on the way.
TEST_F(RecordLifecycle, CancelOfANewInvoiceMakesThePreviousOneCurrentAgain) {
    for (const bool noted : {false, true}) {
        SCOPED_TRACE(noted ? "after an invoice with its note" : "after an invoice without a note");
        // Both kinds of invoice are needed: one without a note leaves the client field enabled
        // after Cancel, one with a note disables it. The last checks of the loop compare against
        // `noted` for that reason.
        ASSERT_TRUE(moveToInvoice([&] { return hasNote() == noted && f->cdsItens.RecordCount() > 0; }));
        const std::string number = header("NRINVOICE");
        const std::string due = f->dbdVenc->Text();
        const int items = f->cdsItens.RecordCount();
        f->sbtIncluir->Click();
        // The focus must be inside the form here, since disabling the control that has the focus
        // is the case under test. The date typed next, 31 February, does not exist, and would
        // raise an error if leaving the field still checked it.
        ASSERT_EQ(QApplication::focusWidget(), f->edtFilial);
        f->dbdVenc->setText("31/02/20");
        dialogs_.expectConfirmation(true, "Cancelar operação?");
        f->sbtCancelar->Click();
        EXPECT_FALSE(f->Editando());
        EXPECT_EQ(f->cdsInvoice.State(), platform::DataSetState::Browse);
        EXPECT_EQ(header("NRINVOICE"), number);
        EXPECT_EQ(f->cdsItens.RecordCount(), items);
        EXPECT_EQ(f->cdsItens.FieldByName("NRINVOICE").AsString(), number);
        // The company query is filled by branch, so its parameter must have gone back with the
        // header and not keep the value of the abandoned invoice.
        EXPECT_EQ(f->adqEmpresa->ParamByName("P_FILIAL").AsString(), header("CDFILIAL"));
        EXPECT_EQ(f->dbdVenc->Text(), due);
        EXPECT_EQ(f->edtCliente->isEnabled(), !noted);
        EXPECT_TRUE(f->sbtIncluir->isEnabled());
    }
}

TEST_F(RecordLifecycle, DeleteSendsTheDeletionAndTheNextInvoiceTakesItsPlace) {
    ASSERT_TRUE(moveToInvoiceWithMessages());
    // The invoice must not be the last one, or there would be no next row to take its place after
    // the deletion.
    ASSERT_LT(f->cdsInvoice.RecNo(), f->cdsInvoice.RecordCount());
    const std::string branch = header("CDFILIAL"), number = header("NRINVOICE");
    // Steps forward to learn the number of the following invoice and back again. The assertion
    // after Prior() makes sure that the deletion hits the invoice chosen and not its neighbour.
    f->cdsInvoice.Next();
    const std::string nextNumber = header("NRINVOICE");
    f->cdsInvoice.Prior();
    ASSERT_EQ(header("NRINVOICE"), number);
    dialogs_.expectConfirmation(true, "Confirma exclusão?");
    f->sbtExcluir->Click();
    EXPECT_FALSE(invoiceStored(branch, number));
    EXPECT_EQ(f->cdsInvoice.ChangeCount(), 0);
    EXPECT_EQ(header("NRINVOICE"), nextNumber);
    EXPECT_EQ(f->cdsItens.FieldByName("NRINVOICE").AsString(), nextNumber);
    EXPECT_FALSE(f->Editando());
}

TEST_F(RecordLifecycle, ARefusedDeleteBringsTheInvoiceBackWithTheServersText) {
    ASSERT_TRUE(moveToInvoiceWithMessages());
    const std::string branch = header("CDFILIAL"), number = header("NRINVOICE");
    const int rows = f->cdsInvoice.RecordCount();
    // The stored row now differs from the one the screen loaded, so the server refuses a deletion
    // that is based on the old values. The answers below are prepared in the order in which they
    // are needed: first the question, then the error.
    otherUserChangesHeader();
    dialogs_.expectConfirmation(true, "Confirma exclusão?");
    dialogs_.expectError("alterad");
    f->sbtExcluir->Click();
    EXPECT_TRUE(invoiceStored(branch, number));
    EXPECT_EQ(f->cdsInvoice.RecordCount(), rows);
    EXPECT_EQ(f->cdsInvoice.ChangeCount(), 0);
    EXPECT_EQ(header("NRINVOICE"), number);
    EXPECT_EQ(f->cdsItens.FieldByName("NRINVOICE").AsString(), number);
    EXPECT_FALSE(host::Showavi::ShowAviActive());
}

// A refusal in any of the three sends shows the server's text and leaves that log and
// those after it pending; what went before stays sent.
TEST_F(RecordLifecycle, ARefusedSendKeepsItsChangesPendingForAnotherConfirm) {
    struct Case {
        const char* refused;
        std::function<void()> otherUser;
        // The sends go header, items, messages, so this is also the index of the refused dataset.
        // With the items refused it is 1: the header's log is empty and the other two still hold
        // changes.
        int sentBefore;  // how many of the three went before the refusal
    };
    const Case cases[] = {
        {"header", [&] { otherUserChangesHeader(); }, 0},
        {"items",
         [&] {
             // The new price comes from unique(), for example 1001, so it differs from the stored
             // one and from the 77 that the screen types later into the same first row.
             otherUserChanges(
                 f->cdsItens, [](ClientDataSet& c) { c.FieldByName("VRUNITEINVOI").SetAsFloat(std::stod(unique())); },
                 [&](const std::string& d) { return other_.AppServer().SetItens(d); });
         },
         1},
        {"NF messages",
         [&] {
             otherUserChanges(
                 f->cdsDadosAdi,
                 [](ClientDataSet& c) { c.FieldByName("DSDADOADIINV").SetAsString("Outro texto " + unique()); },
                 [&](const std::string& d) { return other_.AppServer().SetDadosAdi(d); });
         },
         2},
    };
    ASSERT_TRUE(moveToInvoiceWithMessages());
    const std::string branch = header("CDFILIAL"), number = header("NRINVOICE");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        ASSERT_GT(f->cdsDadosAdi.RecordCount(), 0);
        // Comes before the screen's own edits. The other user's copy is taken from the screen's
        // datasets, and taken later it would carry the unsent edits with it.
        c.otherUser();
        ClientDataSet* sets[] = {&f->cdsInvoice, &f->cdsItens, &f->cdsDadosAdi};
        f->cdsInvoice.Edit();
        f->cdsInvoice.FieldByName("DSLOCAEMBARQ").SetAsString(std::string("Envio ") + c.refused);
        f->cdsInvoice.Post();
        f->cdsItens.First();
        f->cdsItens.Edit();
        f->cdsItens.FieldByName("VRUNITEINVOI").SetAsFloat(77);
        f->cdsItens.Post();
        f->cdsDadosAdi.First();
        f->cdsDadosAdi.Edit();
        f->cdsDadosAdi.FieldByName("DSDADOADIINV").SetAsString("Minha mensagem");
        f->cdsDadosAdi.Post();
        dialogs_.expectError("outro usuário");
        confirm();
        EXPECT_TRUE(f->Editando());
        EXPECT_TRUE(f->sbtConfirmar->isEnabled());
        for (int i = 0; i < 3; ++i) EXPECT_EQ(sets[i]->ChangeCount() > 0, i >= c.sentBefore) << "dataset " << i;
        EXPECT_FALSE(host::Showavi::ShowAviActive());
        // Cancel discards what is left; the next case starts from the stored rows.
        dialogs_.expectConfirmation(true, "Cancelar operação?");
        f->sbtCancelar->Click();
        EXPECT_FALSE(f->Editando());
        // After a refusal the screen may still hold values older than the server's. Without
        // loading again, the next case would be refused at a send other than the one it is about.
        reloadListOn(branch, number);
    }
}

TEST_F(RecordLifecycle, ANumberTakenByAnotherScreenGoesToTheNextFreeOneAtTheNextConfirm) {
    enterNewInvoiceLikeCurrent();
    const std::string branch = header("CDFILIAL"), number = header("NRINVOICE");
    // Another screen stores an invoice under the same number first.
    {
        ClientDataSet copy;
        copy.setFieldDefs(f->cdsInvoice.fieldDefs());
        // A packet with the fields but no rows makes the copy start empty, so its delta holds one
        // insertion and nothing of the screen's own list. Read-only fields are left out when the
        // values are copied over.
        copy.SetData(platform::Packet(f->cdsInvoice.fieldDefs()).encode());
        copy.Append();
        for (const platform::FieldDef& d : f->cdsInvoice.fieldDefs())
            if (!d.readOnly) copy.FieldByName(d.name).setValue(f->cdsInvoice.FieldByName(d.name).value());
        copy.Post();
        host::Consiste::CheckResultServ(other_.AppServer().SetInvoice(copy.Delta()), true, 0);
    }
    dialogs_.expectError("já foi usado por outra tela");
    confirm();
    // One message, saying what to do; the server's refusal of the key is not repeated.
    ASSERT_FALSE(dialogs_.log().empty());
    EXPECT_EQ(dialogs_.log().back().text, "O número " + trimmed(number) + " da filial " + trimmed(branch) +
                                              " já foi usado por outra tela. Confirme de novo: a invoice "
                                              "receberá o próximo número livre da filial.");
    EXPECT_TRUE(f->Editando());
    // The refusal does not renumber the row at once. It keeps the taken number until the next
    // Confirm, which is why the message tells the user to confirm again.
    EXPECT_EQ(header("NRINVOICE"), number);
    EXPECT_GT(f->cdsItens.ChangeCount(), 0);

    const std::string next = cot::nextInvoiceNumber(number);
    dialogs_.expectInformation("número " + trimmed(next));
    confirm();
    EXPECT_FALSE(f->Editando());
    EXPECT_EQ(header("NRINVOICE"), next);
    EXPECT_EQ(main_->statusBar()->currentMessage().toStdString(),
              "Invoice " + trimmed(branch) + "/" + trimmed(next) + " gravada.");
    EXPECT_TRUE(invoiceStored(branch, next));
    // Items and messages were entered under the first number and must have moved to the new one
    // with the header. The other screen stored a header alone, so the zero rows under the old
    // number show that the refused Confirm left no items there.
    EXPECT_EQ(stored("GetItens", branch, next).rowCount(), 1u);
    EXPECT_EQ(stored("GetDadosAdi", branch, next).rowCount(), 1u);
    EXPECT_EQ(stored("GetItens", branch, number).rowCount(), 0u);
}

}  // namespace
