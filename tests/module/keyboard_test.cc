// The invoice screen driven from the keyboard alone, with real key events on the screen
// opened on the demo data: the focus at opening, Enter on the list, leaving the grids with
// Ctrl+Tab, the menu letters and shortcuts, F1 and the lookups' key.
#include "filter/cli_cot06002.h"
#include "filter/frm_filtro_invoice.h"
#include "host/application.h"
#include "host/btn_pesquisa.h"
#include "host/consiste.h"
#include "platform/widgets/modal_forms_gtest.h"
#include "report/frm_rel_invoice.h"
#include "platform/widgets/controls.h"
#include "tests/module/entry_fixture.h"

#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QTabBar>
#include <QTest>

#include <map>
#include <set>

namespace {

using cottest::EntryFixture;
using platform::DataSetState;

class Keyboard : public EntryFixture {
protected:
    bool hasNote() { return !host::Consiste::EmptyString(f->cdsInvoice.FieldByName("NRLANCTONF").AsStringView()); }
    // Moves down the list with the Down key to the first invoice with (or without) a note.
    bool downToInvoice(bool withNote) {
        f->dbgPadrao->setFocus(Qt::OtherFocusReason);
        for (int guardRows = f->cdsInvoice.RecordCount(); guardRows > 0; --guardRows) {
            if (hasNote() == withNote) return true;
            key(Qt::Key_Down);
        }
        return hasNote() == withNote;
    }
    // From the list, Enter on an invoice without a note: its form page, the focus in the
    // client edit.
    void openFormOfInvoiceWithoutNote() {
        ASSERT_TRUE(downToInvoice(false));
        key(Qt::Key_Return);
        ASSERT_FALSE(f->OnListPage());
        ASSERT_EQ(focusedName(), "edtCliente");
    }
    static std::string keyName(const QKeySequence& k) { return k.toString(QKeySequence::PortableText).toStdString(); }
};

TEST_F(Keyboard, OpeningLeavesTheFocusInTheListSoDownMovesAtOnce) {
    EXPECT_TRUE(f->OnListPage());
    EXPECT_EQ(focused(), f->dbgPadrao);
    ASSERT_GE(f->cdsInvoice.RecordCount(), 2);
    const int before = f->cdsInvoice.currentRow();
    key(Qt::Key_Down);
    EXPECT_EQ(f->cdsInvoice.currentRow(), before + 1);
    // The items shown are those of the invoice Down moved to.
    ASSERT_GT(f->cdsItens.RecordCount(), 0);
    EXPECT_EQ(item(0, "NRINVOICE"), header("NRINVOICE"));

    // Opening it again (a second IniProc) brings it forward and leaves the focus alone.
    f->dbgPadrao->setSelectedIndex(2);
    key(Qt::Key_Right);
    IniProc();
    flushEvents();
    EXPECT_EQ(focused(), f->dbgPadrao);
    EXPECT_EQ(f->cdsInvoice.currentRow(), before + 1);
}

TEST_F(Keyboard, EnterOnAListRowShowsItsFormAndTheListComesBackWithTheFocus) {
    for (const Qt::Key enter : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(enter == Qt::Key_Return ? "Return" : "Enter");
        ASSERT_TRUE(downToInvoice(false));
        const std::string number = header("NRINVOICE");
        key(enter, enter == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_FALSE(f->OnListPage());
        EXPECT_EQ(header("NRINVOICE"), number);
        EXPECT_EQ(f->cdsInvoice.State(), DataSetState::Browse);
        // The branch of a numbered invoice is not editable: the client is the first control.
        EXPECT_FALSE(f->edtFilial->isEnabled());
        EXPECT_EQ(focusedName(), "edtCliente");
        // Ctrl+PgUp from the header goes back to the list, which takes the keys again.
        key(Qt::Key_PageUp, Qt::ControlModifier);
        ASSERT_TRUE(f->OnListPage());
        EXPECT_EQ(focused(), f->dbgPadrao);
    }

    // An invoice with its note: nothing on the form can take the keys, so the page tabs do,
    // and Left goes back to the list.
    ASSERT_TRUE(downToInvoice(true));
    key(Qt::Key_Return);
    ASSERT_FALSE(f->OnListPage());
    EXPECT_FALSE(f->edtCliente->isEnabled());
    EXPECT_EQ(focused(), f->pgcPadrao->tabBar());
    key(Qt::Key_Left);
    EXPECT_TRUE(f->OnListPage());
    EXPECT_EQ(focused(), f->dbgPadrao);
    EXPECT_TRUE(hasNote());
}

// Tab walks the list's cells no more: it leaves the list, and Return does nothing while
// changes are pending (the form page is then the only one).
TEST_F(Keyboard, TabLeavesTheReadOnlyList) {
    const int row = f->cdsInvoice.currentRow();
    key(Qt::Key_Tab);
    EXPECT_NE(focused(), f->dbgPadrao);
    EXPECT_TRUE(f->OnListPage());
    EXPECT_EQ(f->cdsInvoice.currentRow(), row);
}

TEST_F(Keyboard, CtrlTabLeavesEachGridSoTheHeaderAndBothGridsAreReachedInOrder) {
    openFormOfInvoiceWithoutNote();
    ASSERT_GT(f->cdsItens.RecordCount(), 1);
    ASSERT_GT(f->cdsDadosAdi.RecordCount(), 0);
    // The header in its typing order, then the items.
    const char* const header[] = {"edtIndice", "edtBaixa", "edtImposto",  "dbdEmiss",
                                  "dbdVenc",   "dbdReceb", "edtEmbarque", "dbgItens"};
    for (const char* name : header) {
        key(Qt::Key_Tab);
        EXPECT_EQ(focusedName(), name);
    }
    // Tab moves between the editable cells of the items, past the read-only name and value.
    EXPECT_EQ(f->dbgItens->SelectedField()->FieldName(), "CDPRODUTO");
    key(Qt::Key_Tab);
    EXPECT_EQ(f->dbgItens->SelectedField()->FieldName(), "VRUNITEINVOI");
    key(Qt::Key_Tab);
    EXPECT_EQ(f->dbgItens->SelectedField()->FieldName(), "CDPRODUTO");
    EXPECT_EQ(f->dbgItens->currentIndex().row(), 1);
    key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(f->dbgItens->SelectedField()->FieldName(), "VRUNITEINVOI");
    EXPECT_EQ(f->dbgItens->currentIndex().row(), 0);

    // Ctrl+Tab leaves the items for the NF messages; Ctrl+Shift+Tab comes back, then goes
    // on back into the header.
    key(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(focusedName(), "dbgMensagens");
    key(Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(focusedName(), "dbgItens");
    key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(focusedName(), "edtEmbarque");
    // Past the NF messages Ctrl+Tab goes on to a control outside both grids.
    f->dbgMensagens->setFocus(Qt::OtherFocusReason);
    key(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_NE(focusedName(), "dbgMensagens");
    EXPECT_NE(focusedName(), "dbgItens");
    EXPECT_FALSE(f->Editando());
}

TEST_F(Keyboard, CtrlTabFromACellBeingTypedWritesAndPostsTheRowThenLeaves) {
    openFormOfInvoiceWithoutNote();
    selectCell(f->dbgItens, 0, "VRUNITEINVOI");
    type(QStringLiteral("123,45"));
    ASSERT_TRUE(f->dbgItens->editing());
    key(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(focusedName(), "dbgMensagens");
    EXPECT_EQ(f->cdsItens.State(), DataSetState::Browse);
    EXPECT_EQ(item(0, "VRUNITEINVOI"), "123,45");
    EXPECT_TRUE(f->Editando());
}

TEST_F(Keyboard, AnUntouchedRowAGridAppendedDisappearsWhenTheGridIsLeft) {
    openFormOfInvoiceWithoutNote();
    struct Case {
        platform::TDBGrid* grid;
        platform::ClientDataSet* ds;
        Qt::Key leave;
        Qt::KeyboardModifiers mods;
    };
    const Case cases[] = {
        {f->dbgItens, &f->cdsItens, Qt::Key_Tab, Qt::ControlModifier},
        {f->dbgMensagens, &f->cdsDadosAdi, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier},
        // Tab from the last cell of the untouched row leaves too, and drops it.
        {f->dbgItens, &f->cdsItens, Qt::Key_Tab, Qt::NoModifier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grid->objectName().toStdString());
        const int rows = c.ds->RecordCount();
        selectCell(c.grid, rows - 1, c.grid->Columns()[0].FieldName.c_str());
        key(Qt::Key_Down);
        ASSERT_EQ(c.ds->State(), DataSetState::Insert);
        ASSERT_EQ(c.grid->model()->rowCount(), rows + 1);
        if (c.mods == Qt::NoModifier) key(Qt::Key_Tab);  // to the row's last editable cell
        key(c.leave, c.mods);
        EXPECT_NE(focused(), c.grid);
        EXPECT_EQ(c.ds->State(), DataSetState::Browse);
        EXPECT_EQ(c.ds->RecordCount(), rows);
        EXPECT_EQ(c.grid->model()->rowCount(), rows);
        EXPECT_EQ(c.ds->ChangeCount(), 0);
    }
}

TEST_F(Keyboard, CtrlPageKeysInAGridSwitchPages) {
    openFormOfInvoiceWithoutNote();
    f->dbgItens->setFocus(Qt::OtherFocusReason);
    key(Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_TRUE(f->OnListPage());
    EXPECT_EQ(focused(), f->dbgPadrao);
    key(Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_FALSE(f->OnListPage());
}

// Every item of the screen's menu has its own letter, and no two share a shortcut; the
// letters work in the open menu: "s" shows the form ("Visualizar"), "v" the filter.
TEST_F(Keyboard, MenuLettersAndShortcutsAreEachTheirItemsAlone) {
    std::map<std::string, std::string> letters, shortcuts;
    for (QAction* a : f->mnuManutencao->actions()) {
        if (a->isSeparator()) continue;
        const std::string caption = a->text().toStdString();
        const std::string letter = keyName(QKeySequence::mnemonic(a->text()));
        EXPECT_FALSE(letter.empty()) << caption << " has no letter";
        if (!letter.empty()) {
            EXPECT_TRUE(letters.emplace(letter, caption).second) << caption << " and " << letters[letter];
        }
        if (!a->shortcut().isEmpty()) {
            EXPECT_TRUE(shortcuts.emplace(keyName(a->shortcut()), caption).second)
                << caption << " and " << shortcuts[keyName(a->shortcut())];
        }
    }
    EXPECT_EQ(shortcuts["Ctrl+L"], "Filtrar in&voices");
    EXPECT_EQ(shortcuts["F1"], "A&juda");
    EXPECT_EQ(shortcuts["Ctrl+I"], "&Incluir");
    EXPECT_EQ(shortcuts["Ctrl+F"], "Con&firmar");

    ASSERT_TRUE(f->OnListPage());
    f->mnuManutencao->popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f->mnuManutencao));
    QTest::keyClick(f->mnuManutencao, Qt::Key_S);
    flushEvents();
    EXPECT_FALSE(f->OnListPage());
    EXPECT_FALSE(f->mnuManutencao->isVisible());

    f->ShowPage(f->tshFolhaDados);
    f->mnuManutencao->popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f->mnuManutencao));
    bool filterShown = false;
    QObject scope;
    platform::driveModal(&scope, [&] {
        filterShown = frmFiltroInvoice && frmFiltroInvoice->isVisible();
        if (filterShown) frmFiltroInvoice->close();
    });
    QTest::keyClick(f->mnuManutencao, Qt::Key_V);
    flushEvents();
    EXPECT_TRUE(filterShown);
}

// "Incluir" by its shortcut, from the list or from the form page with the focus anywhere,
// leaves the focus on the first field to fill, the branch; "Confirmar" by its shortcut
// checks what was typed.
TEST_F(Keyboard, IncluirPutsTheFocusOnTheBranchAndConfirmarHasItsKeyToo) {
    ASSERT_TRUE(f->OnListPage());
    key(Qt::Key_I, Qt::ControlModifier);
    ASSERT_EQ(f->cdsInvoice.State(), DataSetState::Insert);
    EXPECT_FALSE(f->OnListPage());
    EXPECT_EQ(focusedName(), "edtFilial");
    dialogs_.expectError("Filial deve ser informada.");
    key(Qt::Key_F, Qt::ControlModifier);
    dialogs_.verify();
    EXPECT_EQ(focusedName(), "edtFilial");
    dialogs_.expectConfirmation(true, "Cancelar operação?");
    f->sbtCancelar->click();
    f->ShowPage(f->tshFolhaDados);

    openFormOfInvoiceWithoutNote();
    f->edtEmbarque->setFocus(Qt::OtherFocusReason);
    f->sbtIncluir->click();
    EXPECT_EQ(f->cdsInvoice.State(), DataSetState::Insert);
    EXPECT_EQ(focusedName(), "edtFilial");
}

// The filter and report dialogs: no letter marks two of their controls.
TEST_F(Keyboard, DialogLettersAreEachTheirControlsAlone) {
    const auto expectOwnLetters = [](QWidget& dialog) {
        std::map<std::string, std::string> letters;
        for (QAbstractButton* b : dialog.findChildren<QAbstractButton*>()) {
            const std::string letter = keyName(QKeySequence::mnemonic(b->text()));
            if (!letter.empty()) {
                EXPECT_TRUE(letters.emplace(letter, b->text().toStdString()).second)
                    << dialog.objectName().toStdString() << ": " << b->text().toStdString() << " and "
                    << letters[letter];
            }
        }
        EXPECT_FALSE(letters.empty()) << dialog.objectName().toStdString();
    };
    host::Application::CreateForm(frmFiltroInvoice);  // freed by the screen's close
    expectOwnLetters(*frmFiltroInvoice);
    TfrmRelInvoice report;
    expectOwnLetters(report);
}

// In the filter, Ctrl+Enter on a chosen "Lista" opens its pick, as its lookup button does.
TEST_F(Keyboard, CtrlEnterOnTheFiltersListChoiceOpensItsPick) {
    bool ran = false;
    QObject scope;
    platform::driveModal(&scope, [&] {
        TfrmFiltroInvoice* d = frmFiltroInvoice;
        if (!d || !d->isVisible()) return;
        ran = true;
        // Sent to the radio button itself: the offscreen platform leaves the host's window
        // the active one while the modal dialog runs.
        QTest::keyClick(d->rbtListaClie, Qt::Key_Space);  // chooses "Lista"
        EXPECT_TRUE(d->rbtListaClie->isChecked());
        if (d->rbtListaClie->isChecked()) {
            dialogs_.expectPickMany({}, true, "Cliente");
            QTest::keyClick(d->rbtListaClie, Qt::Key_Return, Qt::ControlModifier);
            dialogs_.verify();
        }
        d->close();
    });
    key(Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(ran);
}
TEST_F(Keyboard, F1ShowsTheScreensHelpWithItsPagesCommandsAndKeys) {
    // From the list, and from inside a grid cell being typed.
    dialogs_.expectHelp("COT06000");
    key(Qt::Key_F1);
    openFormOfInvoiceWithoutNote();
    selectCell(f->dbgMensagens, 0, "DSDADOADIINV");
    type(QStringLiteral("x"));
    ASSERT_TRUE(f->dbgMensagens->editing());
    dialogs_.expectHelp("COT06000");
    key(Qt::Key_F1);
    dialogs_.verify();

    std::vector<std::string> helps;
    for (const auto& r : dialogs_.log())
        if (r.step == platform::ScriptedDialogs::Step::Help) helps.push_back(r.document);
    ASSERT_EQ(helps.size(), 2u);
    const std::string& html = helps[0];
    for (const char* part : {"Folha de Dados", "Formulário", "Itens do Invoice", "Mensagens NF", "Ctrl+Tab",
                             "Ctrl+Enter", "Filtro (COT06002)", "Relatório (COT06001)"})
        EXPECT_NE(html.find(part), std::string::npos) << part;
    EXPECT_EQ(html.find("<!--comandos-->"), std::string::npos) << "the commands table is filled in";
    // Every menu command is listed with the keys that run it.
    for (QAction* a : f->mnuManutencao->actions()) {
        if (a->isSeparator()) continue;
        QString caption = a->text();
        caption.remove('&');
        const std::string menuKeys = "Alt+M, " + keyName(QKeySequence::mnemonic(a->text())).substr(4);
        const std::string row = "<td>" + caption.toHtmlEscaped().toStdString() + "</td><td>" + menuKeys + "</td><td>" +
                                (a->shortcut().isEmpty() ? "&mdash;" : keyName(a->shortcut())) + "</td>";
        EXPECT_NE(html.find(row), std::string::npos) << row;
    }
}

TEST_F(Keyboard, CtrlEnterInAHeaderCodeOpensItsLookupWhileTheLookupIsOffered) {
    openFormOfInvoiceWithoutNote();
    // Browsing: the client lookup is not offered, so the key opens nothing.
    ASSERT_FALSE(f->btpCliente->isEnabled());
    key(Qt::Key_Return, Qt::ControlModifier);
    // Editing: it opens the client pick list; a cancelled pick changes nothing.
    f->cdsInvoice.Edit();
    ASSERT_TRUE(f->btpCliente->isEnabled());
    const std::string client = header("NRINSJURCLIE");
    dialogs_.expectPickOne(-1, "Cliente");
    key(Qt::Key_Return, Qt::ControlModifier);
    dialogs_.verify();
    EXPECT_EQ(header("NRINSJURCLIE"), client);
    EXPECT_EQ(focusedName(), "edtCliente");
}

}  // namespace
