// Opening, bringing forward and closing the invoice screen through its entry point.
#include "db/fields/invoice_fields.h"
#include "host/application.h"
#include "host/showavi.h"
#include "platform/data/today.h"
#include "host/settings.h"
#include "platform/widgets/modal_forms_gtest.h"
#include "platform/widgets/db_grid.h"
#include "server/server_runner.h"
#include "tests/module/demo_env.h"
#include "tests/module/screen_fixture.h"
#include "tests/net/fake_invoice_server.h"
#include "tests/server/closed_port.h"

#include <google/protobuf/text_format.h>
#include <gtest/gtest-spi.h>

#include <QApplication>
#include <QDialog>
#include <QMdiSubWindow>
#include <QPointer>

namespace {

using cottest::ScreenFixture;
using platform::ScriptedDialogs;

std::string text(const platform::Packet& p, const char* field, std::size_t row) {
    return std::string(p.text(static_cast<std::size_t>(p.fieldIndex(field)), row));
}

// Keeps the order and the repeats of the log, so the front element is the first animation shown
// and a nested one comes after the one it interrupts.
std::vector<int> busyKindsShown(const ScriptedDialogs& d) {
    std::vector<int> kinds;
    for (const ScriptedDialogs::Record& r : d.log())
        if (r.step == ScriptedDialogs::Step::ShowBusy) kinds.push_back(r.busyKind);
    return kinds;
}

class ScreenLifecycle : public ScreenFixture {};

// With no recorder of the test's own, a dialog fails the test at once naming its text, where
// a real message box would wait for a user.
TEST(UnscriptedDialog, FailsTheTestAtOnceNamingItsText) {
    EXPECT_NONFATAL_FAILURE(platform::dialogs().error("Tipo de Baixa não cadastrada."),
                            "diálogo não roteirizado: mensagem (erro) \"Tipo de Baixa não cadastrada.\"");
    // The macro accepts exactly one failure. The inner EXPECT_FALSE therefore also checks that
    // confirm answers false: a true would add a second failure and fail the test.
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(platform::dialogs().confirm("Cancelar operação?")), "Cancelar operação?");
}

// A modal form no test drives fails the test at once naming its title and is rejected, where
// it would wait for a user; one the test arranged to drive runs as the test drives it.
TEST(UnscriptedModalForm, FailsTheTestAtOnceNamingItsTitleUnlessTheTestDrivesIt) {
    QDialog form;
    form.setWindowTitle("Filtro de Faturas");
    // Starts at a value that is neither Rejected (0) nor Accepted (1), so the check below proves
    // that exec returned and assigned its result.
    int result = -1;
    EXPECT_NONFATAL_FAILURE(result = form.exec(), "formulário modal não conduzido pelo teste: \"Filtro de Faturas\"");
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_FALSE(form.isVisible());

    // Arranged before exec, which does not return until the form is closed. Using the same form
    // again also shows that the earlier rejection left it usable.
    platform::driveModal(&form, [&] { form.accept(); });
    EXPECT_EQ(form.exec(), QDialog::Accepted);
}

TEST_F(ScreenLifecycle, FirstIniProcOpensTheScreenOnTheDemoListWithTheFirstInvoiceCurrent) {
    // The flag is global, so this confirms that no screen is left from an earlier test before the
    // first IniProc is judged.
    EXPECT_FALSE(boIdCriado);
    IniProc();
    ASSERT_TRUE(boIdCriado);
    ASSERT_NE(frmInvoice, nullptr);
    TfrmInvoice& f = *frmInvoice;
    EXPECT_EQ(f.windowTitle(), "Invoice");
    EXPECT_EQ(mdi_->subWindowList().size(), 1);
    EXPECT_TRUE(f.subWindow()->isVisible());
    EXPECT_TRUE(f.netInvoice.Connected());
    EXPECT_FALSE(f.Editando());

    const platform::Packet list = firstList();
    ASSERT_GT(list.rowCount(), 0u) << "the demo data has invoices due today";
    ASSERT_EQ(f.cdsInvoice.RecordCount(), static_cast<int>(list.rowCount()));
    // RecNo counts from 1 while packet rows count from 0, so record 1 is compared with row 0
    // below.
    EXPECT_EQ(f.cdsInvoice.RecNo(), 1);
    const std::string branch = text(list, "CDFILIAL", 0);
    const std::string number = text(list, "NRINVOICE", 0);
    EXPECT_EQ(f.cdsInvoice.FieldByName("CDFILIAL").AsString(), branch);
    EXPECT_EQ(f.cdsInvoice.FieldByName("NRINVOICE").AsString(), number);

    // The first invoice became current: its items and NF messages, formats and lookups.
    EXPECT_EQ(f.cdsItens.RecordCount(), static_cast<int>(items(branch, number).rowCount()));
    EXPECT_EQ(f.cdsDadosAdi.RecordCount(), static_cast<int>(messages(branch, number).rowCount()));
    // The index text goes into the format inside double quotes: an SGINDICE of X gives "X"
    // ###,###,##0.00.
    const std::string format = '"' + text(list, "SGINDICE", 0) + "\" ###,###,##0.00";
    EXPECT_EQ(f.cdsItens.FieldByName("VRUNITEINVOI").DisplayFormat, format);
    EXPECT_EQ(f.cdsItens.FieldByName("VRITEM").DisplayFormat, format);
    EXPECT_TRUE(f.adqEmpresa->Active());
    EXPECT_EQ(f.adqEmpresa->ParamByName("P_FILIAL").AsString(), branch);
    EXPECT_EQ(f.adqEmpresa->FieldByName("CDFILIAL").AsString(), branch);
    EXPECT_EQ(f.adqIndice->ParamByName("P_INDICE").AsString(), text(list, "CDINDICE", 0));
    EXPECT_EQ(f.adqTPBaixaRec->ParamByName("P_CDTPBAIXAREC").AsString(), text(list, "CDTPBAIXAREC", 0));

    // The list call under animation kind 1, the current invoice's under kind 6 (nested in
    // it, kind 1 back after it); none left.
    const std::vector<int> kinds = busyKindsShown(dialogs_);
    // A fatal check because kinds[1] is read below. Entries after the second are allowed and not
    // examined, since kind 1 may be shown again once the nested call ends.
    ASSERT_GE(kinds.size(), 2u);
    EXPECT_EQ(kinds.front(), 1);
    EXPECT_EQ(kinds[1], 6);
    EXPECT_FALSE(host::Showavi::ShowAviActive());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ScreenLifecycle, MovingToAnotherInvoiceLoadsItsItemsAndDropsUnsentItemChanges) {
    IniProc();
    TfrmInvoice& f = *frmInvoice;
    const platform::Packet list = firstList();
    // Row 1 is read below as the invoice moved to, so a list with one row must stop the test here.
    ASSERT_GT(list.rowCount(), 1u) << "the demo data has two invoices due today";

    f.cdsItens.Append();
    f.cdsItens.FieldByName("CDPRODUTO").SetAsString("0100100001");  // a registered product
    f.cdsItens.FieldByName("VRUNITEINVOI").SetAsFloat(1);
    f.cdsItens.Post();
    // Proves there is an unsent change to lose; without it, the zero ChangeCount after the move
    // would show nothing.
    ASSERT_GT(f.cdsItens.ChangeCount(), 0);

    f.cdsInvoice.Next();
    const std::string branch = text(list, "CDFILIAL", 1);
    const std::string number = text(list, "NRINVOICE", 1);
    EXPECT_EQ(f.cdsItens.ChangeCount(), 0);
    // The count must equal the server's own, so the row appended to the previous invoice cannot
    // have been carried over or sent along with the move.
    EXPECT_EQ(f.cdsItens.RecordCount(), static_cast<int>(items(branch, number).rowCount()));
    EXPECT_EQ(f.cdsDadosAdi.RecordCount(), static_cast<int>(messages(branch, number).rowCount()));
    for (f.cdsItens.First(); !f.cdsItens.Eof(); f.cdsItens.Next())
        EXPECT_EQ(f.cdsItens.FieldByName("NRINVOICE").AsString(), number);
    EXPECT_EQ(f.adqEmpresa->ParamByName("P_FILIAL").AsString(), branch);
}

TEST_F(ScreenLifecycle, AListReplacedByAnEmptyOneKeepsNoItemsOfThePreviousInvoice) {
    IniProc();
    TfrmInvoice& f = *frmInvoice;
    ASSERT_GT(f.cdsItens.RecordCount(), 0);
    // A packet with the header fields and no rows, put straight into the dataset, so the list
    // turns empty while the items of an invoice are still loaded.
    f.cdsInvoice.SetData(platform::Packet(invoice::headerFields()).encode());
    EXPECT_TRUE(f.cdsInvoice.IsEmpty());
    // The detail datasets must be closed, not merely empty, and the grid's model must follow them
    // down to zero rows.
    EXPECT_FALSE(f.cdsItens.Active());
    EXPECT_FALSE(f.cdsDadosAdi.Active());
    EXPECT_EQ(f.dbgItens->model()->rowCount(), 0);
}

// Another application server on the demo database, as the host's embedded server is when
// it is started again: same data, another port.
std::unique_ptr<server::ServerInstance> demoServerOnAFreePort() {
    server::ServerSettings settings;
    settings.database = cottest::demoDatabase();
    // Port 0 lets the system pick a free port; callers read the real one from port() once the
    // server has started.
    settings.port = 0;
    settings.logLevel = server::LogLevel::Error;
    auto instance = std::make_unique<server::ServerInstance>(settings);
    instance->start();
    return instance;
}

TEST_F(ScreenLifecycle, WhenItsServerDiesTheScreenEmptiesTheGridsAndTheNextMoveReachesTheNewServer) {
    auto first = demoServerOnAFreePort();
    // Has to come before IniProc, so that the screen connects to the server this test can shut
    // down and not to the shared demo server.
    cottest::pointHostAt(first->port());
    IniProc();
    TfrmInvoice& f = *frmInvoice;
    // Comes over the fixture's own connection to the demo server, so the expected rows stay
    // available after the first server is gone.
    const platform::Packet list = firstList();
    const std::size_t last = list.rowCount() - 1;
    ASSERT_GT(list.rowCount(), 2u) << "the demo data has three invoices due today";
    // The first and last invoices need different branches; otherwise the P_FILIAL check after the
    // failed move would pass even if the lookup had stayed on the last invoice.
    ASSERT_NE(text(list, "CDFILIAL", 0), text(list, "CDFILIAL", last)) << "two branches due today";
    // Leaves the first record, so that First() below is a real move that has to load detail rows.
    f.cdsInvoice.Last();
    ASSERT_GT(f.cdsItens.RecordCount(), 0);

    // The server dies; the host has started another one on another port meanwhile.
    auto second = demoServerOnAFreePort();
    // Read while the instance still exists, for the error text expected below. The second server
    // was started while this one still held its port, so the two ports differ.
    const int deadPort = first->port();
    first->shutdown(std::chrono::milliseconds(200));
    first.reset();
    // Changes only where the host points; the screen's open connection still leads to the dead
    // port, which is why the error below names deadPort.
    cottest::pointHostAt(second->port());

    // Moving to the first invoice meets the dead server: its header must not stand over
    // the last invoice's items and NF messages.
    try {
        f.cdsInvoice.First();
        ADD_FAILURE() << "the move reached a dead server";
    } catch (const platform::Error& e) {
        EXPECT_EQ(std::string(e.what()), "Servidor de aplicação indisponível em 127.0.0.1:" + std::to_string(deadPort) +
                                             ". Verifique se ele está em execução.");
    }
    // The exception does not undo the move: the header is already on the first invoice, so the old
    // detail rows have to be gone.
    EXPECT_EQ(f.cdsInvoice.FieldByName("NRINVOICE").AsString(), text(list, "NRINVOICE", 0));
    EXPECT_FALSE(f.cdsItens.Active());
    EXPECT_FALSE(f.cdsDadosAdi.Active());
    EXPECT_EQ(f.dbgItens->model()->rowCount(), 0);
    EXPECT_EQ(f.dbgMensagens->model()->rowCount(), 0);
    EXPECT_FALSE(host::Showavi::ShowAviActive());
    // The local lookups stand on the invoice on screen, whatever the server did.
    EXPECT_EQ(f.adqEmpresa->ParamByName("P_FILIAL").AsString(), text(list, "CDFILIAL", 0));
    EXPECT_EQ(f.adqEmpresa->FieldByName("CDFILIAL").AsString(), text(list, "CDFILIAL", 0));

    // The next move loads the new current invoice's rows from the server on its new port.
    f.cdsInvoice.Next();
    const std::string branch = text(list, "CDFILIAL", 1);
    const std::string number = text(list, "NRINVOICE", 1);
    // The screen's connection has taken the host's current port by itself, without being closed
    // and opened again by the test.
    EXPECT_EQ(f.netInvoice.Port(), second->port());
    EXPECT_TRUE(f.cdsItens.Active());
    EXPECT_EQ(f.cdsItens.RecordCount(), static_cast<int>(items(branch, number).rowCount()));
    EXPECT_EQ(f.cdsDadosAdi.RecordCount(), static_cast<int>(messages(branch, number).rowCount()));
    // Closed here because second is a local that is destroyed when the body ends, before TearDown
    // would close the screen; this way the screen still has a live server while it closes.
    closeScreen();
}

TEST_F(ScreenLifecycle, TheScreensCallsTakeTheDeadlineTheHostGivesNewConnections) {
    host::HostSettings settings = host::currentSettings();
    // Set before IniProc because the screen's connection takes its deadline when it is created.
    // The unusual 4321 cannot be mistaken for the 30000 put back below.
    settings.callDeadlineMs = 4321;
    host::setCurrentSettings(settings);
    IniProc();
    EXPECT_EQ(frmInvoice->netInvoice.deadlineMs(), 4321);
    // The host's settings outlive the test, so the special deadline is replaced for the tests that
    // follow. The check above is non-fatal, so a mismatch still reaches this line.
    settings.callDeadlineMs = 30000;
    host::setCurrentSettings(settings);
}

TEST_F(ScreenLifecycle, SecondIniProcBringsTheSameScreenBackToNormal) {
    IniProc();
    TfrmInvoice* first = frmInvoice;
    for (const bool minimise : {true, false}) {
        // The first round starts from a minimised window and the second from a maximised one; both
        // must end in the normal state with the same form object.
        if (minimise) first->subWindow()->showMinimized();
        else first->subWindow()->showMaximized();
        flushEvents();
        IniProc();
        flushEvents();
        EXPECT_EQ(frmInvoice, first);
        EXPECT_FALSE(first->IsMinimized());
        EXPECT_FALSE(first->IsMaximized());
        EXPECT_EQ(mdi_->subWindowList().size(), 1);
        // Counts hidden forms too, so a second screen created outside the MDI area would also be
        // noticed.
        EXPECT_EQ(liveScreens(), 1);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ScreenLifecycle, AfterACloseIniProcCreatesAFreshConnectedScreen) {
    IniProc();
    // A QPointer turns null when its object is deleted, which lets the test tell closed from
    // deleted; a raw pointer would dangle after the flush.
    QPointer<TfrmInvoice> old = frmInvoice;
    ASSERT_TRUE(old->Close());
    // The close steps ran before the deferred deletion.
    EXPECT_FALSE(boIdCriado);
    // Fatal because the next checks read members of the closed form, which must still exist until
    // the deferred deletion is delivered.
    ASSERT_FALSE(old.isNull());
    EXPECT_FALSE(old->netInvoice.Connected());
    EXPECT_FALSE(old->cdsInvoice.Active());
    flushEvents();
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(liveScreens(), 0);

    IniProc();
    ASSERT_TRUE(boIdCriado);
    EXPECT_EQ(liveScreens(), 1);
    EXPECT_TRUE(frmInvoice->netInvoice.Connected());
    EXPECT_EQ(frmInvoice->cdsInvoice.RecordCount(), static_cast<int>(firstList().rowCount()));
    EXPECT_EQ(mdi_->subWindowList().size(), 1);
}

TEST_F(ScreenLifecycle, UnreachableServerLeavesNoScreenAndTheNextIniProcTriesAgain) {
    const servertest::ClosedPort closed;
    cottest::pointHostAt(closed.port());
    // The connection failure has to leave IniProc as an exception, with the flag, the form
    // pointer, the animation and the cursor already restored by the time it arrives.
    EXPECT_THROW(IniProc(), platform::Error);
    EXPECT_FALSE(boIdCriado);
    EXPECT_EQ(frmInvoice, nullptr);
    EXPECT_FALSE(host::Showavi::ShowAviActive());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // A form waiting for deferred deletion would still be counted by liveScreens, so pending
    // deletions are delivered first.
    flushEvents();
    EXPECT_EQ(liveScreens(), 0);

    cottest::pointHostAt(cottest::demoServerPort());
    IniProc();
    EXPECT_TRUE(boIdCriado);
    EXPECT_TRUE(frmInvoice->netInvoice.Connected());
}

// Against a scripted server, to see exactly what the screen asks.
class ScreenAgainstScriptedServer : public ScreenFixture {
protected:
    void SetUp() override {
        // The base must run first because it points the host at the demo server; the pointHostAt
        // call below then overrides that.
        ScreenFixture::SetUp();
        // The default answer is a valid list with no rows, so the screen can open without any
        // invoice becoming current.
        fake_.service.payload = platform::Packet(invoice::headerFields()).encode();
        cottest::pointHostAt(fake_.port());
    }
    // Members outlive TearDown, so the fake server is still running when the fixture closes the
    // screen.
    nettest::FakeServer fake_;
};

TEST_F(ScreenAgainstScriptedServer, FirstListAsksForFiveEmptyTextsAndTodayTwiceAndEmptyLoadsNothingElse) {
    IniProc();
    ASSERT_TRUE(boIdCriado);

    std::vector<nettest::FakeInvoiceService::Call> calls = fake_.service.calls();
    std::vector<std::string> methods;
    // Pings are left out so that only calls for data are compared, whatever number of connection
    // checks took place.
    for (const auto& c : calls)
        if (c.method != "Ping") methods.push_back(c.method);
    // An empty list: no invoice became current, so no items nor NF messages were asked for.
    EXPECT_EQ(methods, std::vector<std::string>{"GetInvoice"});

    cot06000::GetInvoiceRequest request;
    for (const auto& c : calls) {
        if (c.method == "GetInvoice") {
            // The fake records each request as protobuf text, so it is parsed back into a message
            // to compare field by field. A failed parse stops the test before empty defaults could
            // pass as the screen's arguments.
            ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.request, &request));
        }
    }
    EXPECT_EQ(request.id_ger_nf(), "");
    EXPECT_EQ(request.lista_clie(), "");
    EXPECT_EQ(request.id_t_cliente(), "");
    EXPECT_EQ(request.lista_fil(), "");
    EXPECT_EQ(request.id_t_filial(), "");
    EXPECT_EQ(request.dt_venc_ini().days(), platform::today().days);
    EXPECT_EQ(request.dt_venc_fim().days(), platform::today().days);

    TfrmInvoice& f = *frmInvoice;
    // The list is open with zero rows, while the detail datasets were never opened; the two states
    // are checked separately.
    EXPECT_TRUE(f.cdsInvoice.Active());
    EXPECT_TRUE(f.cdsInvoice.IsEmpty());
    EXPECT_FALSE(f.cdsItens.Active());
    EXPECT_FALSE(f.cdsDadosAdi.Active());
}

TEST_F(ScreenAgainstScriptedServer, RefusedListLeavesNoScreen) {
    // The server can be reached but refuses the call, unlike the closed port case; its message
    // must arrive unchanged as the text of the exception.
    fake_.service.ok = false;
    fake_.service.message = "Banco de dados indisponível.";
    try {
        IniProc();
        ADD_FAILURE() << "IniProc succeeded";
    } catch (const platform::Error& e) {
        EXPECT_STREQ(e.what(), "Banco de dados indisponível.");
    }
    EXPECT_FALSE(boIdCriado);
    EXPECT_FALSE(host::Showavi::ShowAviActive());
    // As with the unreachable server, the abandoned form may still await deletion, so events are
    // flushed before counting.
    flushEvents();
    EXPECT_EQ(liveScreens(), 0);
}

}  // namespace
