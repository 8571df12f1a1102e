// The host's main window with its MDI area, the package's screen unit loaded, scripted
// dialogs, and the host pointed at the demo server; the screen is closed after each test.
#pragma once

#include "host/net/net_connection.h"
#include "invoice/cli_cot06000.h"
#include "invoice/frm_invoice.h"
#include "platform/data/packet.h"
#include "platform/widgets/scripted_dialogs_gtest.h"

#include <QMainWindow>
#include <QMdiArea>

#include <gtest/gtest.h>

#include <memory>

namespace cottest {

class ScreenFixture : public testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Opens the screen through its entry point; null (with a test failure) when it did not open.
    TfrmInvoice* openScreen();
    // Closes the screen when one exists and lets the deferred deletion happen.
    void closeScreen();
    static void flushEvents();
    int liveScreens() const;

    // The demo server's answer to a call, through a connection of the test's own.
    platform::Packet firstList();
    // The demo server's list for a filter (the seven GetInvoice arguments).
    platform::Packet invoiceList(const std::string& idGerNf, const std::string& listaClie,
                                 const std::string& idTCliente, const std::string& listaFil,
                                 const std::string& idTFilial, platform::Date from, platform::Date to);
    platform::Packet items(const std::string& branch, const std::string& number);
    platform::Packet messages(const std::string& branch, const std::string& number);

    std::unique_ptr<QMainWindow> main_;
    QMdiArea* mdi_ = nullptr;
    platform::GTestDialogs dialogs_;

private:
    host::TNetConnection& reference();
    std::unique_ptr<host::TNetConnection> reference_;
};

}  // namespace cottest
