// An invoice's whole life through the host application as a user lives it: the host
// session with its embedded server on a private data folder, the module loaded from its
// library, and only key presses and mouse clicks on the screen.
#include "app/host_session.h"
#include "db/demo/demo_catalog.h"
#include "host/consiste.h"
#include "host/frm_padrao.h"
#include "host/net/net_connection.h"
#include "platform/data/packet.h"
#include "platform/data/today.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/page_control.h"
#include "platform/widgets/scripted_dialogs_gtest.h"
#include "tests/host/host_typing.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDate>
#include <QKeyEvent>
#include <QMdiArea>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>

namespace {

using namespace host_typing;

// The demo data the embedded server starts with, which the invoice is typed with.
const demo::Catalog& demoData() { return demo::catalog(); }

// One row of a server reply, field by field.
struct Row {
    const platform::Packet* packet;
    std::size_t row;
    std::string text(const char* field) const { return std::string(packet->text(col(field), row)); }
    double number(const char* field) const { return packet->number(col(field), row); }
    std::size_t col(const char* field) const {
        const int c = packet->fieldIndex(field);
        EXPECT_GE(c, 0) << field;
        return std::size_t(c < 0 ? 0 : c);
    }
};

class InvoiceRoundTrip : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(data_.isValid());
        qputenv("XDG_DATA_HOME", data_.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", data_.path().toUtf8());
        ASSERT_TRUE(app::defaultDemoDatabase().startsWith(data_.path())) << app::defaultDemoDatabase().toStdString();
    }
    void TearDown() override {
        endSession();
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CONFIG_HOME");
    }

    // A host run as main starts it, on default settings: the embedded server on the data
    // folder's demo database; the invoice screen opened from the main window's menu.
    void startSession() {
        session_ = std::make_unique<app::HostSession>(host::HostSettings{}, app::StartOptions{});
        session_->start();
        ASSERT_TRUE(session_->embeddedServer().running());
        session_->window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&session_->window()));
        session_->window().invoiceAction()->trigger();
        settle();
        screen_ = session_->window().mdiArea()->findChild<host::TfrmPadrao*>();
        ASSERT_NE(screen_, nullptr);
        server_ = std::make_unique<host::TNetConnection>();
        server_->setHost(session_->embeddedServer().host().toStdString());
        server_->setPort(session_->embeddedServer().port());
        server_->Open();
    }
    void endSession() {
        if (!session_) return;
        server_.reset();
        session_->window().mdiArea()->closeAllSubWindows();
        settle();
        session_->shutdown();
        session_.reset();
        settle();
        screen_ = nullptr;
    }

    template <class W = QWidget>
    W* control(const char* name) {
        W* w = screen_->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QAbstractButton* button(const char* name) { return control<QAbstractButton>(name); }
    platform::TDBGrid* grid(const char* name) { return control<platform::TDBGrid>(name); }

    platform::Packet invoices() {
        const platform::Date now = platform::today();
        return platform::Packet::decode(
            host::Consiste::CheckResultServ(server_->AppServer().GetInvoice("", "", "", "", "", now, now), true, 0));
    }
    // The invoice typed here as the server lists it, if listed.
    std::optional<Row> storedInvoice(const platform::Packet& list) {
        for (std::size_t r = 0; r < list.rowCount(); ++r) {
            const Row row{&list, r};
            if (row.text("CDFILIAL") == kBranch && row.text("NRINVOICE") == number_) return row;
        }
        return std::nullopt;
    }
    platform::Packet items() {
        return platform::Packet::decode(
            host::Consiste::CheckResultServ(server_->AppServer().GetItens(kBranch, number_), true, 0));
    }
    platform::Packet messages() {
        return platform::Packet::decode(
            host::Consiste::CheckResultServ(server_->AppServer().GetDadosAdi(kBranch, number_), true, 0));
    }

    const std::string kBranch = demoData().branches.at(0).code;
    const demo::Client& client_ = demoData().clients.at(0);
    const std::string kProducts[2] = {demoData().products.at(0).code, demoData().products.at(1).code};
    const std::string kMessage = demoData().messages.at(0).code;

    QTemporaryDir data_;
    platform::GTestDialogs dialogs_;
    std::unique_ptr<app::HostSession> session_;
    host::TfrmPadrao* screen_ = nullptr;
    std::unique_ptr<host::TNetConnection> server_;
    std::string number_;
};

TEST_F(InvoiceRoundTrip, CreatedFoundAfterARestartChangedAndDeleted) {
    const QString today = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
    ASSERT_NO_FATAL_FAILURE(startSession());
    std::set<std::string> listedBefore;
    {
        const platform::Packet before = invoices();
        for (std::size_t r = 0; r < before.rowCount(); ++r)
            listedBefore.insert(Row{&before, r}.text("CDFILIAL") + "/" + Row{&before, r}.text("NRINVOICE"));
    }

    // A new invoice typed in the header's order, due today so that the first list shows it.
    click(button("sbtIncluir"));
    // The form page opens with the focus in the branch, the first field to fill.
    ASSERT_EQ(focusedName(), "edtFilial");
    type(QString::fromStdString(kBranch));
    key(Qt::Key_Tab);
    ASSERT_EQ(focusedName(), "edtCliente");
    type(QString::fromStdString(client_.inscription));
    key(Qt::Key_Tab);
    ASSERT_EQ(focusedName(), "edtIndice");
    type(QString::fromStdString(demoData().indexes.at(0).code));
    key(Qt::Key_Tab);
    type(QString::fromStdString(demoData().settlements.at(0).code));
    key(Qt::Key_Tab);
    ASSERT_EQ(focusedName(), "edtImposto");
    type("2,5");  // the edit holds three characters
    key(Qt::Key_Tab);
    ASSERT_EQ(focusedName(), "dbdEmiss");  // today already
    key(Qt::Key_Tab);
    type(today);
    key(Qt::Key_Tab);
    key(Qt::Key_Tab);  // no receipt date yet
    ASSERT_EQ(focusedName(), "edtEmbarque");
    type(QStringLiteral("Porto de Santos – São Paulo"));
    key(Qt::Key_Tab);
    ASSERT_EQ(focusedName(), "dbgItens");

    // Two items: the code, Tab (past the product's name) to the unit value; the Tab after
    // it adds the second row, whose code cell is clicked.
    platform::TDBGrid* itemGrid = grid("dbgItens");
    const char* values[] = {"100", "250,75"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        type(QString::fromStdString(kProducts[i]));  // into an empty grid, the first key adds the row
        ASSERT_EQ(itemGrid->currentIndex().row(), i);
        ASSERT_EQ(itemGrid->currentIndex().column(), columnOf(itemGrid, "CDPRODUTO"));
        key(Qt::Key_Tab);
        ASSERT_EQ(itemGrid->currentIndex().column(), columnOf(itemGrid, "VRUNITEINVOI"));
        type(QString::fromLatin1(values[i]));
        key(Qt::Key_Tab);
        if (i == 0) {
            key(Qt::Key_Down);  // on the new row already: no second one
            clickCell(itemGrid, 1, "CDPRODUTO");
        }
    }
    dialogs_.verify();

    // An NF message: a click into its empty grid, then its code.
    platform::TDBGrid* messageGrid = grid("dbgMensagens");
    QTest::mouseClick(messageGrid->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    settle();
    ASSERT_EQ(focusedName(), "dbgMensagens");
    type(QString::fromStdString(kMessage));
    key(Qt::Key_Tab);
    dialogs_.verify();

    click(button("sbtConfirmar"));
    dialogs_.verify();

    const platform::Packet listed = invoices();
    ASSERT_EQ(listed.rowCount(), listedBefore.size() + 1);
    for (std::size_t r = 0; r < listed.rowCount(); ++r) {
        const Row row{&listed, r};
        if (!listedBefore.count(row.text("CDFILIAL") + "/" + row.text("NRINVOICE"))) number_ = row.text("NRINVOICE");
    }
    ASSERT_FALSE(number_.empty()) << "the confirmed invoice is not stored";
    {
        const std::optional<Row> stored = storedInvoice(listed);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->text("CDCLIENTE"), client_.code);
        EXPECT_EQ(stored->text("CDINDICE"), demoData().indexes.at(0).code);
        EXPECT_EQ(stored->text("CDTPBAIXAREC"), demoData().settlements.at(0).code);
        EXPECT_EQ(stored->number("VRPEACRINVOI"), 2.5);
        EXPECT_EQ(stored->text("DSLOCAEMBARQ"), "Porto de Santos – São Paulo");
    }
    {
        const platform::Packet stored = items();
        ASSERT_EQ(stored.rowCount(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(Row({&stored, i}).text("CDPRODUTO"), kProducts[i]);
            EXPECT_EQ(Row({&stored, i}).number("VRUNITEINVOI"), i == 0 ? 100.0 : 250.75);
        }
        const platform::Packet notes = messages();
        ASSERT_EQ(notes.rowCount(), 1u);
        EXPECT_EQ(Row({&notes, 0}).text("CDMENSAGEM"), kMessage);
    }

    // A new host run on the same data folder lists it; a click on its row and on the form
    // page's tab show it.
    endSession();
    ASSERT_NO_FATAL_FAILURE(startSession());
    platform::TDBGrid* list = grid("dbgPadrao");
    int shownRow = -1;
    for (int r = 0; r < list->model()->rowCount(); ++r)
        for (int c = 0; c < list->model()->columnCount(); ++c)
            if (list->model()->index(r, c).data().toString().contains(QString::fromStdString(number_))) shownRow = r;
    ASSERT_GE(shownRow, 0) << "invoice " << number_ << " is not in the list";
    clickCell(list, shownRow, list->Columns().front().FieldName.c_str());
    ASSERT_EQ(list->currentIndex().row(), shownRow);
    QTabBar* tabs = screen_->pgcPadrao->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier,
                      tabs->tabRect(screen_->pgcPadrao->indexOf(screen_->tshFormulario)).center());
    settle();
    ASSERT_FALSE(screen_->OnListPage());

    // The tax changed and confirmed.
    auto* tax = control<QLineEdit>("edtImposto");
    ASSERT_NE(tax, nullptr);
    QTest::mouseClick(tax, Qt::LeftButton);
    settle();
    ASSERT_EQ(focused(), tax);
    key(Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(tax->selectedText(), tax->text());
    type("7");
    key(Qt::Key_Tab);
    click(button("sbtConfirmar"));
    dialogs_.verify();
    {
        const platform::Packet after = invoices();
        const std::optional<Row> row = storedInvoice(after);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->number("VRPEACRINVOI"), 7.0);
        EXPECT_EQ(row->text("CDCLIENTE"), client_.code);
        EXPECT_EQ(items().rowCount(), 2u);
        EXPECT_EQ(messages().rowCount(), 1u);
    }

    // Deleted after its question is answered: gone from the server with its rows.
    dialogs_.expectConfirmation(true, "Confirma exclusão?");
    click(button("sbtExcluir"));
    dialogs_.verify();
    EXPECT_FALSE(storedInvoice(invoices()));
    EXPECT_EQ(items().rowCount(), 0u);
    EXPECT_EQ(messages().rowCount(), 0u);
}

}  // namespace
