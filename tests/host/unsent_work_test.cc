// Typed work survives the host: a host session typing an invoice in a child process is
// killed with SIGKILL at a chosen moment (after a post, or in the middle of Confirm's sends);
// a new host on the same data folder offers the unsent changes back, and confirming them
// stores the invoice as typed, once.
#include "app/embedded_server.h"
#include "app/host_session.h"
#include "db/demo/demo_catalog.h"
#include "host/consiste.h"
#include "host/frm_padrao.h"
#include "host/net/net_connection.h"
#include "platform/data/client_dataset.h"
#include "platform/data/packet.h"
#include "platform/data/today.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/page_control.h"
#include "platform/widgets/scripted_dialogs_gtest.h"
#include "tests/host/host_typing.h"

#include <QDate>
#include <QDir>
#include <QLineEdit>
#include <QMdiArea>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <fstream>
#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

using namespace host_typing;

const demo::Catalog& demoData() { return demo::catalog(); }

// Where a typing host is killed.
enum Moment {
    // The numbers and their order carry meaning: typeInvoice reaches an item's moment as
    // AfterItem1 + i, the moments inside Confirm are tested as a range, the test derives the item
    // count by subtraction, and momentName uses the value as an index. Starting at 1 leaves 0,
    // which atoi gives for text that is no number, matching no moment.
    AfterHeader = 1,
    AfterItem1,
    AfterItem2,
    AfterItem3,
    AfterItem4,
    AfterMessage,
    AfterHeaderSent,  // the server stored the header; the screen has not heard it yet
    AfterItemsSent,
    AfterMessagesSent,
    AfterConfirm,
};

// Holds the Moment as a decimal number, and its mere presence turns the child test on.
constexpr char kChildVariable[] = "INVOICE_UNSENT_CHILD";
// The mark by which storedTyped finds the typed invoice again; it must differ from the shipment
// text of any other invoice due today. It holds non-ASCII letters, so it has to be typed through
// fromUtf8.
constexpr char kShipment[] = "Porto de Itajaí (SC) – recuperação";
// Typed with a decimal comma, as a user would; one value for each of the four rows.
const char* const kItemValues[] = {"100", "250,75", "3,5", "42"};

// A host session on the data folder named by XDG_DATA_HOME, as a user starts it.
class Host {
public:
    // The ASSERT macros leave just this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE. A
    // question about unsent changes comes up in here, so its answer must be scripted before the
    // call.
    void start() {
        session_ = std::make_unique<app::HostSession>(host::HostSettings{}, app::StartOptions{});
        session_->start();
        ASSERT_TRUE(session_->embeddedServer().running());
        session_->window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&session_->window()));
        session_->window().invoiceAction()->trigger();
        settle();
        screen_ = session_->window().mdiArea()->findChild<host::TfrmPadrao*>();
        ASSERT_NE(screen_, nullptr);
        // A second connection to the same embedded server, apart from the screen's own, so that
        // what the server stored can be read without going through the screen's data.
        server_ = std::make_unique<host::TNetConnection>();
        server_->setHost(session_->embeddedServer().host().toStdString());
        server_->setPort(session_->embeddedServer().port());
        server_->Open();
    }
    // The extra connection goes first, then the screens, then the session with its server. Closing
    // a screen that still has changes asks a question, so a test that leaves some must script the
    // answer before the Host goes.
    ~Host() {
        if (!session_) return;
        server_.reset();
        session_->window().mdiArea()->closeAllSubWindows();
        settle();
        session_->shutdown();
        session_.reset();
        settle();
    }
    // A missing control is recorded as a failure without stopping the test, and null is returned.
    template <class W = QWidget>
    W* control(const char* name) {
        W* w = screen_->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QAbstractButton* button(const char* name) { return control<QAbstractButton>(name); }
    host::TfrmPadrao* screen() { return screen_; }
    qint64 embeddedServerPid() const { return session_->embeddedServer().processId(); }
    // Closes the screens while the session stays up, which the destructor does not allow a test to
    // observe.
    void closeScreens() {
        session_->window().mdiArea()->closeAllSubWindows();
        settle();
    }
    host::InvoiceServer& server() { return server_->AppServer(); }

    // The text filters are left empty and the date range is today to today. The typed invoice
    // falls into it because typeInvoice enters today's date after skipping the issue date.
    platform::Packet invoicesDueToday() {
        const platform::Date now = platform::today();
        return platform::Packet::decode(
            host::Consiste::CheckResultServ(server().GetInvoice("", "", "", "", "", now, now), true, 0));
    }

private:
    std::unique_ptr<app::HostSession> session_;
    // Not owned: it lives in the window's widget tree and is gone once the screens are closed.
    host::TfrmPadrao* screen_ = nullptr;
    std::unique_ptr<host::TNetConnection> server_;
};

// SIGKILL lets no destructor, exit handler or buffer flush run, so output is flushed first for the
// parent to read. The abort is reached only if kill fails, and keeps the promise not to return.
[[noreturn]] void die() {
    std::fflush(nullptr);
    ::kill(::getpid(), SIGKILL);
    std::abort();
}

// Whether typing stops at `now`: the process ends itself there with SIGKILL when `kill`.
bool stopsAt(Moment now, Moment chosen, bool kill) {
    if (now != chosen) return false;
    // With kill set, the call ends here. Without it, the true result makes typeInvoice return and
    // leaves a living host with its changes unsent, as the UnsentWorkKept test needs.
    if (kill) die();
    return true;
}

// The new invoice typed in the header's order, its four items and one NF message, then
// Confirm, up to `moment`.
void typeInvoice(Host& h, Moment moment, bool kill) {
    const QString today = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
    // One click on Confirm runs through all the sends, so these moments can't be reached between
    // two typing steps; an observer of the sent deltas ends the process at the chosen method
    // instead. For AfterItemsSent that is "SetItens". The observer does not look at kill, so these
    // three moments belong in a child process.
    if (moment >= AfterHeaderSent && moment <= AfterMessagesSent) {
        const char* method = moment == AfterHeaderSent  ? "SetInvoice"
                             : moment == AfterItemsSent ? "SetItens"
                                                        : "SetDadosAdi";
        host::TNetConnection::setSentDeltaObserver(
            [method](const host::TNetConnection&, std::string_view sent, std::string_view) {
                if (sent == method) die();
            });
    }
    click(h.button("sbtIncluir"));
    click(h.control("edtFilial"));
    type(QString::fromStdString(demoData().branches.at(0).code));
    key(Qt::Key_Tab);
    type(QString::fromStdString(demoData().clients.at(0).inscription));
    key(Qt::Key_Tab);
    type(QString::fromStdString(demoData().indexes.at(0).code));
    key(Qt::Key_Tab);
    type(QString::fromStdString(demoData().settlements.at(0).code));
    key(Qt::Key_Tab);
    type("2");
    key(Qt::Key_Tab);
    key(Qt::Key_Tab);  // the issue date: today already
    type(today);
    key(Qt::Key_Tab);
    key(Qt::Key_Tab);  // no receipt date
    // Proves that the Tabs walked the header in the expected order; one field more or less would
    // put the following text in the wrong place.
    ASSERT_EQ(focusedName(), "edtEmbarque");
    type(QString::fromUtf8(kShipment));
    key(Qt::Key_Tab);  // into the items: the header is posted
    ASSERT_EQ(focusedName(), "dbgItens");
    if (stopsAt(AfterHeader, moment, kill)) return;

    auto* items = h.control<platform::TDBGrid>("dbgItens");
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The first row already has the focus from the header's last Tab. For the others, row i is
        // the one added when row i - 1 was posted.
        if (i > 0) clickCell(items, i, "CDPRODUTO");
        type(QString::fromStdString(demoData().products.at(std::size_t(i)).code));
        key(Qt::Key_Tab);
        type(QString::fromLatin1(kItemValues[i]));
        key(Qt::Key_Tab);  // past the last cell: the row is posted and a new one added
        // With i = 2 this is Moment(4), AfterItem3. The blank row added after the last item does
        // not count as an item: the tests expect exactly the number typed.
        if (stopsAt(Moment(AfterItem1 + i), moment, kill)) return;
    }
    auto* messages = h.control<platform::TDBGrid>("dbgMensagens");
    // An item view gets its mouse events on the viewport, so the click goes there and not to the
    // grid itself.
    QTest::mouseClick(messages->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    settle();
    type(QString::fromStdString(demoData().messages.at(0).code));
    key(Qt::Key_Tab, Qt::ControlModifier);  // out of the grid: the row is posted
    if (stopsAt(AfterMessage, moment, kill)) return;
    click(h.button("sbtConfirmar"));
    // For the three moments inside Confirm, the click above does not come back. Getting here with
    // any moment but AfterConfirm means that the kill was missed.
    if (!stopsAt(AfterConfirm, moment, kill)) ADD_FAILURE() << "the host was not killed";
}

// The child's side: run only when the parent starts this binary with the variable set.
TEST(UnsentWorkChild, TypesUntilKilled) {
    const char* chosen = std::getenv(kChildVariable);
    // In a plain run of the whole test program the variable is absent and this test is skipped.
    if (!chosen) GTEST_SKIP() << "run by UnsentWork as its child";
    platform::ScriptedDialogs dialogs;  // nothing may ask anything
    platform::DialogsScope scope(dialogs);
    Host h;
    ASSERT_NO_FATAL_FAILURE(h.start());
    typeInvoice(h, Moment(std::atoi(chosen)), true);
}

// Runs the child on `data` until it is killed at `moment`.
void runKilledAt(const QTemporaryDir& data, Moment moment) {
    // The child is this same program, filtered down to the typing test. Both XDG folders point at
    // the data folder, where the parent's host will look later. Standard error passes straight
    // through, while standard output is collected and shown only on failure.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildVariable, QString::number(moment));
    env.insert("XDG_DATA_HOME", data.path());
    env.insert("XDG_CONFIG_HOME", data.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=UnsentWorkChild.*"});
    ASSERT_TRUE(child.waitForStarted());
    // Up to four minutes, in milliseconds.
    ASSERT_TRUE(child.waitForFinished(240000));
    const QByteArray out = child.readAllStandardOutput();
    // Qt reports a process ended by a signal as CrashExit. A child that was skipped, or whose
    // typing failed an assertion, ends normally and so fails here with its output.
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << out.toStdString();
}

class UnsentWork : public testing::TestWithParam<Moment> {
protected:
    // The child gets its folders through its own environment; the parent's variables are set for
    // the host that the test starts afterwards. That host is not started here because the expected
    // question must be scripted first.
    void SetUp() override {
        ASSERT_TRUE(data_.isValid());
        ASSERT_NO_FATAL_FAILURE(runKilledAt(data_, GetParam()));
        qputenv("XDG_DATA_HOME", data_.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", data_.path().toUtf8());
    }
    void TearDown() override {
        // The host closes while the variables still name the data folder.
        host_.reset();
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CONFIG_HOME");
    }
    static QString asideFolder() { return app::defaultUnsentChangesFolder() + "/descartadas"; }

    // Members are destroyed in reverse order, so host_ stands last: it must go before the dialogs
    // that answer it and the folder it works in.
    QTemporaryDir data_;
    platform::GTestDialogs dialogs_;
    std::unique_ptr<Host> host_ = std::make_unique<Host>();
};

// The invoice typed by the child, as stored.
struct Stored {
    // The other fields mean something only when this is exactly 1.
    int invoices = 0;
    std::string branch, number;
    std::size_t items = 0, messages = 0;
};

// Counts each invoice due today with the typed shipment text, so one stored twice shows up as 2
// and is not hidden by the first match.
Stored storedTyped(Host& h) {
    Stored s;
    const platform::Packet list = h.invoicesDueToday();
    const int shipment = list.fieldIndex("DSLOCAEMBARQ");
    for (std::size_t r = 0; r < list.rowCount(); ++r) {
        if (list.text(std::size_t(shipment), r) != kShipment) continue;
        ++s.invoices;
        s.branch = std::string(list.text(std::size_t(list.fieldIndex("CDFILIAL")), r));
        s.number = std::string(list.text(std::size_t(list.fieldIndex("NRINVOICE")), r));
    }
    // With none or several there is no single invoice to ask about, and the item and message
    // counts stay 0.
    if (s.invoices != 1) return s;
    s.items = platform::Packet::decode(host::Consiste::CheckResultServ(h.server().GetItens(s.branch, s.number), true, 0))
                  .rowCount();
    s.messages =
        platform::Packet::decode(host::Consiste::CheckResultServ(h.server().GetDadosAdi(s.branch, s.number), true, 0))
            .rowCount();
    return s;
}

// The moments fall into three outcomes. After Confirm nothing is offered and the invoice is
// complete; after the header alone the changes come back but Confirm refuses them for want of a
// product; at the others the returned changes are confirmed and stored. For the moments inside
// Confirm, the count of 1 also shows that sending again what the server already had makes no
// second invoice.
TEST_P(UnsentWork, TheTypedInvoiceComesBackAndIsStoredOnce) {
    const Moment moment = GetParam();
    const bool offered = moment != AfterConfirm;
    if (offered) dialogs_.expectConfirmation(true, "Há alterações não enviadas da invoice ");
    ASSERT_NO_FATAL_FAILURE(host_->start());
    dialogs_.verify();
    if (!offered) {
        EXPECT_FALSE(host_->screen()->HasPendingChanges());
        const Stored s = storedTyped(*host_);
        EXPECT_EQ(s.invoices, 1);
        EXPECT_EQ(s.items, 4u);
        EXPECT_EQ(s.messages, 1u);
        return;
    }
    EXPECT_TRUE(host_->screen()->HasPendingChanges());
    EXPECT_EQ(host_->control<QLineEdit>("edtEmbarque")->text().toStdString(), kShipment);
    // AfterItem3 is 4 and AfterHeader is 1, which gives 3 items. From AfterMessage on, the
    // difference would pass 4 (AfterHeaderSent gives 6), so the count is set to the four rows
    // typed.
    const std::size_t itemsTyped = moment >= AfterMessage ? 4 : std::size_t(moment - AfterHeader);
    if (itemsTyped == 0) dialogs_.expectError("produto deve ser informado");
    click(host_->button("sbtConfirmar"));
    dialogs_.verify();
    const Stored s = storedTyped(*host_);
    if (itemsTyped == 0) {
        EXPECT_EQ(s.invoices, 0);
        EXPECT_TRUE(host_->screen()->HasPendingChanges());
        // The refused invoice is still pending, so closing asks whether to discard it. The answer
        // is scripted before the reset because the reset closes the screen.
        dialogs_.expectConfirmation(true, "Deseja fechar e descartá-las?");
        host_.reset();
        dialogs_.verify();
        return;
    }
    EXPECT_FALSE(host_->screen()->HasPendingChanges());
    EXPECT_EQ(s.invoices, 1);
    EXPECT_EQ(s.items, itemsTyped);
    EXPECT_EQ(s.messages, moment >= AfterMessage ? 1u : 0u);
    EXPECT_FALSE(QDir(asideFolder()).isEmpty());  // the left journal is kept aside, not deleted
}

std::string momentName(const testing::TestParamInfo<Moment>& info) {
    // Each name stands at the index of its Moment, and the empty first entry fills the unused 0. A
    // new moment needs its name at the matching position.
    static const char* const names[] = {"",
                                        "AfterHeader",
                                        "AfterItem1",
                                        "AfterItem2",
                                        "AfterItem3",
                                        "AfterItem4",
                                        "AfterMessage",
                                        "AfterHeaderSent",
                                        "AfterItemsSent",
                                        "AfterMessagesSent",
                                        "AfterConfirm"};
    return names[info.param];
}

// Answered No, the changes are set aside (kept, never deleted at once) and not offered again.
TEST(UnsentWorkRefused, AnsweredNoTheChangesAreSetAsideAndNotOfferedAgain) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    ASSERT_NO_FATAL_FAILURE(runKilledAt(data, AfterItem1));
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", data.path().toUtf8());
    platform::GTestDialogs dialogs;
    dialogs.expectConfirmation(false, "Há alterações não enviadas da invoice ");
    {
        Host h;
        ASSERT_NO_FATAL_FAILURE(h.start());
        dialogs.verify();
        EXPECT_FALSE(h.screen()->HasPendingChanges());
    }
    // The first host has been closed by the end of its block, so the folder is read after its
    // shutdown.
    const QDir aside(app::defaultUnsentChangesFolder() + "/descartadas");
    EXPECT_EQ(aside.entryList(QDir::Files).size(), 1);
    {
        Host h;  // nothing asked
        ASSERT_NO_FATAL_FAILURE(h.start());
        EXPECT_EQ(storedTyped(h).invoices, 0);
    }
    dialogs.verify();
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CONFIG_HOME");
}

// Each value runs a child host of its own, killed at that moment, on a fresh data folder.
INSTANTIATE_TEST_SUITE_P(Moments, UnsentWork,
                         testing::Values(AfterHeader, AfterItem1, AfterItem2, AfterItem3, AfterItem4, AfterMessage,
                                         AfterHeaderSent, AfterItemsSent, AfterMessagesSent, AfterConfirm),
                         momentName);

// Whether a process is stopped (its state in /proc is "T").
bool stopped(qint64 pid) {
    // The line reads like "State: T (stopped)". The label has no capital T and neither has "S
    // (sleeping)", so finding one means stopped. A process that is gone has no such file, and the
    // result is false.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("State:", 0) == 0) return line.find('T') != std::string::npos;
    return false;
}

// Closing with changes while the server does not answer keeps them for the next opening.
TEST(UnsentWorkKept, ClosingWhileTheServerIsGoneKeepsTheChangesForTheNextOpening) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", data.path().toUtf8());
    platform::GTestDialogs dialogs;
    {
        Host h;
        ASSERT_NO_FATAL_FAILURE(h.start());
        // Typed in this process without a kill: the host must live on to be closed by hand.
        ASSERT_NO_FATAL_FAILURE(typeInvoice(h, AfterItem2, false));
        const qint64 server = h.embeddedServerPid();
        ASSERT_GT(server, 0);
        ASSERT_EQ(::kill(pid_t(server), SIGSTOP), 0);  // there, but answering nothing
        // kill returns before the signal has necessarily taken effect, so the test waits up to ten
        // seconds for the state to change; otherwise the server might still answer the closing
        // screen.
        ASSERT_TRUE(QTest::qWaitFor([&] { return stopped(server); }, 10000));
        dialogs.expectConfirmation(true, "Manter as alterações para enviar depois?");
        // Closed here and not by the destructor, so that the question arises while the server is
        // stopped. The server is resumed before the block ends, because the destructor shuts it
        // down.
        h.closeScreens();
        dialogs.verify();
        ::kill(pid_t(server), SIGCONT);
    }
    dialogs.expectConfirmation(true, "Há alterações não enviadas da invoice ");
    Host again;
    ASSERT_NO_FATAL_FAILURE(again.start());
    dialogs.verify();
    ASSERT_TRUE(again.screen()->HasPendingChanges());
    click(again.button("sbtConfirmar"));
    dialogs.verify();
    const Stored s = storedTyped(again);
    EXPECT_EQ(s.invoices, 1);
    EXPECT_EQ(s.items, 2u);
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CONFIG_HOME");
}

}  // namespace
