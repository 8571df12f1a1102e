/*
 * Runs dialog requests as Qt windows and turns the user's choice into a return value or an output
 * argument. The dialogs live on the stack, take the window active at that moment as parent and are
 * gone when the call returns. Output arguments are written only after acceptance, so a cancelled
 * dialog leaves the caller's values untouched. Two things outlast their call: the progress object,
 * which the caller owns, and the busy indicator, which showBusy creates or reuses, hideBusy stops
 * and message hides while its box is up.
 */
#include "platform/widgets/qt_dialogs.h"

#include "platform/data/client_dataset.h"
#include "platform/widgets/busy_indicator.h"
#include "platform/widgets/guard.h"
#include "platform/widgets/pick_dialog.h"
#include "platform/widgets/progress_window.h"
#include "platform/widgets/table_dialog.h"
#include "platform/widgets/text_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <utility>

namespace platform {
namespace {

QString titleOf(MsgKind kind) {
    switch (kind) {
    case MsgKind::Warning: return QStringLiteral("Aviso");
    case MsgKind::Error: return QStringLiteral("Erro");
    case MsgKind::Information: return QStringLiteral("Informação");
    case MsgKind::Confirmation: return QStringLiteral("Confirmação");
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn about a kind added without a title.
    return {};
}

QMessageBox::Icon iconOf(MsgKind kind) {
    switch (kind) {
    case MsgKind::Warning: return QMessageBox::Warning;
    case MsgKind::Error: return QMessageBox::Critical;
    case MsgKind::Information: return QMessageBox::Information;
    case MsgKind::Confirmation: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// Looked up at each call, so a dialog opened from another dialog gets that one as parent. It is
// null when no window of the application is active, and the dialog then has no parent.
QWidget* dialogParent() { return QApplication::activeWindow(); }

// A message box is as narrow as its text; the window manager then cuts its title (and the
// application's name that the title bar adds). The box is made wide enough for it, with
// room for the title bar's buttons.
void fitTitle(QMessageBox& box) {
    QString title = box.windowTitle();
    if (!QGuiApplication::applicationDisplayName().isEmpty())
        title += QStringLiteral(" — ") + QGuiApplication::applicationDisplayName();
    // Measured in bold because many title bars draw their text so; a regular font would give too
    // small a width.
    QFont bold = box.font();
    bold.setBold(true);
    constexpr int kTitleBarButtons = 120;  // icon, minimise, maximise, close, margins
    const int wanted = QFontMetrics(bold).horizontalAdvance(title) + kTitleBarButtons;
    // QMessageBox sizes itself from its layout when shown, so the width is asked for through the
    // layout: an item of no height in a new last row, across all columns. A title of 180 pixels
    // asks for 180 + 120 = 300. If the layout is not a grid, the box keeps its own width.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
}

}  // namespace

QtDialogs::QtDialogs() = default;

// busy_ is a QPointer: if the covered widget was destroyed first and took the indicator along, it
// already reads null and nothing is deleted twice.
QtDialogs::~QtDialogs() {
    // The fallback instance outlives the application: widgets may only go while it runs.
    if (busy_ && QCoreApplication::instance()) delete busy_.data();
}

// The buttons are custom ones with Portuguese captions, so the answer is found by comparing the
// clicked button with those made here, not from the value of exec().
int QtDialogs::message(MsgKind kind, const std::string& text, MsgButtons buttons) {
    QMessageBox box(iconOf(kind), titleOf(kind), QString::fromStdString(text), QMessageBox::NoButton, dialogParent());
    struct Choice {
        const char* text;
        QMessageBox::ButtonRole role;
        int answer;
    };
    std::vector<Choice> choices;
    switch (buttons) {
    case MsgButtons::Ok: choices = {{"OK", QMessageBox::AcceptRole, mrOk}}; break;
    case MsgButtons::OkCancel:
        choices = {{"OK", QMessageBox::AcceptRole, mrOk}, {"Cancelar", QMessageBox::RejectRole, mrCancel}};
        break;
    case MsgButtons::YesNo: choices = {{"Sim", QMessageBox::YesRole, mrYes}, {"Não", QMessageBox::NoRole, mrNo}}; break;
    case MsgButtons::YesNoCancel:
        choices = {{"Sim", QMessageBox::YesRole, mrYes},
                   {"Não", QMessageBox::NoRole, mrNo},
                   {"Cancelar", QMessageBox::RejectRole, mrCancel}};
        break;
    }
    // Keeps the order of choices, on which the next steps rely: the first button is the default
    // for Enter, the last is the one for Esc.
    std::vector<std::pair<QAbstractButton*, int>> made;
    made.reserve(choices.size());
    for (const Choice& c : choices) made.emplace_back(box.addButton(QString::fromUtf8(c.text), c.role), c.answer);
    box.setDefaultButton(static_cast<QPushButton*>(made.front().first));
    // Esc and the title bar's close button then count as "Cancelar", or as "Não" in the yes/no box
    // below. A lone OK needs no call, since Qt takes a single button as the escape button.
    if (buttons != MsgButtons::Ok && buttons != MsgButtons::YesNo) box.setEscapeButton(made.back().first);
    if (buttons == MsgButtons::YesNo) box.setEscapeButton(made.back().first);
    fitTitle(box);
    // The busy animation must not cover a question.
    const bool busy = busy_ && busy_->isVisible();
    if (busy) busy_->hide();
    box.exec();
    if (busy) busy_->show();
    for (const auto& [button, answer] : made)
        if (box.clickedButton() == button) return answer;
    // For a box that ended without one of these buttons: the same answer that Esc gives for this
    // set.
    return buttons == MsgButtons::Ok ? mrOk : (buttons == MsgButtons::YesNo ? mrNo : mrCancel);
}

// The choice is returned through the dataset itself, by moving its current record. False means no
// dataset, a cancel, or an acceptance with no row picked, and this method then sets no record.
bool QtDialogs::pickOne(const PickRequest& request) {
    if (!request.dataSet) return false;
    PickDialog dialog(*request.dataSet, QString::fromStdString(request.title), false, dialogParent(), request.columns);
    if (dialog.exec() != QDialog::Accepted) return false;
    const int row = dialog.pickedRow();
    if (row < 0) return false;
    // Rows count from 0 and record numbers from 1: picking row 4 makes record 5 current.
    request.dataSet->setRecNo(row + 1);
    return true;
}

// rows goes both ways: on entry the rows marked at the start, after acceptance the marked rows in
// display order, possibly none. Unlike pickOne, it does not set the dataset's record.
bool QtDialogs::pickMany(const PickRequest& request, std::vector<int>& rows) {
    if (!request.dataSet) return false;
    PickDialog dialog(*request.dataSet, QString::fromStdString(request.title), true, dialogParent(), request.columns);
    dialog.preselect(rows);
    if (dialog.exec() != QDialog::Accepted) return false;
    rows = dialog.pickedRows();
    return true;
}

void QtDialogs::showBusy(QWidget* over, int kind, const std::string& caption) {
    // An indicator belongs to the widget it covers, so another target needs a new one.
    if (busy_ && busy_->parentWidget() != over) {
        busy_->stop();
        // busy_ is emptied before the delete runs, so nothing the destructor sets off can find the
        // dying indicator through it.
        delete std::exchange(busy_, nullptr).data();
    }
    if (!busy_) busy_ = new BusyIndicator(over);
    // Also called on a running indicator, to give it the new kind and caption. Calls are not
    // counted: one hideBusy ends any number of showBusy.
    busy_->start(kind, caption);
}

// Stopped but kept, ready for the next showBusy over the same widget.
void QtDialogs::hideBusy() {
    if (busy_) busy_->stop();
}

void QtDialogs::printPreview(const PrintRequest& request) {
    // Declared before the preview, which keeps a pointer to it, and so destroyed after it.
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QString::fromStdString(request.title));
    QPrintPreviewDialog preview(&printer, dialogParent());
    preview.setWindowTitle(QStringLiteral("Visualização - ") + QString::fromStdString(request.title));
    preview.resize(900, 1000);
    // The preview paints again on every zoom or page setup, and on the chosen printer when
    // the user prints; a failure is shown once and leaves the pages blank.
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&request](QPrinter* target) {
        // guard stands between render and Qt, because an exception must not travel through Qt's
        // signal and event delivery. Without a render function the pages stay blank.
        if (request.render) guard([&] { request.render(*target); });
    });
    preview.exec();
}

// A name typed without an extension takes the chosen filter's ("Planilha (*.csv)": ".csv").
std::string QtDialogs::saveFileName(const SaveFileRequest& request) {
    QFileDialog dialog(dialogParent(), QString::fromStdString(request.title));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QString::fromStdString(request.filter));
    // Takes the first "*.ext" of a filter, without the dot: "Imagens (*.png *.jpg)" gives "png".
    // "*.*" does not match, and the empty suffix leaves a typed name as it is.
    auto suffixOf = [](const QString& filter) {
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\\*\\.(\\w+)")).match(filter);
        return m.hasMatch() ? m.captured(1) : QString();
    };
    // filterSelected comes only when the user changes the filter, so the suffix of the initial one
    // is set by hand.
    dialog.setDefaultSuffix(suffixOf(dialog.selectedNameFilter()));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&](const QString& filter) { dialog.setDefaultSuffix(suffixOf(filter)); });
    const QString suggested = QString::fromStdString(request.suggestedName);
    if (!suggested.isEmpty()) dialog.selectFile(suggested);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first().toStdString();
}

void QtDialogs::showTable(const TableRequest& request) {
    TableDialog dialog(request, dialogParent());
    dialog.exec();
}

// The caller owns the result, and destroying it closes the window. It holds its own copy of the
// request, so the argument need not live on.
std::unique_ptr<Progress> QtDialogs::beginProgress(const ProgressRequest& request) {
    return std::make_unique<ProgressWindow>(request, kProgressAfterMs);
}

void QtDialogs::showHelp(const HelpRequest& request) {
    QDialog window(dialogParent());
    window.setWindowTitle(QString::fromStdString(request.title));
    auto* layout = new QVBoxLayout(&window);
    auto* text = new QTextBrowser(&window);
    text->setObjectName(QStringLiteral("helpText"));
    text->setOpenLinks(true);  // links inside the text move to its sections
    text->setHtml(QString::fromStdString(request.html));
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(&window);
    QPushButton* close = buttons->addButton(QStringLiteral("&Fechar"), QDialogButtonBox::RejectRole);
    QObject::connect(close, &QPushButton::clicked, &window, &QDialog::reject);
    layout->addWidget(buttons);
    window.resize(760, 620);
    text->setFocus();  // arrows and PgUp/PgDn scroll at once
    window.exec();
}

// One window serves both entering and changing the password. True means only that the user
// confirmed; the password is not checked here.
bool QtDialogs::login(const LoginRequest& request, LoginAnswer& answer) {
    QDialog window(dialogParent());
    window.setWindowTitle(QString::fromStdString(request.title));
    auto* layout = new QVBoxLayout(&window);
    auto* why = new QLabel(QString::fromStdString(request.message), &window);
    why->setObjectName(QStringLiteral("loginMessage"));
    why->setWordWrap(true);
    // Hidden without a message, but still created, because the mismatch check below writes into
    // it.
    why->setVisible(!request.message.empty());
    layout->addWidget(why);
    auto* form = new QFormLayout;
    auto* user = new QLineEdit(QString::fromStdString(request.user), &window);
    user->setObjectName(QStringLiteral("loginUser"));
    user->setReadOnly(request.userFixed);
    auto secret = [&](const char* name) {
        auto* e = new QLineEdit(&window);
        e->setObjectName(QLatin1String(name));
        e->setEchoMode(QLineEdit::Password);
        return e;
    };
    QLineEdit* password = secret("loginPassword");
    QLineEdit* next = secret("loginNewPassword");
    QLineEdit* again = secret("loginNewPasswordAgain");
    form->addRow(QStringLiteral("&Usuário:"), user);
    form->addRow(request.changePassword ? QStringLiteral("Senha &atual:") : QStringLiteral("&Senha:"), password);
    if (request.changePassword) {
        form->addRow(QStringLiteral("&Nova senha:"), next);
        form->addRow(QStringLiteral("&Repita a nova senha:"), again);
    } else {
        // They are children of the window but in no layout, so unless hidden they would appear on
        // top of the form.
        next->hide();
        again->hide();
    }
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(&window);
    QPushButton* ok =
        buttons->addButton(request.changePassword ? QStringLiteral("&Trocar senha") : QStringLiteral("&Entrar"),
                           QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("&Cancelar"), QDialogButtonBox::RejectRole);
    QObject::connect(cancel, &QPushButton::clicked, &window, &QDialog::reject);
    // Differing new passwords keep the window open: only those two fields are cleared, and the
    // user name and current password stay typed. The captures by reference hold because exec()
    // returns before the locals go.
    QObject::connect(ok, &QPushButton::clicked, &window, [&] {
        if (request.changePassword && next->text() != again->text()) {
            why->setText(QStringLiteral("As duas novas senhas não conferem; digite-as de novo."));
            why->show();
            next->clear();
            again->clear();
            next->setFocus();
            return;
        }
        window.accept();
    });
    layout->addWidget(buttons);
    (request.userFixed || !request.user.empty() ? static_cast<QWidget*>(password) : user)->setFocus();
    if (window.exec() != QDialog::Accepted) return false;
    // Blanks around the user name are dropped, but passwords pass exactly as typed, since a blank
    // may belong to them.
    answer.user = user->text().trimmed().toStdString();
    answer.password = password->text().toStdString();
    answer.newPassword = request.changePassword ? next->text().toStdString() : std::string();
    return true;
}

bool QtDialogs::askText(const TextRequest& request, TextAnswer& answer) {
    TextDialog dialog(request, dialogParent());
    if (dialog.exec() != QDialog::Accepted) return false;
    answer = dialog.answer();
    return true;
}

}  // namespace platform
