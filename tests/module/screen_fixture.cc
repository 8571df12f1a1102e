/*
 * Gives each test its own main window with an MDI area, points the host at the demo server and
 * initializes the screen unit, then takes these down once the screen is closed. The screen is
 * opened through IniProc and reached through the globals boIdCriado and frmInvoice. Expected data
 * comes from a second connection that belongs to the fixture, so a test compares the screen with a
 * separately fetched answer.
 */
#include "tests/module/screen_fixture.h"

#include "host/application.h"
#include "host/consiste.h"
#include "platform/data/today.h"
#include "package/units.h"
#include "tests/module/demo_env.h"

#include <QApplication>
#include <QPointer>
#include <QTest>

namespace cottest {

void ScreenFixture::SetUpTestSuite() { startDemoServer(); }

void ScreenFixture::SetUp() {
    main_ = std::make_unique<QMainWindow>();
    // Created without a parent because setCentralWidget hands it to the main window; mdi_ is a
    // borrowed pointer that dies with main_.
    mdi_ = new QMdiArea;
    main_->setCentralWidget(mdi_);
    main_->resize(1100, 760);
    host::Application::setMainForm(main_.get(), mdi_);
    main_->show();
    pointHostAt(demoServerPort());
    cot::initializeScreenUnit();  // as the package load does
}

void ScreenFixture::TearDown() {
    closeScreen();
    cot::finalizeScreenUnit();
    // Cleared before main_ is destroyed, so the host is not left pointing at a deleted window.
    host::Application::setMainForm(nullptr, nullptr);
    main_.reset();
    flushEvents();
}

TfrmInvoice* ScreenFixture::openScreen() {
    IniProc();
    EXPECT_TRUE(boIdCriado);
    flushEvents();
    return boIdCriado ? frmInvoice : nullptr;
}

void ScreenFixture::closeScreen() {
    if (boIdCriado && frmInvoice) frmInvoice->Close();
    flushEvents();
}

void ScreenFixture::flushEvents() {
    QCoreApplication::processEvents();
    // processEvents leaves deleteLater objects pending when no event loop is running, so their
    // deletion is sent explicitly; the null receiver covers all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

int ScreenFixture::liveScreens() const {
    int n = 0;
    // Hidden widgets count too, as does a closed screen whose deferred deletion is still pending.
    for (QWidget* w : QApplication::allWidgets())
        if (qobject_cast<TfrmInvoice*>(w)) ++n;
    return n;
}

host::TNetConnection& ScreenFixture::reference() {
    // Opened on first use and kept for the rest of the test, on the demo server's port even when
    // the host points elsewhere.
    if (!reference_) {
        reference_ = std::make_unique<host::TNetConnection>();
        reference_->setHost("127.0.0.1");
        reference_->setPort(demoServerPort());
        reference_->Open();
    }
    return *reference_;
}

platform::Packet ScreenFixture::firstList() {
    const platform::Date now = platform::today();
    return invoiceList(std::string(), std::string(), std::string(), std::string(), std::string(), now, now);
}

platform::Packet ScreenFixture::invoiceList(const std::string& idGerNf, const std::string& listaClie,
                                            const std::string& idTCliente, const std::string& listaFil,
                                            const std::string& idTFilial, platform::Date from, platform::Date to) {
    return platform::Packet::decode(
        host::Consiste::CheckResultServ(reference().AppServer().GetInvoice(idGerNf, listaClie, idTCliente, listaFil,
                                                                           idTFilial, from, to),
                                        true, 0));
}

platform::Packet ScreenFixture::items(const std::string& branch, const std::string& number) {
    return platform::Packet::decode(
        host::Consiste::CheckResultServ(reference().AppServer().GetItens(branch, number), true, 0));
}

platform::Packet ScreenFixture::messages(const std::string& branch, const std::string& number) {
    return platform::Packet::decode(
        host::Consiste::CheckResultServ(reference().AppServer().GetDadosAdi(branch, number), true, 0));
}

}  // namespace cottest
