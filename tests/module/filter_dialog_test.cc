// The filter dialog through the invoice screen, on the demo server and on a scripted one.
#include "db/fields/invoice_fields.h"
#include "filter/cli_cot06002.h"
#include "filter/frm_filtro_invoice.h"
#include "host/btn_pesquisa.h"
#include "host/showavi.h"
#include "platform/data/text_format.h"
#include "platform/data/today.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/modal_forms_gtest.h"
#include "proto/pick_list.h"
#include "server/storage/database.h"
#include "server/storage/sql_date.h"
#include "tests/module/demo_env.h"
#include "tests/module/screen_fixture.h"
#include "tests/net/fake_invoice_server.h"

#include <google/protobuf/text_format.h>

#include <QApplication>
#include <QTest>

#include <functional>
#include <numeric>
#include <set>

namespace {

using cottest::ScreenFixture;
using platform::Date;
using platform::ScriptedDialogs;

// The date cases compare the shown errors with these three texts. The message for an impossible
// date has no constant here, because the test reads it from the date edit itself.
constexpr const char* kBadIni = "O vencimento inicial deve ser informado.";
constexpr const char* kBadFim = "O vencimento final deve ser informado.";
constexpr const char* kBadRange = "O vencimento inicial deve ser menor ou igual ao vencimento final.";

Date today() { return platform::today(); }
// A Date counts days, so the offset crosses month and year ends without calendar arithmetic.
// Negative values of n give past days: daysFromToday(-1) is yesterday.
Date daysFromToday(int n) { return Date{today().days + n}; }

// Keys (branch, number) of a dataset's or packet's rows, in order.
using Keys = std::vector<std::pair<std::string, std::string>>;

// The rows keep the packet's order, so comparing two Keys also compares the sorting, not just the
// selection. Both columns must exist in the packet, since their positions are cast to unsigned
// unchecked. A packet without rows gives an empty result.
Keys keysOf(const platform::Packet& p) {
    Keys keys;
    const auto b = static_cast<std::size_t>(p.fieldIndex("CDFILIAL"));
    const auto n = static_cast<std::size_t>(p.fieldIndex("NRINVOICE"));
    for (std::size_t r = 0; r < p.rowCount(); ++r) keys.emplace_back(p.text(b, r), p.text(n, r));
    return keys;
}

// Gives the same shape as the packet overload, so a grid's rows can be compared directly with a
// server answer. Fields are read inside withRow, where they refer to row r.
Keys keysOf(platform::ClientDataSet& ds) {
    Keys keys;
    for (int r = 0; r < ds.rowCountShown(); ++r)
        ds.withRow(r, [&] {
            keys.emplace_back(ds.FieldByName("CDFILIAL").AsString(), ds.FieldByName("NRINVOICE").AsString());
        });
    return keys;
}

// The base of the dialog tests. A test calls IniProc, opens the dialog through whileShown, changes
// its controls inside the steps and presses the confirm button with confirm. The outcome is then
// read from frmInvoice->cdsInvoice, often against invoiceList asked directly with the same
// criteria, or from the next opening, because the dialog object and its KeptFilter outlive a
// close.
class FilterDialog : public ScreenFixture {
protected:
    // Opens the dialog through `open` and runs `steps` while it is shown; a dialog still
    // shown afterwards is closed without confirming.
    void whileShown(const std::function<void()>& open, const std::function<void(TfrmFiltroInvoice&)>& steps) {
        bool ran = false;
        QObject scope;  // a timer that never fired dies with the call
        // The steps are handed over before open() is called: a modal dialog holds that call until
        // it closes, so code placed after open() would run too late to touch it.
        platform::driveModal(&scope, [&] {
            ran = true;
            TfrmFiltroInvoice* d = frmFiltroInvoice;
            if (!d || !d->isVisible()) return;
            EXPECT_TRUE(QTest::qWaitForWindowActive(d));
            steps(*d);
            // Steps may leave the dialog open, for example after a refused confirmation or a
            // failed ASSERT, which returns from the lambda alone. Without this close the modal
            // call would not return.
            if (d->isVisible()) d->close();
        });
        open();
        EXPECT_TRUE(ran) << "the dialog was not shown modally";
        // Closing hides the dialog and keeps the object, so a non-null pointer is normal here and
        // visibility is what must be tested.
        EXPECT_FALSE(frmFiltroInvoice && frmFiltroInvoice->isVisible());
    }
    void whileShown(const std::function<void(TfrmFiltroInvoice&)>& steps) {
        whileShown([] { frmInvoice->sbtFiltro->Click(); }, steps);
    }

    // Confirms; true when the dialog closed.
    static bool confirm(TfrmFiltroInvoice& d) {
        // Visibility is the result: a refused check or a failed server call leaves the dialog open
        // and gives false. An error the click is to raise must be announced with expectError
        // beforehand, because it appears during the click.
        d.sbtConfirma->Click();
        return !d.isVisible();
    }
    // The row of the dialog's pick list whose key is `code`.
    static int rowOf(platform::ClientDataSet& ds, const char* keyField, const std::string& code) {
        // The dataset must already be open. A missing code records a failure and returns 0, so the
        // caller goes on with a usable index while the test is still reported as failed.
        for (int r = 0; r < ds.rowCountShown(); ++r) {
            std::string v;
            ds.withRow(r, [&] { v = ds.FieldByName(keyField).AsString(); });
            if (v == code) return r;
        }
        ADD_FAILURE() << "no row with " << keyField << " " << code;
        return 0;
    }
    const ScriptedDialogs::Record& lastPick() const {
        // Searches from the newest entry back, so errors logged after the pick are passed over and
        // earlier picks are ignored. The static empty record lets the function return a reference
        // even when nothing matches.
        for (auto it = dialogs_.log().rbegin(); it != dialogs_.log().rend(); ++it)
            if (it->step == ScriptedDialogs::Step::PickMany) return *it;
        static const ScriptedDialogs::Record none;
        ADD_FAILURE() << "no multi pick was shown";
        return none;
    }
};

TEST_F(FilterDialog, ControlsSitWhereDesignedAndTheFirstOpeningShowsTheCreationValues) {
    IniProc();
    // The dialog is created by its first opening, not with the screen. After that opening is
    // closed the pointer stays set, as the end of this test checks.
    EXPECT_EQ(frmFiltroInvoice, nullptr);
    whileShown([&](TfrmFiltroInvoice& d) {
        EXPECT_EQ(d.windowTitle(), "Filtro");
        EXPECT_EQ(d.lblCodTela->Caption(), "COT06002");
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the dialog is used with the normal cursor";

        struct Place {
            QWidget* control;
            QWidget* parent;
            QString caption;
            QRect geometry;
        };
        // Positions are relative to the listed parent. The client lookup button is at (130, 13)
        // inside a box at (6, 47), so it sits at (136, 60) within grbDadosRel. An empty caption
        // marks a control whose text is not compared.
        const Place places[] = {
            {d.grbNF, d.grbDadosRel, "Gerou Nota Fiscal?", {6, 7, 161, 40}},
            {d.rbtSim, d.grbNF, "Sim", {6, 16, 59, 17}},
            {d.rbtNao, d.grbNF, "Não", {70, 16, 56, 17}},
            {d.grbCliente, d.grbDadosRel, " Cliente ", {6, 47, 161, 40}},
            {d.rbtTCliente, d.grbCliente, "Todos", {6, 16, 59, 17}},
            {d.rbtListaClie, d.grbCliente, "Lista", {70, 16, 56, 17}},
            {d.btpCliente, d.grbCliente, {}, {130, 13, 21, 21}},
            {d.grbFilial, d.grbDadosRel, "Filial", {5, 87, 162, 40}},
            {d.rbtTFilial, d.grbFilial, "Todas", {6, 16, 59, 17}},
            {d.rbtListaFil, d.grbFilial, "Lista", {70, 16, 56, 17}},
            {d.btpFilial, d.grbFilial, {}, {130, 13, 21, 21}},
            {d.grbData, d.grbDadosRel, "Data Vencimento", {173, 7, 141, 80}},
            {d.lblDeFat, d.grbData, "de", {6, 24, 22, 13}},
            {d.lblAteFat, d.grbData, "até", {6, 50, 22, 13}},
            {d.depVencIni, d.grbData, {}, {30, 21, 100, 21}},
            {d.depVencFim, d.grbData, {}, {30, 47, 100, 21}},
        };
        for (const Place& p : places) {
            SCOPED_TRACE(p.control->objectName().toStdString());
            EXPECT_EQ(p.control->parentWidget(), p.parent);
            EXPECT_EQ(p.control->geometry(), p.geometry);
            if (auto* box = qobject_cast<QGroupBox*>(p.control)) {
                EXPECT_EQ(box->title(), p.caption);
                EXPECT_TRUE(box->font().bold());
            } else if (auto* button = qobject_cast<QAbstractButton*>(p.control); button && !p.caption.isEmpty()) {
                EXPECT_EQ(button->text(), p.caption);
            } else if (auto* label = qobject_cast<QLabel*>(p.control)) {
                EXPECT_EQ(label->text(), p.caption);
            }
        }
        EXPECT_FALSE(d.depVencIni->font().bold());
        EXPECT_EQ(d.depVencIni->color(), platform::clInfoBk);
        EXPECT_EQ(d.btpCliente->toolTip(), "Pesquisar");

        // Tab order: box by box, each box's controls in order, a lookup button right after
        // its list's choice.
        std::vector<QWidget*> chain;
        // Follows Qt's focus chain from the first radio button, skipping widgets that take no
        // focus or are hidden within the dialog. Disabled widgets are not skipped, which is why
        // both lookup buttons appear among the twelve although they are disabled at this moment.
        QWidget* w = d.rbtSim;
        for (int i = 0; i < 12; ++i, w = w->nextInFocusChain()) {
            while (w->focusPolicy() == Qt::NoFocus || !w->isVisibleTo(&d)) w = w->nextInFocusChain();
            chain.push_back(w);
        }
        const std::vector<QWidget*> expected{d.rbtSim,     d.rbtNao,     d.rbtTCliente, d.rbtListaClie,
                                             d.btpCliente, d.rbtTFilial, d.rbtListaFil, d.btpFilial,
                                             d.depVencIni, d.depVencFim, d.sbtConfirma, d.sbtFechar};
        EXPECT_EQ(chain, expected);

        // "Não" although "Sim" is the design's choice: the kept value is "N".
        EXPECT_FALSE(d.rbtSim->isChecked());
        EXPECT_TRUE(d.rbtNao->isChecked());
        EXPECT_TRUE(d.rbtTCliente->isChecked());
        EXPECT_TRUE(d.rbtTFilial->isChecked());
        EXPECT_FALSE(d.btpCliente->isEnabled());
        EXPECT_FALSE(d.btpFilial->isEnabled());
        EXPECT_EQ(d.depVencIni->GetDate()->days, today().days);
        EXPECT_EQ(d.depVencFim->GetDate()->days, today().days);

        // The radio buttons only switch their lookup button; the date exits check the text.
        d.rbtListaClie->click();
        EXPECT_TRUE(d.btpCliente->isEnabled());
        d.rbtTCliente->click();
        EXPECT_FALSE(d.btpCliente->isEnabled());
        d.rbtListaFil->click();
        EXPECT_TRUE(d.btpFilial->isEnabled());
        d.rbtTFilial->click();
        EXPECT_FALSE(d.btpFilial->isEnabled());
    });
    ASSERT_NE(frmFiltroInvoice, nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(FilterDialog, ButtonMenuItemAndCtrlLOpenTheOneDialog) {
    IniProc();
    int shown = 0;
    TfrmFiltroInvoice* first = nullptr;
    // The first opening records the dialog's address and the later ones must meet the same object.
    // A way of opening that built its own dialog would start without the kept criteria.
    const auto sameDialog = [&](TfrmFiltroInvoice& d) {
        if (!first) first = &d;
        EXPECT_EQ(&d, first);
        ++shown;
    };
    whileShown(sameDialog);
    whileShown([] { frmInvoice->mnuFiltro->Click(); }, sameDialog);
    // Back on the main window, as the window manager puts it after a dialog.
    main_->activateWindow();
    QTest::qWait(50);
    ASSERT_TRUE(QTest::qWaitForWindowActive(main_.get()));
    // The key press needs both the active main window and a focused control in it. The dialog just
    // closed may have left neither, hence the waits before this line and the focus set here.
    frmInvoice->dbgPadrao->setFocus();
    whileShown([] { QTest::keyClick(frmInvoice->dbgPadrao, Qt::Key_L, Qt::ControlModifier); }, sameDialog);
    EXPECT_EQ(shown, 3);
}

TEST_F(FilterDialog, ConfirmingTheFirstOpeningUnchangedListsTheInvoicesNotNotedDueToday) {
    IniProc();
    whileShown([&](TfrmFiltroInvoice& d) { EXPECT_TRUE(confirm(d)); });
    // The arguments follow the dialog's criteria: invoice-noted flag, client list, all-clients
    // flag, branch list, all-branches flag, first and last due date. "T" with an empty list
    // selects all clients or branches.
    const Keys expected = keysOf(invoiceList("N", "", "T", "", "T", today(), today()));
    EXPECT_EQ(keysOf(frmInvoice->cdsInvoice), expected);
    // Two empty lists would also be equal, so the comparison proves something only if the demo
    // data has such an invoice.
    ASSERT_FALSE(expected.empty());
    // The first list was asked with five empty texts: noted invoices due today too.
    EXPECT_NE(keysOf(firstList()), expected);
    EXPECT_FALSE(host::Showavi::ShowAviActive());
}

TEST_F(FilterDialog, DateChecksComeFirstInOrderAndFocusTheirEdit) {
    IniProc();
    const Keys before = keysOf(frmInvoice->cdsInvoice);
    struct Case {
        const char* name;
        std::optional<Date> from, to;
        const char* message;
        bool focusFirst;
    };
    // The order of the checks shows in "both empty": the first date is reported and the last is
    // not mentioned. A reversed range, today to yesterday, puts the focus on the first date
    // because either edit could be the wrong one, and the case table fixes which.
    const Case cases[] = {
        {"first empty", std::nullopt, today(), kBadIni, true},
        {"both empty", std::nullopt, std::nullopt, kBadIni, true},
        {"last empty", today(), std::nullopt, kBadFim, false},
        {"last before first", today(), daysFromToday(-1), kBadRange, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        whileShown([&](TfrmFiltroInvoice& d) {
            d.depVencIni->SetDate(c.from);
            d.depVencFim->SetDate(c.to);
            d.rbtSim->click();
            dialogs_.expectError(c.message);
            EXPECT_FALSE(confirm(d));
            EXPECT_EQ(d.focusWidget(), c.focusFirst ? d.depVencIni : d.depVencFim);
            // "Sim" was clicked above, so the controls now differ from the kept filter. It still
            // holds "N" because the date checks run before the controls are copied into it; a
            // failure at the server, tested further down, comes after that copy.
            EXPECT_EQ(d.KeptFilter().IdGerNF, "N") << "a failed check keeps the kept filter";
        });
    }
    EXPECT_EQ(keysOf(frmInvoice->cdsInvoice), before);

    // An impossible date is the date edit's own error, before any other check.
    whileShown([&](TfrmFiltroInvoice& d) {
        d.depVencFim->SetDate(daysFromToday(-1));
        d.depVencIni->setText("31/02/2026");
        std::string own;
        // February has no 31st, so CheckValidDate throws. Its text is taken as the expected error,
        // which keeps the test independent of the edit's wording, and the ASSERT below stops the
        // steps if nothing was thrown.
        try {
            d.depVencIni->CheckValidDate();
        } catch (const platform::Error& e) {
            own = e.what();
        }
        ASSERT_FALSE(own.empty());
        dialogs_.expectError(own);
        EXPECT_FALSE(confirm(d));
    });

    // Equal dates pass.
    whileShown([&](TfrmFiltroInvoice& d) {
        // The range includes both ends: the same day twice is valid and selects the invoices due
        // on that one day.
        d.depVencIni->SetDate(daysFromToday(3));
        d.depVencFim->SetDate(daysFromToday(3));
        EXPECT_TRUE(confirm(d));
    });
    EXPECT_EQ(keysOf(frmInvoice->cdsInvoice),
              keysOf(invoiceList("N", "", "T", "", "T", daysFromToday(3), daysFromToday(3))));
}

TEST_F(FilterDialog, ListChosenWithoutAPickFocusesTheAllButton) {
    IniProc();
    whileShown([&](TfrmFiltroInvoice& d) {
        d.rbtListaClie->click();
        d.rbtListaFil->click();
        dialogs_.expectError("Cliente deve ser informado.");
        EXPECT_FALSE(confirm(d));
        EXPECT_EQ(d.focusWidget(), d.rbtTCliente);

        d.rbtTCliente->click();
        dialogs_.expectError("Filial deve ser informada.");
        EXPECT_FALSE(confirm(d));
        EXPECT_EQ(d.focusWidget(), d.rbtTFilial);
    });
}

// By keyboard alone: Tab from a chosen "Lista" reaches its lookup button and Space opens
// its pick; a lookup button not enabled is passed over.
TEST_F(FilterDialog, TabReachesALookupButtonRightAfterItsListAndSpaceOpensItsPick) {
    IniProc();
    whileShown([&](TfrmFiltroInvoice& d) {
        d.rbtTCliente->setFocus(Qt::TabFocusReason);
        // An arrow key moves within a radio group and checks the button it reaches, which in turn
        // enables the lookup button. Tab could not land on that button otherwise.
        QTest::keyClick(d.rbtTCliente, Qt::Key_Right);  // "Lista"
        ASSERT_TRUE(d.rbtListaClie->isChecked());
        ASSERT_EQ(QApplication::focusWidget(), d.rbtListaClie);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), d.btpCliente);
        // The pick opens during the key press, so its answer is scripted first. The second
        // argument, true, makes the pick end cancelled, and the rows given are then not kept.
        dialogs_.expectPickMany({0}, true, "Cliente");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        EXPECT_EQ(lastPick().text, "Cliente");

        // Setting the focus does not check the button, so "Todas" remains chosen, the branch
        // lookup button stays disabled and Tab goes on to the first date.
        d.rbtListaFil->setFocus(Qt::TabFocusReason);
        ASSERT_FALSE(d.btpFilial->isEnabled());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), d.depVencIni);
    });
}

TEST_F(FilterDialog, PicksAreKeptAcrossACloseUntilAConfirmationWithAllEmptiesThem) {
    IniProc();
    // The wide range, 400 days to either side, is there to find at least two clients with
    // invoices. Taking the picks from these clients keeps the filtered list from being empty later
    // on.
    const Date from = daysFromToday(-400), to = daysFromToday(400);
    // Two clients with invoices not noted in the range, in the pick list's order.
    std::set<std::string> withInvoices;
    const platform::Packet all = invoiceList("N", "", "T", "", "T", from, to);
    for (std::size_t r = 0; r < all.rowCount(); ++r)
        withInvoices.emplace(all.text(static_cast<std::size_t>(all.fieldIndex("CDCLIENTE")), r));
    std::vector<std::string> picked;
    whileShown([&](TfrmFiltroInvoice& d) {
        d.rbtListaClie->click();
        ASSERT_TRUE(d.btpCliente->isEnabled());
        platform::ClientDataSet& clients = d.adqCliente->Query();
        d.adqCliente->Open();
        std::vector<int> rows;
        for (int r = 0; r < clients.rowCountShown() && rows.size() < 2; ++r)
            clients.withRow(r, [&] {
                const std::string code = clients.FieldByName("CDCLIENTE").AsString();
                // The second row must lie at least two below the first: after row 0, row 1 is
                // refused and row 2 is the earliest allowed. The unpicked row between them would
                // expose a selection treated as one continuous block.
                if (withInvoices.count(code) && (rows.empty() || r > rows.back() + 1)) {
                    rows.push_back(r);
                    picked.push_back(code);
                }
            });
        ASSERT_EQ(rows.size(), 2u);
        dialogs_.expectPickMany(rows, false, "Cliente");
        d.btpCliente->click();
        // A confirmed pick is written to the kept filter at once, without waiting for the dialog's
        // own confirmation. That is why the list survives the close that follows.
        EXPECT_EQ(rdm::decodePickList(d.KeptFilter().ListaClie), picked);
        EXPECT_EQ(lastPick().text, "Cliente");

        // A cancelled pick starts from the kept list and leaves it as it was.
        dialogs_.expectPickMany({1}, true);
        d.btpCliente->click();
        EXPECT_EQ(lastPick().startRows, rows);
        EXPECT_EQ(rdm::decodePickList(d.KeptFilter().ListaClie), picked);
    });
    // The ASSERT on rows inside the steps leaves only the lambda, so the test would run on. This
    // one stops it before picked[0] and picked[1] are read.
    ASSERT_EQ(picked.size(), 2u);

    // Closed without confirming: "Todos" shows again, and "Lista" uses the picks made.
    whileShown([&](TfrmFiltroInvoice& d) {
        EXPECT_TRUE(d.rbtTCliente->isChecked());
        d.rbtListaClie->click();
        d.depVencIni->SetDate(from);
        d.depVencFim->SetDate(to);
        EXPECT_TRUE(confirm(d));
    });
    // With "Lista" confirmed the all-clients flag is empty and the encoded list decides, while the
    // branches keep "T" with an empty list.
    const Keys expected = keysOf(invoiceList("N", rdm::encodePickList(picked), "", "", "T", from, to));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(keysOf(frmInvoice->cdsInvoice), expected);
    // Checks each row's client against the picks themselves, so the result does not rest only on a
    // second query that goes through the same server filter.
    for (int r = 0; r < frmInvoice->cdsInvoice.rowCountShown(); ++r)
        frmInvoice->cdsInvoice.withRow(r, [&] {
            const std::string client = frmInvoice->cdsInvoice.FieldByName("CDCLIENTE").AsString();
            EXPECT_TRUE(client == picked[0] || client == picked[1]) << client;
        });

    // Reopening shows the confirmed choices; "Todos" confirmed empties the kept list.
    whileShown([&](TfrmFiltroInvoice& d) {
        EXPECT_TRUE(d.rbtListaClie->isChecked());
        EXPECT_TRUE(d.btpCliente->isEnabled());
        EXPECT_EQ(d.depVencIni->GetDate()->days, from.days);
        EXPECT_EQ(d.depVencFim->GetDate()->days, to.days);
        EXPECT_EQ(d.KeptFilter().IdTCliente, "");
        d.rbtTCliente->click();
        EXPECT_FALSE(d.btpCliente->isEnabled());
        EXPECT_FALSE(d.KeptFilter().ListaClie.empty()) << "clicking Todos alone keeps the list";
        EXPECT_TRUE(confirm(d));
        EXPECT_EQ(d.KeptFilter().IdTCliente, "T");
        EXPECT_EQ(d.KeptFilter().ListaClie, "");
    });
    whileShown([&](TfrmFiltroInvoice& d) {
        d.rbtListaClie->click();
        dialogs_.expectError("Cliente deve ser informado.");
        EXPECT_FALSE(confirm(d));
    });
}

TEST_F(FilterDialog, TheKeptListsShowTheirCountAndNamesGreyedWhileTheirListIsNotChosen) {
    IniProc();
    std::string clientLine, branchLine;
    whileShown([&](TfrmFiltroInvoice& d) {
        EXPECT_EQ(d.lblListaClie->text(), "Nenhum cliente na lista.");
        EXPECT_EQ(d.lblListaFil->text(), "Nenhuma filial na lista.");
        EXPECT_FALSE(d.lblListaClie->isEnabled());
        for (QWidget* line : {static_cast<QWidget*>(d.lblListaClie), static_cast<QWidget*>(d.lblListaFil)})
            EXPECT_TRUE(d.grbDadosRel->contentsRect().contains(line->geometry())) << line->objectName().toStdString();

        d.adqCliente->Open();
        platform::ClientDataSet& clients = d.adqCliente->Query();
        ASSERT_GE(clients.rowCountShown(), 3);
        // Names are trimmed because the line shows them without their padding. The dataset must be
        // open, as the row is looked up in it at the time of the call.
        auto clientName = [&](int row) {
            std::string name;
            clients.withRow(row, [&] { name = clients.FieldByName("NMFANTCLIE").AsString(); });
            return std::string(platform::trimmed(name));
        };
        d.rbtListaClie->click();
        EXPECT_TRUE(d.lblListaClie->isEnabled());
        dialogs_.expectPickMany({0, 2});
        d.btpCliente->click();
        clientLine = "2 clientes na lista: " + clientName(0) + ", " + clientName(2);
        EXPECT_EQ(d.lblListaClie->toolTip().toStdString(), clientLine);
        // Whether the line fits depends on the font in use, so the text may be whole or cut with
        // the ellipsis character U+2026. The tooltip holds the full line in both cases.
        EXPECT_TRUE(d.lblListaClie->text() == d.lblListaClie->toolTip() ||
                    d.lblListaClie->text().endsWith(QChar(0x2026)));

        d.adqFilial->Open();
        platform::ClientDataSet& branches = d.adqFilial->Query();
        ASSERT_GE(branches.rowCountShown(), 2);
        branches.withRow(1, [&] {
            // One pick uses the singular, "1 filial", and a branch is shown with its code and
            // name, whereas the client line has names alone.
            branchLine = "1 filial na lista: " + branches.FieldByName("CDFILIAL").AsString() + " " +
                         std::string(platform::trimmed(branches.FieldByName("NMFILIAL").AsString()));
        });
        d.rbtListaFil->click();
        dialogs_.expectPickMany({1});
        d.btpFilial->click();
        EXPECT_EQ(d.lblListaFil->text().toStdString(), branchLine);

        // Every client picked: the line is cut with "…" to its width and the whole list is its tooltip.
        std::vector<int> all(static_cast<std::size_t>(clients.rowCountShown()));
        std::iota(all.begin(), all.end(), 0);
        dialogs_.expectPickMany(all);
        d.btpCliente->click();
        const QString whole = d.lblListaClie->toolTip();
        EXPECT_TRUE(whole.startsWith(QString::number(clients.rowCountShown()) + " clientes na lista: "));
        EXPECT_TRUE(whole.contains(QString::fromStdString(clientName(clients.rowCountShown() - 1))));
        // Measured with the label's own font, the shortened text must fit the label, or its end
        // would be clipped along with the ellipsis.
        EXPECT_LE(d.lblListaClie->fontMetrics().horizontalAdvance(d.lblListaClie->text()), d.lblListaClie->width());
        // Puts back the two-client pick, since the checks below and the next opening expect
        // clientLine again.
        dialogs_.expectPickMany({0, 2});
        d.btpCliente->click();

        d.rbtTCliente->click();
        EXPECT_FALSE(d.lblListaClie->isEnabled()) << "a list kept but not used shows greyed";
        EXPECT_EQ(d.lblListaClie->toolTip().toStdString(), clientLine);
    });
    // Closed without confirming: "Todos" and "Todas" show again, and so do the lists the picks kept.
    whileShown([&](TfrmFiltroInvoice& d) {
        EXPECT_EQ(d.lblListaClie->toolTip().toStdString(), clientLine);
        EXPECT_EQ(d.lblListaFil->text().toStdString(), branchLine);
        EXPECT_FALSE(d.lblListaFil->isEnabled());
    });
}

TEST_F(FilterDialog, PickListsShowTheirTitlesAndTheClientInscriptionThroughItsMask) {
    IniProc();
    whileShown([&](TfrmFiltroInvoice& d) {
        EXPECT_EQ(d.msgPadrao.Messages.size(), 6u);
        // HasKey is false for "not_cli", yet Msg returns a text for it on the next line. A false
        // HasKey therefore does not mean that Msg has nothing to say.
        EXPECT_FALSE(d.msgPadrao.HasKey("not_cli"));
        EXPECT_EQ(d.msgPadrao.Msg("Cliente") + "|" + d.msgPadrao.Msg("not_cli"), "Cliente|Não há cliente cadastrado.");
        EXPECT_EQ(d.msgPadrao.Msg("Filial") + "|" + d.msgPadrao.Msg("not_fil"), "Filial|Filial não cadastrada.");

        d.rbtListaFil->click();
        dialogs_.expectPickMany({}, true, "Filial");
        d.btpFilial->click();
        EXPECT_EQ(lastPick().text, "Filial");

        d.rbtListaClie->click();
        dialogs_.expectPickMany({}, true, "Cliente");
        d.btpCliente->click();
        platform::ClientDataSet& clients = d.adqCliente->Query();
        ASSERT_GT(clients.rowCountShown(), 0);
        int legal = 0;
        std::string previous;
        for (int r = 0; r < clients.rowCountShown(); ++r)
            clients.withRow(r, [&] {
                const std::string inscription = clients.FieldByName("NRINSJURCLIE").AsString();
                // The comparison is by text and lets equal neighbours pass. It comes before the
                // early return below, so individuals take part in the order check too.
                EXPECT_LE(previous, inscription) << "ordered by inscription";
                previous = inscription;
                // This return leaves the lambda, not the loop: it skips a row that is not a legal
                // entity or whose inscription does not have 14 characters, for which the mask
                // built below would not fit.
                if (clients.FieldByName("IDTPIJURCLIE").AsString() != "J" || inscription.size() != 14) return;
                ++legal;
                // Groups the 14 characters as 2, 3, 3, 4 and 2: "01234567890123" is shown as
                // "01.234.567/8901-23". AsString gives the bare value and DisplayText the masked
                // one.
                const std::string shown = inscription.substr(0, 2) + "." + inscription.substr(2, 3) + "." +
                                          inscription.substr(5, 3) + "/" + inscription.substr(8, 4) + "-" +
                                          inscription.substr(12, 2);
                EXPECT_EQ(clients.FieldByName("NRINSJURCLIE").DisplayText(), shown);
            });
        EXPECT_GT(legal, 0) << "the demo data has legal-entity clients";
    });
}

TEST_F(FilterDialog, ANewScreenStartsTheDialogFromTheCreationValues) {
    IniProc();
    whileShown([&](TfrmFiltroInvoice& d) {
        d.rbtSim->click();
        d.depVencFim->SetDate(daysFromToday(9));
        EXPECT_TRUE(confirm(d));
    });
    whileShown([&](TfrmFiltroInvoice& d) {
        EXPECT_TRUE(d.rbtSim->isChecked());
        EXPECT_EQ(d.depVencFim->GetDate()->days, daysFromToday(9).days);
    });
    // The kept criteria live in the dialog, which goes away with the screen. The null pointer
    // proves it, and the next opening must build a new dialog with "Não" and today's date.
    closeScreen();
    EXPECT_EQ(frmFiltroInvoice, nullptr);
    IniProc();
    whileShown([&](TfrmFiltroInvoice& d) {
        EXPECT_TRUE(d.rbtNao->isChecked());
        EXPECT_EQ(d.depVencFim->GetDate()->days, today().days);
    });
}

TEST_F(FilterDialog, ARangeThatSelectsNothingEmptiesTheList) {
    IniProc();
    ASSERT_GT(frmInvoice->cdsInvoice.RecordCount(), 0);
    whileShown([&](TfrmFiltroInvoice& d) {
        // The range is in order, so it passes the dialog's checks and the server is really asked.
        // An answer without rows counts as success: the dialog closes.
        d.depVencIni->SetDate(daysFromToday(5000));
        d.depVencFim->SetDate(daysFromToday(5001));
        EXPECT_TRUE(confirm(d));
    });
    TfrmInvoice& f = *frmInvoice;
    // The list stays open but empty, while the items dataset is closed and the form page cannot be
    // reached, as there is no invoice to show on it.
    EXPECT_TRUE(f.cdsInvoice.Active());
    EXPECT_TRUE(f.cdsInvoice.IsEmpty());
    EXPECT_FALSE(f.cdsItens.Active());
    EXPECT_FALSE(f.pgcPadrao->isTabEnabled(f.pgcPadrao->indexOf(f.tshFormulario)));
    EXPECT_FALSE(f.mnuFormulario->isEnabled());
    EXPECT_TRUE(f.sbtFiltro->isEnabled()) << "the list can be filtered again";
}

// Clients and branches whose codes hold the list format's separators, with invoices.
class FilterDialogOnOddCodes : public FilterDialog {
protected:
    // Runs once for the suite, after the base setup, and adds its rows to the demo database before
    // any screen of these tests opens. The existing first branch supplies a company and a series
    // for the new rows.
    static void SetUpTestSuite() {
        FilterDialog::SetUpTestSuite();
        auto db = server::openDatabase(cottest::demoDatabase());
        auto company = db->prepare("SELECT CDEMPRESA, CDSERIE FROM FILIAL ORDER BY CDFILIAL");
        ASSERT_TRUE(company->step());
        const std::string cdEmpresa(company->columnText(0)), cdSerie(company->columnText(1));
        // Called on the pointer, this releases the query before the transaction starts; the values
        // were copied to strings above. The branch->reset() further down is a different call,
        // which readies the same statement for its next row.
        company.reset();
        db->begin();
        auto branch = db->prepare("INSERT INTO FILIAL (CDFILIAL, CDEMPRESA, NMFILIAL, CDSERIE) VALUES (?, ?, ?, ?)");
        for (const char* code : kBranches) {
            branch->bindText(1, code);
            branch->bindText(2, cdEmpresa);
            branch->bindText(3, std::string("Filial ") + code);
            branch->bindText(4, cdSerie);
            branch->step();
            branch->reset();
        }
        auto client =
            db->prepare("INSERT INTO CLIENTE (CDCLIENTE, NRINSJURCLIE, NMFANTCLIE, IDTPIJURCLIE) VALUES (?, ?, ?, 'F')");
        for (const char* code : kClients) {
            client->bindText(1, code);
            // The first letters C, K and Z differ, so each client gets its own inscription,
            // "000000000C" for the first. Type 'F' keeps these clients out of the legal-entity
            // mask.
            client->bindText(2, std::string("000000000") + code[0]);
            client->bindText(3, std::string("Cliente ") + code);
            client->step();
            client->reset();
        }
        auto invoice = db->prepare(
            "INSERT INTO INVOICE (CDFILIAL, NRINVOICE, CDCLIENTE, CDEMPRESA, IDGERNFINVOI, DTVENINVOICE, DTINVOICE)"
            " VALUES (?, ?, ?, ?, 'N', ?, ?)");
        // Two branches times three clients give six invoices, numbered "0000000001" to
        // "0000000006"; the first three belong to "A,:1". One digit is enough to keep the width at
        // ten, which would no longer hold from the tenth invoice on.
        int number = 0;
        for (const char* b : kBranches)
            for (const char* c : kClients) {
                invoice->bindText(1, b);
                invoice->bindText(2, "000000000" + std::to_string(++number));
                invoice->bindText(3, c);
                invoice->bindText(4, cdEmpresa);
                invoice->bindText(5, server::toSqlDate(daysFromToday(7)));
                invoice->bindText(6, server::toSqlDate(today()));
                invoice->step();
                invoice->reset();
            }
        db->commit();
    }
    // A change to these codes must be repeated in the test below, which names the picked ones
    // literally. The client with quotes is not picked there, so its invoices show whether the
    // selection is too wide.
    static constexpr const char* kBranches[] = {"A,:1", "3:x,"};
    static constexpr const char* kClients[] = {"C,1:x", "K:2,y", "Z\"'"};
};

TEST_F(FilterDialogOnOddCodes, PickedCodesWithSeparatorsSelectExactlyTheirInvoices) {
    IniProc();
    whileShown([&](TfrmFiltroInvoice& d) {
        d.rbtListaClie->click();
        d.rbtListaFil->click();
        d.adqCliente->Open();
        d.adqFilial->Open();
        // Rows are found by code because the position of the added clients and branches depends on
        // how the pick lists are sorted among the demo data.
        const int c1 = rowOf(d.adqCliente->Query(), "CDCLIENTE", "C,1:x");
        const int c2 = rowOf(d.adqCliente->Query(), "CDCLIENTE", "K:2,y");
        dialogs_.expectPickMany({c1, c2});
        d.btpCliente->click();
        const int b1 = rowOf(d.adqFilial->Query(), "CDFILIAL", "A,:1");
        const int b2 = rowOf(d.adqFilial->Query(), "CDFILIAL", "3:x,");
        dialogs_.expectPickMany({b1, b2});
        d.btpFilial->click();
        d.depVencIni->SetDate(daysFromToday(7));
        d.depVencFim->SetDate(daysFromToday(7));
        EXPECT_TRUE(confirm(d));
    });
    std::set<std::pair<std::string, std::string>> seen;
    platform::ClientDataSet& list = frmInvoice->cdsInvoice;
    for (int r = 0; r < list.rowCountShown(); ++r)
        list.withRow(r, [&] {
            seen.emplace(list.FieldByName("CDFILIAL").AsString(), list.FieldByName("CDCLIENTE").AsString());
        });
    const std::set<std::pair<std::string, std::string>> expected{{"3:x,", "C,1:x"},
                                                                 {"3:x,", "K:2,y"},
                                                                 {"A,:1", "C,1:x"},
                                                                 {"A,:1", "K:2,y"}};
    EXPECT_EQ(seen, expected);
    // The set above merges repeated pairs, so the count is checked too: two branches times two
    // picked clients make four rows, and an invoice listed twice would give more.
    EXPECT_EQ(list.RecordCount(), 4);
}

// Against a scripted server: what the confirmation sends and takes back.
class FilterDialogAgainstScriptedServer : public FilterDialog {
protected:
    void SetUp() override {
        FilterDialog::SetUp();
        // A packet with the header columns and no rows is a valid answer for the list, so the
        // screen can open against the scripted server. It is in place before the host is pointed
        // there.
        fake_.service.payload = platform::Packet(invoice::headerFields()).encode();
        cottest::pointHostAt(fake_.port());
    }
    // Each GetInvoice call overwrites the request parsed before it, so the last one remains. If
    // none was recorded, an untouched request comes back and the callers' checks on its values
    // fail.
    cot06000::GetInvoiceRequest lastRequest() {
        cot06000::GetInvoiceRequest request;
        for (const auto& c : fake_.service.calls()) {
            if (c.method == "GetInvoice") {
                EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(c.request, &request));
            }
        }
        return request;
    }
    nettest::FakeServer fake_;
};

TEST_F(FilterDialogAgainstScriptedServer, FirstConfirmationSendsTheSevenKeptValuesAndKeepsWhatTheServerWroteBack) {
    IniProc();
    // Opening the screen asks for a list of its own. Clearing the record first keeps lastRequest()
    // from returning that call in place of the confirmation's.
    fake_.service.clear();
    whileShown([&](TfrmFiltroInvoice& d) { EXPECT_TRUE(confirm(d)); });
    const cot06000::GetInvoiceRequest sent = lastRequest();
    EXPECT_EQ(sent.id_ger_nf(), "N");
    EXPECT_EQ(sent.lista_clie(), "");
    EXPECT_EQ(sent.id_t_cliente(), "T");
    EXPECT_EQ(sent.lista_fil(), "");
    EXPECT_EQ(sent.id_t_filial(), "T");
    EXPECT_EQ(sent.dt_venc_ini().days(), today().days);
    EXPECT_EQ(sent.dt_venc_fim().days(), today().days);
    // The scripted server moves the last due date one day on: the dialog keeps its value.
    whileShown([&](TfrmFiltroInvoice& d) {
        EXPECT_EQ(d.KeptFilter().DtVencFim.days, today().days + 1);
        EXPECT_EQ(d.depVencFim->GetDate()->days, today().days + 1);
    });
}

TEST_F(FilterDialogAgainstScriptedServer, AFailedCallKeepsTheDialogOpenTheListAndTheAttemptedCriteria) {
    fake_.service.payload = platform::Packet(invoice::headerFields()).encode();
    IniProc();
    // Set after IniProc so that the screen's first list succeeds. Only then is there an open list
    // for the failed confirmation to leave alone.
    fake_.service.ok = false;
    fake_.service.message = "Banco de dados indisponível.";
    whileShown([&](TfrmFiltroInvoice& d) {
        d.rbtSim->click();
        d.depVencIni->SetDate(daysFromToday(-2));
        dialogs_.expectError("Banco de dados indisponível.");
        EXPECT_FALSE(confirm(d));
        EXPECT_FALSE(host::Showavi::ShowAviActive());
    });
    EXPECT_TRUE(frmInvoice->cdsInvoice.Active());
    // Unlike a failed date check, a failed call leaves the new criteria kept: they were stored
    // before the server was asked, so reopening shows "Sim" and the changed date, ready for
    // another try.
    whileShown([&](TfrmFiltroInvoice& d) {
        EXPECT_TRUE(d.rbtSim->isChecked());
        EXPECT_EQ(d.depVencIni->GetDate()->days, daysFromToday(-2).days);
    });
}

}  // namespace
