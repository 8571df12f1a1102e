// A Dialogs recorder for tests: every dialog must have been scripted in advance, in the
// order it comes. It answers from the script and records what was shown. An unscripted
// dialog, a dialog of another kind than scripted, or a scripted answer left unused when the
// recorder is destroyed (or verify() is called) is reported to the failure hook, which
// tests point at their framework (see scripted_dialogs_gtest.h); the default hook prints
// and aborts. An unscripted question is answered No / Cancel / nothing picked.
// The busy animation and progress windows are recorded but need no script; a progress
// can be scripted to be cancelled.
#pragma once

#include "platform/widgets/dialogs.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace platform {

class PLATFORM_WIDGETS_EXPORT ScriptedDialogs : public Dialogs {
public:
    enum class Step {
        Message,
        PickOne,
        PickMany,
        ShowBusy,
        HideBusy,
        PrintPreview,
        SaveFile,
        Progress,
        Help,
        Table,
        Login,
        Text
    };

    struct Record {
        Step step = Step::Message;
        MsgKind kind = MsgKind::Information;
        MsgButtons buttons = MsgButtons::Ok;
        std::string text;  // message text, pick title or busy caption
        int busyKind = 0;
        int answer = mrNone;  // message answer; picked row for PickOne (-1 none)
        std::vector<int> rows;  // PickMany answer
        std::vector<int> startRows;  // PickMany: the rows shown picked when it opened
        std::vector<std::string> columns;  // pick lists: the fields asked to be shown; table: titles
        std::vector<std::vector<std::string>> tableRows;  // table: its rows as shown
        std::string path;  // save file: the path answered ("" cancelled)
        std::string suggested;  // save file: the name the code suggested
        std::string document;  // print preview: the pages as the preview got them, as a PDF;
                               // help: the text shown (HTML); table: the text above it
        // progress: reports heard, the last one, and whether the user cancelled
        std::size_t reports = 0, done = 0, total = 0;
        bool cancelled = false;
        // login: the user shown, whether the name was fixed and a new password asked
        std::string user;
        bool userFixed = false, changePassword = false;
        // text: the request as asked (Record::text holds its title) and the answer given
        TextRequest textRequest = {};
        TextAnswer textAnswer = {};
    };

    using FailureHook = std::function<void(const std::string& what)>;

    ScriptedDialogs();
    ~ScriptedDialogs() override;  // reports unused answers

    // Script. Each expect* adds the next dialog the code under test must show.
    // Message answers: mrOk, mrYes, mrNo, mrCancel. An empty textPart matches any text;
    // otherwise the shown text must contain it.
    ScriptedDialogs& expectMessage(MsgKind kind, int answer, const std::string& textPart = {});
    ScriptedDialogs& expectError(const std::string& textPart = {});  // answered OK
    ScriptedDialogs& expectInformation(const std::string& textPart = {});  // answered OK
    ScriptedDialogs& expectConfirmation(bool yes, const std::string& textPart = {});
    // Single pick answered with a row (0-based, display order) or -1 for cancel.
    ScriptedDialogs& expectPickOne(int row, const std::string& titlePart = {});
    // Multi pick answered with rows; cancelled = true answers cancel.
    ScriptedDialogs& expectPickMany(std::vector<int> rows, bool cancelled = false, const std::string& titlePart = {});

    // A print preview. The stand-in paints the document into an in-memory PDF, as the
    // preview would paint it, and keeps it in the record (Record::document).
    ScriptedDialogs& expectPrintPreview(const std::string& titlePart = {});
    // A save-file dialog answered with `path` ("" cancels).
    ScriptedDialogs& expectSaveFile(const std::string& path, const std::string& titlePart = {});
    // A help window (closed at once); its text is kept in Record::document.
    ScriptedDialogs& expectHelp(const std::string& titlePart = {});

    // A login answered with these texts; `cancelled` cancels it. textPart must be in its
    // message (the reason it is asked) when given.
    ScriptedDialogs& expectLogin(LoginAnswer answer, bool cancelled = false, const std::string& textPart = {});

    // A text dialog answered with `answer` as typed (the stand-in folds its blanks as the
    // dialog does, and keeps the request's numbers where the answer gives none); `cancelled`
    // cancels it. The stand-in takes any text: holding it to the limits is the caller's.
    ScriptedDialogs& expectText(TextAnswer answer, bool cancelled = false, const std::string& titlePart = {});

    // A read-only table (closed at once by the stand-in; its content stays in the record).
    ScriptedDialogs& expectTable(const std::string& titlePart = {});

    // The next progress whose title contains titlePart is cancelled by the user at its first
    // report of at least `done` units of work (a progress needs no script otherwise).
    ScriptedDialogs& cancelProgressAt(std::size_t done, const std::string& titlePart = {});

    // Everything shown so far, scripted or not, busy animation included.
    const std::vector<Record>& log() const { return log_; }
    // Texts of the message boxes shown so far.
    std::vector<std::string> messages() const;
    bool busyShown() const { return busyDepth_ > 0; }
    // Reports every scripted answer still unused, then forgets them.
    void verify();
    void setFailureHook(FailureHook hook);

    int message(MsgKind kind, const std::string& text, MsgButtons buttons) override;
    bool pickOne(const PickRequest& request) override;
    bool pickMany(const PickRequest& request, std::vector<int>& rows) override;
    void showBusy(QWidget* over, int kind, const std::string& caption) override;
    void hideBusy() override;
    void printPreview(const PrintRequest& request) override;
    std::string saveFileName(const SaveFileRequest& request) override;
    std::unique_ptr<Progress> beginProgress(const ProgressRequest& request) override;
    void showHelp(const HelpRequest& request) override;
    void showTable(const TableRequest& request) override;
    bool login(const LoginRequest& request, LoginAnswer& answer) override;
    bool askText(const TextRequest& request, TextAnswer& answer) override;

private:
    class ScriptedProgress;
    struct Cancel {
        std::size_t at;
        std::string part;
    };
    std::deque<Cancel> cancels_;
    struct Expected {
        Step step;
        MsgKind kind;
        int answer;
        std::vector<int> rows;
        bool cancelled;
        std::string part;
        std::string path;  // save-file answer
        LoginAnswer login = {};
        TextAnswer text = {};
    };
    const Expected* next(Step step, MsgKind kind, const std::string& text);
    void fail(const std::string& what);

    std::deque<Expected> script_;
    std::vector<Record> log_;
    FailureHook hook_;
    int busyDepth_ = 0;
};

// Names for messages in failure texts.
PLATFORM_WIDGETS_EXPORT const char* msgKindName(MsgKind kind);

}  // namespace platform
