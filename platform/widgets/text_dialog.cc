/*
 * Builds a form from a request, judges the text on every change and hands back what was entered.
 * The constructor connects textChanged to recount(), which sets the counter, the problem label and
 * the accept button together. Both recount() and answer() go through the same folding of blanks,
 * so the length judged is the length of the text returned.
 */
#include "platform/widgets/text_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace platform {
namespace {

// A single-line text still wraps in the edit so the whole of it stays in view; Enter
// accepts instead of breaking the line (the text is one line when sent).
class TextEdit : public QPlainTextEdit {
public:
    TextEdit(bool multiline, QWidget* parent) : QPlainTextEdit(parent), multiline_(multiline) {
        setTabChangesFocus(true);
    }

protected:
    // An ignored key event passes on to the parent widget, and the dialog clicks its default
    // button only if that is enabled, so Enter does nothing while the text does not fit. Pasted
    // line breaks still get in; answer() folds them to blanks.
    void keyPressEvent(QKeyEvent* e) override {
        if (!multiline_ && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
            e->ignore();  // reaches the dialog's default button
            return;
        }
        QPlainTextEdit::keyPressEvent(e);
    }

private:
    bool multiline_;
};

}  // namespace

// The request is copied because recount() reads its limits for as long as the dialog lives.
TextDialog::TextDialog(const TextRequest& request, QWidget* parent) : QDialog(parent), request_(request) {
    setWindowTitle(QString::fromStdString(request.title));
    auto* layout = new QVBoxLayout(this);

    if (!request.numbers.empty()) {
        auto* form = new QFormLayout;
        for (const NumberField& n : request.numbers) {
            auto* spin = new QSpinBox(this);
            // The range goes first: a spin box clamps its value to the current range, 0 to 99 at
            // the start, so 150 set before a range of 1 to 999 would end as 99.
            spin->setRange(static_cast<int>(n.min), static_cast<int>(n.max));
            spin->setValue(static_cast<int>(n.value));
            spin->setMinimumWidth(120);
            auto* label = new QLabel(QString::fromStdString(n.label), this);
            label->setBuddy(spin);
            form->addRow(label, spin);
            numbers_.push_back(spin);
        }
        layout->addLayout(form);
    }

    auto* prompt = new QLabel(QString::fromStdString(request.prompt), this);
    prompt->setWordWrap(true);
    layout->addWidget(prompt);
    text_ = new TextEdit(request.multiline, this);
    text_->setObjectName(QStringLiteral("txtTexto"));
    text_->setMinimumHeight(request.multiline ? 160 : 64);
    prompt->setBuddy(text_);
    layout->addWidget(text_);

    auto* status = new QHBoxLayout;
    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("lblProblema"));
    problem_->setWordWrap(true);
    QPalette warn = problem_->palette();
    warn.setColor(QPalette::WindowText, QColor(170, 0, 0));
    problem_->setPalette(warn);
    counter_ = new QLabel(this);
    counter_->setObjectName(QStringLiteral("lblContador"));
    counter_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    status->addWidget(problem_, 1);
    status->addWidget(counter_);
    layout->addLayout(status);

    auto* buttons = new QDialogButtonBox(this);
    accept_ = buttons->addButton(QStringLiteral("&Enviar"), QDialogButtonBox::AcceptRole);
    accept_->setObjectName(QStringLiteral("btnEnviar"));
    accept_->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("&Cancelar"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancelar"));
    connect(accept_, &QPushButton::clicked, this, [this] {
        if (accept_->isEnabled()) accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(text_, &QPlainTextEdit::textChanged, this, [this] { recount(); });
    // The initial empty text emits no textChanged, so the first count is made by hand. It needs
    // the labels and the button to exist already.
    recount();
    resize(560, request.multiline ? 360 : 260);
    text_->setFocus();
}

void TextDialog::recount() {
    const std::string typed = text_->toPlainText().toStdString();
    counter_->setText(QString::fromStdString(characterCounter(request_, typed)));
    // Takes the raw text, since textProblem() folds it itself: "  ab   cd " counts as 5. Blanks
    // alone count as 0 but are not empty here, so with a minimum of 1 they do show the problem.
    const std::string problem = textProblem(request_, typed);
    // An empty text is not yet a mistake: the counter alone says what is needed.
    problem_->setText(typed.empty() ? QString() : QString::fromStdString(problem));
    accept_->setEnabled(problem.empty());
}

TextAnswer TextDialog::answer() const {
    TextAnswer a;
    a.text = typedText(text_->toPlainText().toStdString());
    // Numbers come back in the order the request listed them.
    for (const QSpinBox* n : numbers_) a.numbers.push_back(n->value());
    return a;
}

}  // namespace platform
