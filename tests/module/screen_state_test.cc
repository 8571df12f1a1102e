// Which commands, pages, lookups and edits the invoice screen offers in each of its usual
// situations, on the real screen over the demo server.
#include "db/fields/invoice_fields.h"
#include "host/btn_pesquisa.h"
#include "host/consiste.h"
#include "platform/data/today.h"
#include "platform/widgets/controls.h"
#include "tests/module/invoice_typing.h"
#include "tests/module/screen_fixture.h"

#include <QTest>

#include <functional>
#include <map>
#include <set>

namespace {

class ScreenState : public cottest::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        f = openScreen();
        ASSERT_NE(f, nullptr);
        flushEvents();
    }

    // Every control the command-availability rules name, by name; enabled means the
    // control's own state (a control inside a disabled page keeps its own).
    std::map<std::string, std::function<bool()>> controls() {
        std::map<std::string, std::function<bool()>> all;
        auto widget = [&](const char* name, QWidget* w) {
            all[name] = [w] { return !w->testAttribute(Qt::WA_ForceDisabled); };
        };
        auto action = [&](const char* name, QAction* a) { all[name] = [a] { return a->isEnabled(); }; };
        auto page = [&](const char* name, platform::TTabSheet* p) {
            all[name] = [this, p] { return f->pgcPadrao->isTabEnabled(f->pgcPadrao->indexOf(p)); };
        };
        page("tshFolhaDados", f->tshFolhaDados);
        action("mnuFolhaDados", f->mnuFolhaDados);
        page("tshFormulario", f->tshFormulario);
        action("mnuFormulario", f->mnuFormulario);
        widget("sbtIncluir", f->sbtIncluir);
        action("mnuIncluir", f->mnuIncluir);
        widget("sbtAlterar", f->sbtAlterar);
        action("mnuAlterar", f->mnuAlterar);
        widget("sbtExcluir", f->sbtExcluir);
        action("mnuExcluir", f->mnuExcluir);
        widget("btnGerarNF", f->btnGerarNF);
        widget("sbtComando4", f->sbtComando4);
        action("mnuComando4", f->mnuComando4);
        widget("sbtComando5", f->sbtComando5);
        action("mnuComando5", f->mnuComando5);
        widget("sbtComando6", f->sbtComando6);
        action("mnuComando6", f->mnuComando6);
        widget("sbtConfirmar", f->sbtConfirmar);
        action("mnuConfirmar", f->mnuConfirmar);
        widget("sbtCancelar", f->sbtCancelar);
        action("mnuCancelar", f->mnuCancelar);
        widget("dbnPadrao", f->dbnPadrao);
        widget("sbtFiltro", f->sbtFiltro);
        action("mnuFiltro", f->mnuFiltro);
        widget("btpCliente", f->btpCliente);
        widget("btpBaixa", f->btpBaixa);
        widget("btpIndice", f->btpIndice);
        widget("edtFilial", f->edtFilial);
        widget("btpFilial", f->btpFilial);
        widget("lblFilial", f->lblFilial);
        widget("lblEmpresa", f->lblEmpresa);
        // A sample of the form page's own controls.
        widget("edtCliente", f->edtCliente);
        widget("dbdVenc", f->dbdVenc);
        widget("dbgItens", f->dbgItens);
        widget("dbgMensagens", f->dbgMensagens);
        return all;
    }

    // Every control named is enabled exactly when it is in `enabled`.
    void expectEnabled(const std::set<std::string>& enabled, const std::string& situation) {
        for (const auto& [name, isEnabled] : controls())
            EXPECT_EQ(isEnabled(), enabled.count(name) == 1) << situation << ": " << name;
    }

    // Makes the first invoice with (or without) a fiscal note current; false when the list
    // has none.
    bool moveToInvoice(bool withNote) {
        for (f->cdsInvoice.First(); !f->cdsInvoice.Eof(); f->cdsInvoice.Next())
            if (host::Consiste::EmptyString(f->cdsInvoice.FieldByName("NRLANCTONF").AsStringView()) != withNote)
                return true;
        return false;
    }

    // A list of every invoice, as the filter loads it.
    void loadWholeList() {
        const platform::Date from = platform::makeDate(1900, 1, 1);
        const platform::Date to = platform::makeDate(2999, 12, 31);
        f->cdsInvoice.SetData(
            host::Consiste::CheckResultServ(f->netInvoice.AppServer().GetInvoice(std::string(), std::string(), "T",
                                                                                 std::string(), "T", from, to),
                                            true, 0));
    }

    TfrmInvoice* f = nullptr;
};

const std::set<std::string> kFormPageControls{"edtCliente", "dbdVenc", "dbgItens", "dbgMensagens"};

std::set<std::string> with(std::set<std::string> a, const std::set<std::string>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

TEST_F(ScreenState, EachUsualSituationOffersExactlyItsControls) {
    loadWholeList();
    std::set<std::string> browsing =
        with({"tshFolhaDados", "mnuFolhaDados", "tshFormulario", "mnuFormulario", "sbtIncluir",
              "mnuIncluir",    "sbtAlterar",    "mnuAlterar",    "sbtExcluir",    "mnuExcluir",
              "btnGerarNF",    "sbtComando4",   "mnuComando4",   "sbtComando6",   "mnuComando6",
              "dbnPadrao",     "sbtFiltro",     "mnuFiltro",     "lblFilial",     "lblEmpresa"},
             kFormPageControls);
    // The fiscal-note command is offered once its action exists.
    if (!f->btnGerarNF->OnClick) browsing.erase("btnGerarNF");
    // lblFilial and lblEmpresa go with the branch edit: a numbered invoice disables them.
    std::set<std::string> numberedBrowsing = browsing;
    numberedBrowsing.erase("lblFilial");
    numberedBrowsing.erase("lblEmpresa");

    ASSERT_TRUE(moveToInvoice(false)) << "the demo data has invoices without a fiscal note";
    expectEnabled(numberedBrowsing, "browsing, no fiscal note");

    ASSERT_TRUE(moveToInvoice(true)) << "the demo data has invoices with a fiscal note";
    std::set<std::string> noted = numberedBrowsing;
    for (const char* gone : {"sbtAlterar", "mnuAlterar", "sbtExcluir", "mnuExcluir", "btnGerarNF", "edtCliente",
                             "dbdVenc", "dbgItens", "dbgMensagens"})
        noted.erase(gone);
    expectEnabled(noted, "browsing, fiscal note");

    ASSERT_TRUE(moveToInvoice(false));
    f->sbtAlterar->Click();
    EXPECT_FALSE(f->OnListPage());
    expectEnabled(with({"tshFormulario", "mnuFormulario", "sbtConfirmar", "mnuConfirmar", "sbtCancelar", "mnuCancelar",
                        "btpCliente", "btpBaixa", "btpIndice"},
                       kFormPageControls),
                  "existing invoice in edit state");
    f->cdsInvoice.Post();
    expectEnabled(with({"tshFormulario", "mnuFormulario", "sbtConfirmar", "mnuConfirmar", "sbtCancelar", "mnuCancelar"},
                       kFormPageControls),
                  "existing invoice changed, header posted");
}

TEST_F(ScreenState, ANewInvoiceOffersTheBranchAndTheLookupsButNoListCommands) {
    ASSERT_TRUE(f->OnListPage());
    f->sbtIncluir->Click();
    EXPECT_EQ(f->cdsInvoice.State(), platform::DataSetState::Insert);
    EXPECT_EQ(f->pgcPadrao->ActivePage(), f->tshFormulario);
    expectEnabled(with({"tshFormulario", "mnuFormulario", "sbtConfirmar", "mnuConfirmar", "sbtCancelar", "mnuCancelar",
                        "btpCliente", "btpBaixa", "btpIndice", "edtFilial", "btpFilial", "lblFilial", "lblEmpresa"},
                       kFormPageControls),
                  "new invoice");
    dialogs_.expectConfirmation(true, "descartá-las");  // closing with the new row
}

TEST_F(ScreenState, AnEmptyListOffersOnlyNewCopyFilterAndTheBranch) {
    f->cdsInvoice.SetData(platform::Packet(invoice::headerFields()).encode());
    expectEnabled(with({"tshFolhaDados", "mnuFolhaDados", "sbtIncluir", "mnuIncluir", "sbtComando6", "mnuComando6",
                        "sbtFiltro", "mnuFiltro", "edtFilial", "btpFilial", "lblFilial", "lblEmpresa"},
                       kFormPageControls),
                  "empty list");
}

TEST_F(ScreenState, SwitchingPagesMovesTheFilterAndTheFocus) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(main_.get()));
    ASSERT_TRUE(moveToInvoice(false));
    f->pgcPadrao->setCurrentWidget(f->tshFormulario);  // as a click on the tab does
    EXPECT_FALSE(f->sbtFiltro->isEnabled());
    EXPECT_FALSE(f->mnuFiltro->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), f->edtCliente);
    EXPECT_TRUE(f->mnuFormulario->isChecked());
    f->pgcPadrao->setCurrentWidget(f->tshFolhaDados);
    EXPECT_TRUE(f->sbtFiltro->isEnabled());
    EXPECT_TRUE(f->mnuFiltro->isEnabled());

    // With a fiscal note the client edit is disabled and keeps no focus.
    loadWholeList();
    ASSERT_TRUE(moveToInvoice(true));
    f->dbgPadrao->setFocus();
    f->pgcPadrao->setCurrentWidget(f->tshFormulario);
    EXPECT_FALSE(f->edtCliente->isEnabled());
    EXPECT_NE(QApplication::focusWidget(), f->edtCliente);
}

// Whatever shows a page (a menu item, even the one of the page already shown, a command,
// Confirmar), the menu checks that page's item and only it.
TEST_F(ScreenState, TheMenuChecksThePageShownWhateverShowedIt) {
    ASSERT_TRUE(moveToInvoice(false));
    struct Step {
        const char* how;
        std::function<void()> act;
        platform::TTabSheet* shown;
    };
    const Step steps[] = {
        {"Folha de Dados chosen on the list", [&] { f->mnuFolhaDados->trigger(); }, f->tshFolhaDados},
        {"Formulário chosen", [&] { f->mnuFormulario->trigger(); }, f->tshFormulario},
        {"Formulário chosen again", [&] { f->mnuFormulario->trigger(); }, f->tshFormulario},
        {"Folha de Dados chosen", [&] { f->mnuFolhaDados->trigger(); }, f->tshFolhaDados},
        {"Visualizar", [&] { f->mnuComando4->trigger(); }, f->tshFormulario},
        {"a new invoice typed and confirmed",
         [&] {
             f->mnuFolhaDados->trigger();
             cottest::enterNewInvoiceLikeCurrent(*f);
             f->mnuConfirmar->trigger();
         },
         f->tshFormulario},
        {"Formulário chosen after Confirmar", [&] { f->mnuFormulario->trigger(); }, f->tshFormulario},
        {"Folha de Dados chosen after Confirmar", [&] { f->mnuFolhaDados->trigger(); }, f->tshFolhaDados},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(f->pgcPadrao->ActivePage(), s.shown) << s.how;
        EXPECT_EQ(f->mnuFolhaDados->isChecked(), s.shown == f->tshFolhaDados) << s.how;
        EXPECT_EQ(f->mnuFormulario->isChecked(), s.shown == f->tshFormulario) << s.how;
    }
}

// Entering the header panel or a grid reruns the command rules alone: what only the
// screen-state routine sets (the filter, the lookups, the branch) keeps its last value.
TEST_F(ScreenState, EnteringAGridOrTheHeaderRerunsOnlyTheCommandRules) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(main_.get()));
    ASSERT_TRUE(moveToInvoice(false));
    f->pgcPadrao->setCurrentWidget(f->tshFormulario);
    f->btpCliente->setEnabled(true);  // stand-ins for values only the state routine sets
    f->sbtFiltro->setEnabled(true);
    f->sbtConfirmar->setEnabled(true);  // a command rule: put back by the rerun
    f->dbgItens->setFocus();
    EXPECT_TRUE(f->btpCliente->isEnabled());
    EXPECT_TRUE(f->sbtFiltro->isEnabled());
    EXPECT_FALSE(f->sbtConfirmar->isEnabled());
    f->sbtConfirmar->setEnabled(true);
    f->edtCliente->setFocus();
    EXPECT_FALSE(f->sbtConfirmar->isEnabled());
}

}  // namespace
