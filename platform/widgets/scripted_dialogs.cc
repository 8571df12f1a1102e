/*
 * Plays dialogs from a script instead of showing them. The expect calls queue the coming dialogs
 * with their answers; each dialog call is then compared with the front of that queue, takes its
 * answer and is added to the log. Busy animations and progress are logged without a script entry,
 * and progress cancellations wait in a queue of their own. verify, which the destructor also runs,
 * reports what is left in both queues. Failures go to a hook that aborts by default; if a
 * replacement returns, the dialog call goes on with a fallback result.
 */
#include "platform/widgets/scripted_dialogs.h"

#include "platform/data/client_dataset.h"

#include <QBuffer>
#include <QPdfWriter>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace platform {
namespace {

const char* stepName(ScriptedDialogs::Step s) {
    switch (s) {
    case ScriptedDialogs::Step::Message: return "mensagem";
    case ScriptedDialogs::Step::PickOne: return "pesquisa";
    case ScriptedDialogs::Step::PickMany: return "pesquisa múltipla";
    case ScriptedDialogs::Step::ShowBusy: return "animação";
    case ScriptedDialogs::Step::HideBusy: return "fim da animação";
    case ScriptedDialogs::Step::PrintPreview: return "visualização de impressão";
    case ScriptedDialogs::Step::SaveFile: return "salvar arquivo";
    case ScriptedDialogs::Step::Table: return "tabela";
    case ScriptedDialogs::Step::Progress: return "progresso";
    case ScriptedDialogs::Step::Help: return "ajuda";
    case ScriptedDialogs::Step::Login: return "entrada";
    case ScriptedDialogs::Step::Text: return "texto";
    }
    return "?";
}

}  // namespace

const char* msgKindName(MsgKind kind) {
    switch (kind) {
    case MsgKind::Warning: return "aviso";
    case MsgKind::Error: return "erro";
    case MsgKind::Information: return "informação";
    case MsgKind::Confirmation: return "confirmação";
    }
    return "?";
}

// Until a test sets its own hook, a failure prints its text and ends the process, so an unscripted
// dialog cannot pass unnoticed.
ScriptedDialogs::ScriptedDialogs() {
    hook_ = [](const std::string& what) {
        std::fprintf(stderr, "ScriptedDialogs: %s\n", what.c_str());
        std::abort();
    };
}

// Destructors are noexcept by default, so a hook that throws would terminate the program here;
// with such a hook both queues must be empty by now.
ScriptedDialogs::~ScriptedDialogs() { verify(); }

void ScriptedDialogs::setFailureHook(FailureHook hook) { hook_ = std::move(hook); }

// An empty hook drops the failure. Callers must cope with fail returning, as it does with any hook
// that neither throws nor aborts.
void ScriptedDialogs::fail(const std::string& what) {
    if (hook_) hook_(what);
}

// textPart need only occur somewhere in the text, and an empty one accepts any text. The answer is
// handed back as given, without comparing it with the buttons shown.
ScriptedDialogs& ScriptedDialogs::expectMessage(MsgKind kind, int answer, const std::string& textPart) {
    // The values are positional: step, kind, answer, rows, cancelled, part, path. The login and
    // text answers follow and keep their defaults when left out.
    script_.push_back({Step::Message, kind, answer, {}, false, textPart, {}});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::expectError(const std::string& textPart) {
    return expectMessage(MsgKind::Error, mrOk, textPart);
}

ScriptedDialogs& ScriptedDialogs::expectInformation(const std::string& textPart) {
    return expectMessage(MsgKind::Information, mrOk, textPart);
}

ScriptedDialogs& ScriptedDialogs::expectConfirmation(bool yes, const std::string& textPart) {
    return expectMessage(MsgKind::Confirmation, yes ? mrYes : mrNo, textPart);
}

ScriptedDialogs& ScriptedDialogs::expectPickOne(int row, const std::string& titlePart) {
    // The row travels in the answer field, and a negative one means a cancel. The kind is only a
    // filler, as next compares kinds for messages alone.
    script_.push_back({Step::PickOne, MsgKind::Information, row, {}, row < 0, titlePart, {}});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::expectPickMany(std::vector<int> rows, bool cancelled, const std::string& titlePart) {
    script_.push_back({Step::PickMany, MsgKind::Information, 0, std::move(rows), cancelled, titlePart, {}});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::expectPrintPreview(const std::string& titlePart) {
    script_.push_back({Step::PrintPreview, MsgKind::Information, mrOk, {}, false, titlePart, {}});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::expectTable(const std::string& titlePart) {
    script_.push_back({Step::Table, MsgKind::Information, mrOk, {}, false, titlePart, {}});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::expectSaveFile(const std::string& path, const std::string& titlePart) {
    // An empty path scripts a cancel, matching what saveFileName returns for one.
    script_.push_back({Step::SaveFile, MsgKind::Information, mrOk, {}, path.empty(), titlePart, path});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::expectHelp(const std::string& titlePart) {
    script_.push_back({Step::Help, MsgKind::Information, mrOk, {}, false, titlePart, {}});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::expectLogin(LoginAnswer answer, bool cancelled, const std::string& textPart) {
    script_.push_back({Step::Login, MsgKind::Information, mrOk, {}, cancelled, textPart, {}, std::move(answer)});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::expectText(TextAnswer answer, bool cancelled, const std::string& titlePart) {
    Expected e{Step::Text, MsgKind::Information, mrOk, {}, cancelled, titlePart, {}, {}};
    e.text = std::move(answer);
    script_.push_back(std::move(e));
    return *this;
}

// answer changes only when the script accepts; a cancelled or unscripted dialog leaves it alone
// and returns false.
bool ScriptedDialogs::askText(const TextRequest& request, TextAnswer& answer) {
    Record r;
    r.step = Step::Text;
    r.text = request.title;
    r.textRequest = request;
    bool accepted = false;
    if (const Expected* e = next(Step::Text, MsgKind::Information, request.title)) {
        accepted = !e->cancelled;
        r.cancelled = e->cancelled;
        if (accepted) {
            answer.text = typedText(e->text.text);
            answer.numbers = e->text.numbers;
            // Numbers the script leaves out keep the values the request started with: a script of
            // {5} for a request of 1, 2, 3 answers 5, 2, 3.
            for (std::size_t i = answer.numbers.size(); i < request.numbers.size(); ++i)
                answer.numbers.push_back(request.numbers[i].value);
            r.textAnswer = answer;
        }
        // e points into the queue, so everything needed from the entry must be copied before this
        // pop.
        script_.pop_front();
    }
    log_.push_back(std::move(r));
    return accepted;
}

// The record keeps what the dialog was asked to show and whether it was cancelled, but not the
// scripted user or passwords.
bool ScriptedDialogs::login(const LoginRequest& request, LoginAnswer& answer) {
    Record r;
    r.step = Step::Login;
    r.text = request.message;
    r.user = request.user;
    r.userFixed = request.userFixed;
    r.changePassword = request.changePassword;
    bool accepted = false;
    if (const Expected* e = next(Step::Login, MsgKind::Information, request.message)) {
        accepted = !e->cancelled;
        if (accepted) answer = e->login;
        r.cancelled = e->cancelled;
        script_.pop_front();
    }
    log_.push_back(std::move(r));
    return accepted;
}

// Includes messages that were not scripted, when the hook let the call go on, in the order they
// came.
std::vector<std::string> ScriptedDialogs::messages() const {
    std::vector<std::string> out;
    for (const Record& r : log_)
        if (r.step == Step::Message) out.push_back(r.text);
    return out;
}

// done is the count of finished work at which the progress starts to answer "stop", not a number
// of reports.
ScriptedDialogs& ScriptedDialogs::cancelProgressAt(std::size_t done, const std::string& titlePart) {
    cancels_.push_back({done, titlePart});
    return *this;
}

// Each entry is copied and popped before fail is called. A hook that throws therefore never meets
// the same entry twice, and a second verify, such as the destructor's, finds only what is still
// queued.
void ScriptedDialogs::verify() {
    while (!cancels_.empty()) {
        const Cancel c = cancels_.front();
        cancels_.pop_front();
        fail("cancelamento roteirizado de progresso não usado" + (c.part.empty() ? "" : " \"" + c.part + "\""));
    }
    while (!script_.empty()) {
        const Expected e = script_.front();
        script_.pop_front();
        fail(std::string("diálogo roteirizado não mostrado: ") + stepName(e.step) +
             (e.step == Step::Message ? std::string(" (") + msgKindName(e.kind) + ")" : "") +
             (e.part.empty() ? "" : " \"" + e.part + "\""));
    }
}

// Returns the front entry if it fits the dialog shown, else reports the failure and returns null.
// It removes nothing: the caller pops after a match, and the pointer is good only until then.
const ScriptedDialogs::Expected* ScriptedDialogs::next(Step step, MsgKind kind, const std::string& text) {
    const std::string shown = std::string(stepName(step)) +
                              (step == Step::Message ? std::string(" (") + msgKindName(kind) + ")" : "") + " \"" +
                              text + "\"";
    if (script_.empty()) {
        fail("diálogo não roteirizado: " + shown);
        return nullptr;
    }
    const Expected& e = script_.front();
    // Only the front entry is tried, so dialogs must come in the scripted order. The part is
    // matched with case: "salvo" fits "Arquivo salvo", not "Salvo". An entry that does not fit
    // stays at the front, to meet the next dialog or be reported by verify.
    if (e.step != step || (step == Step::Message && e.kind != kind) ||
        (!e.part.empty() && text.find(e.part) == std::string::npos)) {
        fail("diálogo inesperado: " + shown + "; o roteiro esperava " + stepName(e.step) +
             (e.step == Step::Message ? std::string(" (") + msgKindName(e.kind) + ")" : "") +
             (e.part.empty() ? "" : " \"" + e.part + "\""));
        return nullptr;
    }
    return &e;
}

int ScriptedDialogs::message(MsgKind kind, const std::string& text, MsgButtons buttons) {
    Record r;
    r.step = Step::Message;
    r.kind = kind;
    r.buttons = buttons;
    r.text = text;
    const Expected* e = next(Step::Message, kind, text);
    if (e) {
        r.answer = e->answer;
        script_.pop_front();
    } else {
        // Reached when the hook returned: the answer QtDialogs gives for a box closed with Esc.
        r.answer = buttons == MsgButtons::Ok ? mrOk : (buttons == MsgButtons::YesNo ? mrNo : mrCancel);
    }
    log_.push_back(r);
    return r.answer;
}

bool ScriptedDialogs::pickOne(const PickRequest& request) {
    Record r;
    r.step = Step::PickOne;
    r.text = request.title;
    r.columns = request.columns;
    // Stays -1 when nothing was scripted, so that case ends like a cancel.
    r.answer = -1;
    if (const Expected* e = next(Step::PickOne, MsgKind::Information, request.title)) {
        r.answer = e->answer;
        script_.pop_front();
    }
    log_.push_back(r);
    if (r.answer < 0) return false;
    // Checked after logging, so the log shows the bad row too. With 3 rows shown, row 2 makes
    // record 3 current and row 3 fails.
    if (!request.dataSet || r.answer >= request.dataSet->rowCountShown()) {
        fail("linha roteirizada fora da lista: " + std::to_string(r.answer));
        return false;
    }
    request.dataSet->setRecNo(r.answer + 1);
    return true;
}

bool ScriptedDialogs::pickMany(const PickRequest& request, std::vector<int>& rows) {
    Record r;
    r.step = Step::PickMany;
    r.text = request.title;
    // Taken before rows is overwritten, so a test can see which rows the caller had marked.
    r.startRows = rows;
    r.columns = request.columns;
    bool picked = false;
    if (const Expected* e = next(Step::PickMany, MsgKind::Information, request.title)) {
        picked = !e->cancelled;
        r.rows = e->rows;
        r.answer = picked ? mrOk : mrCancel;
        script_.pop_front();
    }
    log_.push_back(r);
    if (!picked) return false;
    // A missing dataset counts as an empty list, which only a pick of no rows passes.
    const int count = request.dataSet ? request.dataSet->rowCountShown() : 0;
    // The whole pick is checked before rows is replaced, so one bad row leaves the caller's
    // selection as it was.
    for (int row : r.rows) {
        if (row < 0 || row >= count) {
            fail("linha roteirizada fora da lista: " + std::to_string(row));
            return false;
        }
    }
    rows = r.rows;
    return true;
}

void ScriptedDialogs::showBusy(QWidget*, int kind, const std::string& caption) {
    Record r;
    r.step = Step::ShowBusy;
    r.busyKind = kind;
    r.text = caption;
    log_.push_back(r);
    // Set rather than incremented: as with the real indicator, one hideBusy ends several showBusy.
    busyDepth_ = 1;
}

void ScriptedDialogs::hideBusy() {
    Record r;
    r.step = Step::HideBusy;
    log_.push_back(r);
    busyDepth_ = 0;
}

void ScriptedDialogs::printPreview(const PrintRequest& request) {
    Record r;
    r.step = Step::PrintPreview;
    r.text = request.title;
    // Only a scripted preview is rendered; an unexpected one is logged with an empty document.
    const bool scripted = next(Step::PrintPreview, MsgKind::Information, request.title) != nullptr;
    if (scripted) script_.pop_front();
    if (scripted && request.render) {
        // Painted as the preview paints it; a failure travels on as it would from Qt's.
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        {
            // The inner scope destroys the writer before the buffer is read, so nothing is written
            // after the copy is taken. If render throws, the script entry is already used and no
            // record is logged.
            QPdfWriter pdf(&buffer);
            request.render(pdf);
        }
        r.document = buffer.data().toStdString();
    }
    log_.push_back(std::move(r));
}

void ScriptedDialogs::showTable(const TableRequest& request) {
    Record r;
    r.step = Step::Table;
    r.text = request.title;
    r.columns = request.columns;
    r.tableRows = request.rows;
    r.document = request.text;
    if (next(Step::Table, MsgKind::Information, request.title)) script_.pop_front();
    log_.push_back(std::move(r));
}

std::string ScriptedDialogs::saveFileName(const SaveFileRequest& request) {
    Record r;
    r.step = Step::SaveFile;
    r.text = request.title;
    r.suggested = request.suggestedName;
    // Without a matching entry the path stays empty, which the caller reads as a cancel.
    if (const Expected* e = next(Step::SaveFile, MsgKind::Information, request.title)) {
        r.path = e->path;
        script_.pop_front();
    }
    log_.push_back(r);
    return r.path;
}

// Writes into its record of the log as reports come; the log keeps the record's place.
class ScriptedDialogs::ScriptedProgress : public Progress {
public:
    // Holds the record's index, not a reference, so it does not depend on the record staying at
    // one address while the log grows. The owner must outlive this object.
    ScriptedProgress(ScriptedDialogs& owner, std::size_t record, std::optional<std::size_t> cancelAt)
        : owner_(owner), record_(record), cancelAt_(cancelAt) {}
    bool report(std::size_t done, std::size_t total) override {
        Record& r = owner_.log_[record_];
        ++r.reports;
        r.done = done;
        r.total = total;
        // Once set, the flag stays, even if a later report has a smaller done. With a cancel at
        // 50, reports of 20, 40 and 60 return true, true and false.
        if (cancelAt_ && done >= *cancelAt_) r.cancelled = true;
        return !r.cancelled;
    }

private:
    ScriptedDialogs& owner_;
    std::size_t record_;
    std::optional<std::size_t> cancelAt_;
};

std::unique_ptr<Progress> ScriptedDialogs::beginProgress(const ProgressRequest& request) {
    Record r;
    r.step = Step::Progress;
    r.text = request.title;
    std::optional<std::size_t> cancelAt;
    // Only the first queued cancellation is tried. If its title part does not fit, it waits for a
    // later progress and this one runs uncancelled.
    if (!cancels_.empty() &&
        (cancels_.front().part.empty() || request.title.find(cancels_.front().part) != std::string::npos)) {
        if (!request.cancellable)
            fail("progresso sem cancelamento roteirizado para cancelar: \"" + request.title + "\"");
        // Also reached after the failure above when the hook returns: the cancellation is used up
        // and still applied.
        cancelAt = cancels_.front().at;
        cancels_.pop_front();
    }
    log_.push_back(std::move(r));
    // The record must be in the log before this, since its index is taken from the new size.
    return std::make_unique<ScriptedProgress>(*this, log_.size() - 1, cancelAt);
}

void ScriptedDialogs::showHelp(const HelpRequest& request) {
    Record r;
    r.step = Step::Help;
    r.text = request.title;
    // Shares the field that holds a preview's PDF bytes and a table's text; the step tells which
    // it is.
    r.document = request.html;
    if (next(Step::Help, MsgKind::Information, request.title)) script_.pop_front();
    log_.push_back(std::move(r));
}

}  // namespace platform
