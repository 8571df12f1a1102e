// The dialogs interface: message boxes, questions, pick lists and the busy animation all
// go through the one installed Dialogs object. The application installs QtDialogs; tests
// install ScriptedDialogs, which answers from a script and fails the test on any dialog
// it was not told about, so no test can hang on a modal window.
#pragma once

#include "platform/widgets/export.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QPagedPaintDevice;
class QWidget;

namespace platform {

class ClientDataSet;

// Kind of a message box.
enum class MsgKind { Warning, Error, Information, Confirmation };

// Buttons of a message box.
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };

// Answers of a message box (the classic modal results: Yes answers 6).
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;

// A pick list over the rows of a dataset: its visible fields are the columns (titled by
// their labels), hidden fields are not shown. `columns`, when given, names the fields shown
// instead, in that order (a list offered over a grid's rows shows the grid's columns).
struct PickRequest {
    PickRequest(ClientDataSet* ds = nullptr, std::string t = {}, std::vector<std::string> cols = {})
        : dataSet(ds), title(std::move(t)), columns(std::move(cols)) {}
    ClientDataSet* dataSet;
    std::string title;
    std::vector<std::string> columns;
};

// A paged document to preview: `render` paints every page on the device it is handed (the
// preview's printer, the printer the user chose from the preview, or a PDF writer) and
// raises platform::Error when it cannot.
struct PrintRequest {
    std::string title;
    std::function<void(QPagedPaintDevice& device)> render;
};

// A file to save: the dialog's title, the suggested file name and the filter
// ("PDF (*.pdf)"; several separated by ";;"). A name typed without an extension gets the
// one of the filter chosen.
struct SaveFileRequest {
    std::string title;
    std::string suggestedName;
    std::string filter;
};

// A long operation's progress (a sort, an export). Nothing shows for a short one: the
// window comes once the operation has run longer than a moment, and from then on each
// report keeps the interface painted. `cancellable` gives it a "Cancelar" button.
struct ProgressRequest {
    std::string title;
    std::string label;
    bool cancellable = false;
};

// A read-only table to read and close (an invoice's history): a title, column titles and
// rows of texts, one text per column; `text`, when given, is shown above the table (lines
// of plain text).
struct TableRequest {
    std::string title;
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    std::string text = {};
};

// A login: the user's name and password, or, to change the password (first login, an
// expired one), the current password and the new one typed twice (the dialog checks that
// both agree). `message` says why it is asked (a refused login, an ended session).
struct LoginRequest {
    std::string title;
    std::string message;
    std::string user;  // shown filled in
    bool userFixed = false;  // a session of this user is renewed: the name stays
    bool changePassword = false;
};

struct LoginAnswer {
    std::string user = {};
    std::string password = {};
    std::string newPassword = {};  // asked only to change the password
};

// A whole number asked with a text (a series, the first and last number of a range),
// from `min` to `max`, shown filled with `value`.
struct NumberField {
    std::string label;
    long long value = 0;
    long long min = 1;
    long long max = 999999999;
};

// A text the user types for a command (a justification, a correction letter). Its blanks
// are folded (typedText) and its characters counted as they are typed ("37/255"); the
// dialog takes only a text that textProblem accepts. `subject` names the text in the
// refusal ("A justificativa"). Numbers, when given, are asked above the text.
struct TextRequest {
    std::string title;
    std::string prompt;
    std::string subject;
    std::size_t minChars = 0;
    std::size_t maxChars = 0;
    bool multiline = false;
    std::vector<NumberField> numbers = {};
};

struct TextAnswer {
    std::string text = {};  // as typedText folds it
    std::vector<long long> numbers = {};  // one per NumberField, in order
};

// The text as it is sent: every run of blanks and line breaks one space, none at either end.
PLATFORM_WIDGETS_EXPORT std::string typedText(const std::string& raw);
// Characters (not bytes) of a UTF-8 text.
PLATFORM_WIDGETS_EXPORT std::size_t characterCount(const std::string& text);
// "37/255": the characters of the folded text against the most accepted.
PLATFORM_WIDGETS_EXPORT std::string characterCounter(const TextRequest& request, const std::string& text);
// Why the folded text cannot go ("A justificativa deve ter de 15 a 255 caracteres; tem 9."),
// or "" when it can.
PLATFORM_WIDGETS_EXPORT std::string textProblem(const TextRequest& request, const std::string& text);

class PLATFORM_WIDGETS_EXPORT Progress {
public:
    virtual ~Progress();
    // The work done out of the total; false once the user has cancelled.
    virtual bool report(std::size_t done, std::size_t total) = 0;
};

// A help text to read: the window's title and the text, in HTML.
struct HelpRequest {
    std::string title;
    std::string html;
};

class PLATFORM_WIDGETS_EXPORT Dialogs {
public:
    virtual ~Dialogs();

    // A modal message box; returns the button pressed (mrOk, mrYes, mrNo, mrCancel).
    virtual int message(MsgKind kind, const std::string& text, MsgButtons buttons) = 0;

    // Modal single pick. On a pick the dataset's cursor stands on the picked row and the
    // result is true; cancelling returns false and moves nothing.
    virtual bool pickOne(const PickRequest& request) = 0;

    // Modal multi pick. `rows` comes in with the rows to show as picked (0-based, display
    // order) and goes out with the picked rows in display order. False when cancelled
    // (rows unchanged).
    virtual bool pickMany(const PickRequest& request, std::vector<int>& rows) = 0;

    // Busy animation over `over` (the main window; may be null). Painted before the call
    // returns, so a synchronous call made right after shows it. hideBusy may be called
    // when nothing is shown.
    virtual void showBusy(QWidget* over, int kind, const std::string& caption) = 0;
    virtual void hideBusy() = 0;

    // Modal print preview of the document, with printing to any installed printer.
    virtual void printPreview(const PrintRequest& request) = 0;

    // Modal save-file dialog: the chosen path, or "" when cancelled.
    virtual std::string saveFileName(const SaveFileRequest& request) = 0;

    // Modal read-only table, closed by the user.
    virtual void showTable(const TableRequest& request) = 0;

    // Progress of a long operation, shown until the returned object goes.
    virtual std::unique_ptr<Progress> beginProgress(const ProgressRequest& request) = 0;
    // Modal help window showing the text (scrolled by keys, Esc closes).
    virtual void showHelp(const HelpRequest& request) = 0;

    // Modal login; false when cancelled (answer untouched). The password is never shown.
    virtual bool login(const LoginRequest& request, LoginAnswer& answer) = 0;

    // Modal text (and numbers) for a command; false when cancelled (answer untouched).
    virtual bool askText(const TextRequest& request, TextAnswer& answer) = 0;

    // Shortcuts over message().
    bool confirm(const std::string& text);  // Yes/No question: true on Yes
    void error(const std::string& text);
    void information(const std::string& text);
};

// The installed dialogs. Before anything is installed, a QtDialogs instance is used.
PLATFORM_WIDGETS_EXPORT Dialogs& dialogs();

// Installs d (not owned; null restores the default) and returns the previous one.
PLATFORM_WIDGETS_EXPORT Dialogs* setDialogs(Dialogs* d);

// Keeps d installed for the lifetime of the scope, then restores the previous one.
class PLATFORM_WIDGETS_EXPORT DialogsScope {
public:
    explicit DialogsScope(Dialogs& d);
    ~DialogsScope();
    DialogsScope(const DialogsScope&) = delete;
    DialogsScope& operator=(const DialogsScope&) = delete;

private:
    Dialogs* previous_;
};

}  // namespace platform
