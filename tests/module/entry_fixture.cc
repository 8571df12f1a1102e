/*
 * Drives the invoice screen as a user would, for tests that type into it, and reads back what
 * reached its datasets. Setup creates the screen and waits for an active window, because the
 * typing helpers send their events to whatever widget has the focus. A case usually starts a new
 * invoice, fills the header through the dataset or by typing, and then looks at the header, items
 * and messages. Teardown discards what is left unsent.
 */
#include "tests/module/entry_fixture.h"

#include "platform/data/today.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/field_text.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

namespace cottest {

void EntryFixture::SetUp() {
    ScreenFixture::SetUp();
    IniProc();
    ASSERT_TRUE(boIdCriado);
    f = frmInvoice;
    main_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main_.get()));
}

void EntryFixture::TearDown() {
    // The screen may be missing if setup stopped early or the case closed it.
    if (f && boIdCriado) {
        dialogs_.verify();
        // An open cell editor is committed first, so its text lands in the row and is dropped with
        // it below. Cancel then drops the row being edited and CancelUpdates the changes already
        // posted, with items and messages handled before their invoice.
        for (platform::TDBGrid* grid : {f->dbgItens, f->dbgMensagens}) grid->commitEditor();
        for (platform::ClientDataSet* ds : {&f->cdsItens, &f->cdsDadosAdi, &f->cdsInvoice}) {
            if (platform::isEditing(*ds)) ds->Cancel();
            if (ds->Active()) ds->CancelUpdates();
        }
    }
    ScreenFixture::TearDown();
}

void EntryFixture::startNewInvoice() {
    // Unsent changes of an earlier case are cancelled as the user does: "Incluir" waits
    // until nothing is pending.
    if (f->Editando()) {
        // Scripted before the click, which raises the question at once.
        dialogs_.expectConfirmation(true, "Cancelar operação?");
        f->sbtCancelar->click();
    }
    f->sbtIncluir->click();
    if (f->OnListPage()) f->ShowPage(f->tshFormulario);
    flushEvents();
    ASSERT_EQ(f->cdsInvoice.State(), platform::DataSetState::Insert);
}

void EntryFixture::fillValidHeader() {
    const platform::Date today = platform::today();
    setHeader("CDFILIAL", kBranch);
    setHeader("CDCLIENTE", "000000000000000000001");
    setHeader("IDTPIJURCLIE", "J");
    setHeader("CDINDICE", "0001");
    setHeader("CDTPBAIXAREC", "01");
    setHeader("VRPEACRINVOI", "10");
    f->cdsInvoice.FieldByName("DTINVOICE").SetAsDate(today);
    // Dates count in days, so this is due thirty days from today.
    f->cdsInvoice.FieldByName("DTVENINVOICE").SetAsDate(platform::Date{today.days + 30});
    f->edtEmbarque->setFocus(Qt::OtherFocusReason);
    flushEvents();
}

void EntryFixture::typeInto(QWidget* w, const QString& text) {
    w->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), w) << w->objectName().toStdString();
    if (auto* line = qobject_cast<QLineEdit*>(w)) line->selectAll();
    // The selected text is removed by Delete, since typing an empty string sends no key at all.
    if (text.isEmpty()) key(Qt::Key_Delete);
    type(text);
}

void EntryFixture::type(const QString& text) {
    // The focus is looked up again for each character, and once more for the release, because a
    // key press can open a cell editor or move on to another field. The events carry text and no
    // key code.
    for (QChar c : text) {
        QWidget* w = QApplication::focusWidget();
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(QApplication::focusWidget(), &release);
    }
}

void EntryFixture::key(Qt::Key k, Qt::KeyboardModifiers mods) { QTest::keyClick(QApplication::focusWidget(), k, mods); }

QWidget* EntryFixture::focused() { return QApplication::focusWidget(); }

std::string EntryFixture::focusedName() {
    QWidget* w = focused();
    // A grid's cell editor stands for its grid.
    while (w && !qobject_cast<platform::TDBGrid*>(w) && w->parentWidget() &&
           qobject_cast<platform::TDBGrid*>(w->parentWidget()->parentWidget()))
        w = w->parentWidget()->parentWidget();
    return w ? w->objectName().toStdString() : std::string();
}

std::string EntryFixture::header(const char* field) { return f->cdsInvoice.FieldByName(field).AsString(); }

void EntryFixture::setHeader(const char* field, const std::string& text) {
    // A dataset in Insert or Edit is left in that state, so a new invoice stays new.
    if (f->cdsInvoice.State() == platform::DataSetState::Browse) f->cdsInvoice.Edit();
    f->cdsInvoice.FieldByName(field).SetAsString(text);
}

std::string EntryFixture::item(int row, const char* field) {
    std::string out;
    f->cdsItens.withRow(row, [&] { out = f->cdsItens.FieldByName(field).AsString(); });
    return out;
}

std::string EntryFixture::message(int row, const char* field) {
    std::string out;
    f->cdsDadosAdi.withRow(row, [&] { out = f->cdsDadosAdi.FieldByName(field).AsString(); });
    return out;
}

void EntryFixture::selectCell(platform::TDBGrid* grid, int row, const char* field) {
    grid->setFocus(Qt::OtherFocusReason);
    int column = 0;
    while (column < grid->columnCount() && grid->Columns()[std::size_t(column)].FieldName != field) ++column;
    // The search ends at columnCount when no column shows the field, which fails here before an
    // invalid index is used.
    ASSERT_LT(column, grid->columnCount()) << field;
    grid->setCurrentIndex(grid->model()->index(row, column));
}

}  // namespace cottest
