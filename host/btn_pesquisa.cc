/*
 * Runs a lookup for an edit: it fetches the rows, lets the user pick one and hands the focus to
 * the edit. A click and Ctrl+Enter in the associated control both end in Execute, the key through
 * the event filter that setAssociate installs. An OnClick handler replaces the whole sequence.
 */
#include "host/btn_pesquisa.h"

#include "host/adoib_query.h"
#include "host/glyphs.h"
#include "host/pesquisa.h"
#include "platform/widgets/data_source.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/guard.h"

#include <QKeyEvent>

namespace host {

TBtnPesquisa::TBtnPesquisa(QWidget* parent) : QToolButton(parent) {
    setIcon(glyphs::icon(glyphs::Glyph::Search));
    setToolTip(QStringLiteral("Pesquisar"));
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);  // the edit it serves keeps the focus while picking
    resize(21, 21);
    connect(this, &QToolButton::clicked, this, [this] { platform::guard([this] { Execute(); }); });
}

void TBtnPesquisa::Execute() {
    if (OnClick) {
        OnClick(*this);
        return;
    }
    platform::ClientDataSet* ds = DataSource ? DataSource->DataSet() : nullptr;
    if (!ds) return;
    // A dataset that belongs to no TADOIBQuery is used as it stands, with the rows it already
    // holds.
    if (TADOIBQuery* q = TADOIBQuery::FromDataSet(ds)) q->Open();
    if (!ds->Active() || ds->rowCountShown() == 0) {
        if (!EmptyError.empty()) platform::dialogs().error(EmptyError);
        else platform::dialogs().information("Nenhum registro encontrado.");
        return;
    }
    if (!Pesquisa::Pesquisar(DataSource, Title, false, false)) return;
    if (OnAfterPesq) OnAfterPesq(*this);
    // The picked code is then checked like a typed one when the user leaves the edit.
    if (associate_ && associate_->isEnabled() && !associate_->hasFocus()) associate_->setFocus(Qt::OtherFocusReason);
}

void TBtnPesquisa::setAssociate(QWidget* control) {
    if (associate_) associate_->removeEventFilter(this);
    associate_ = control;
    if (control) control->installEventFilter(this);
}

bool TBtnPesquisa::eventFilter(QObject* watched, QEvent* event) {
    if (watched != associate_ || event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Enter on the numeric keypad carries KeypadModifier, so that bit is masked out before the
    // comparison with Ctrl; Ctrl+Shift+Enter still does not match.
    const bool lookupKey = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                           (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
    if (!lookupKey || !isEnabled()) return false;
    click();
    // Consumes the key, so the associated control does not act on it too.
    return true;
}

}  // namespace host
