// A Confirm whose send meets a server that stops answering: the outcome is read back from
// what is stored (on the next server when one is configured), the send is never repeated
// blindly, and what was not stored stays pending.
#include "host/settings.h"
#include "host/showavi.h"
#include "invoice/send_outcome.h"
#include "platform/data/packet.h"
#include "platform/data/text_format.h"
#include "platform/widgets/buttons.h"
#include "platform/widgets/field_text.h"
#include "proto/pick_list.h"
#include "tests/module/demo_env.h"
#include "tests/module/screen_fixture.h"
#include "tests/module/scripted_invoice.h"
#include "tests/net/fake_invoice_server.h"

#include <gtest/gtest.h>

namespace {

using platform::Packet;
using Script = nettest::FakeInvoiceService::Script;

constexpr const char* kNewPlace = "Porto de Itajaí – SC";
constexpr const char* kOtherPlace = "Porto de Rio Grande – RS";

std::string textAt(const Packet& p, const char* field, std::size_t row) {
    return std::string(p.text(static_cast<std::size_t>(p.fieldIndex(field)), row));
}

// Server A is a scripted one that the test makes hang; the real demo server may stand
// behind it as the failover server B.
class UnknownOutcome : public cottest::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        const Packet list = firstList();
        std::size_t row = 0;
        while (row < list.rowCount() && !textAt(list, "NRLANCTONF", row).empty()) ++row;
        ASSERT_LT(row, list.rowCount()) << "the demo list has an invoice without a note";
        branch_ = textAt(list, "CDFILIAL", row);
        number_ = textAt(list, "NRINVOICE", row);
        stored_ = onlyRow(list, row, "");
        cottest::scriptOneInvoice(fake_.service, stored_, items(branch_, number_), messages(branch_, number_), number_);
    }
    void TearDown() override {
        if (f && boIdCriado)  // what a test left pending is not asked about
            for (platform::ClientDataSet* ds : {&f->cdsItens, &f->cdsDadosAdi, &f->cdsInvoice}) {
                if (platform::isEditing(*ds)) ds->Cancel();
                if (ds->Active()) ds->CancelUpdates();
            }
        closeScreen();
        host::HostSettings s = host::currentSettings();
        s.failoverServers.clear();
        host::setCurrentSettings(s);
        ScreenFixture::TearDown();
    }

    void open(std::vector<std::string> failover) {
        cottest::pointHostAt(fake_.port());
        host::HostSettings s = host::currentSettings();
        s.failoverServers = std::move(failover);
        host::setCurrentSettings(s);
        f = openScreen();
        ASSERT_NE(f, nullptr);
        f->netInvoice.setDeadlineMs(400);
        fake_.service.clear();
    }

    // The invoice's list row, its place of shipment replaced when `place` is not empty.
    static Packet onlyRow(const Packet& list, std::size_t row, const std::string& place) {
        platform::PacketBuilder b(list.fields());
        b.addRow();
        for (std::size_t c = 0; c < list.fields().size(); ++c) {
            if (!place.empty() && list.fields()[c].name == "DSLOCAEMBARQ") b.setText(c, place);
            else b.setValue(c, list.value(c, row));
        }
        return std::move(b).build();
    }

    void changePlaceAndConfirm(const char* place) {
        f->sbtAlterar->click();
        ASSERT_TRUE(f->Editando());
        ASSERT_NE(f->cdsInvoice.FieldByName("DSLOCAEMBARQ").AsString(), place);
        f->cdsInvoice.FieldByName("DSLOCAEMBARQ").SetAsString(place);
        f->sbtConfirmar->click();
        flushEvents();
    }

    // The place of shipment the real server stores for the invoice.
    std::string storedPlace() {
        const Packet list = invoiceList("", "", "T", rdm::encodePickList({branch_}), "", platform::makeDate(1, 1, 1),
                                        platform::makeDate(9999, 12, 31));
        for (std::size_t r = 0; r < list.rowCount(); ++r)
            if (textAt(list, "CDFILIAL", r) == branch_ && textAt(list, "NRINVOICE", r) == number_)
                return textAt(list, "DSLOCAEMBARQ", r);
        return "(não gravada)";
    }

    nettest::FakeServer fake_;
    TfrmInvoice* f = nullptr;
    std::string branch_, number_;
    Packet stored_;
};

// A hangs with the header's send; B, on the store A would have written, shows it was not
// stored: the change stays pending, and the next Confirm stores it through B.
TEST_F(UnknownOutcome, ASendThatHungIsReadBackOnTheOtherServerAndStaysPendingWhenNotStored) {
    const std::string b = "127.0.0.1:" + std::to_string(cottest::demoServerPort());
    open({b});
    const std::string before = storedPlace();
    fake_.service.script("SetInvoice", Script{{}, {}, 5000});

    dialogs_.expectError(
        "As alterações não foram gravadas no servidor. As alterações continuam pendentes: "
        "confirme de novo.");
    changePlaceAndConfirm(kNewPlace);
    dialogs_.verify();
    EXPECT_EQ(fake_.service.count("SetInvoice"), 1);
    EXPECT_TRUE(f->Editando());
    EXPECT_GT(f->cdsInvoice.ChangeCount(), 0);
    EXPECT_EQ(storedPlace(), before);
    EXPECT_FALSE(host::Showavi::ShowAviActive());

    f->sbtConfirmar->click();
    flushEvents();
    EXPECT_FALSE(f->Editando());
    EXPECT_EQ(f->netInvoice.address(), b);
    EXPECT_EQ(storedPlace(), kNewPlace);
    EXPECT_EQ(fake_.service.count("SetInvoice"), 1) << "the hung server was not asked again";
}

// With A alone, the read-back fails too: nothing is resent until what is stored is known,
// and once A shows the change stored, the next Confirm only merges it.
TEST_F(UnknownOutcome, AnOutcomeThatCouldNotBeCheckedIsCheckedBeforeAnyResend) {
    open({});
    fake_.service.script("SetInvoice", Script{{}, {}, 5000});
    fake_.service.script("GetInvoice", Script{{}, {}, 5000});
    dialogs_.expectError("Não foi possível verificar no servidor se as alterações foram gravadas");
    changePlaceAndConfirm(kOtherPlace);
    dialogs_.verify();
    EXPECT_TRUE(f->Editando());
    EXPECT_EQ(fake_.service.count("SetInvoice"), 1);

    fake_.service.script("GetInvoice", Script{onlyRow(stored_, 0, kOtherPlace).encode(), {}, 0});
    fake_.service.script("SetInvoice", Script{{}, {}, 0});
    f->sbtConfirmar->click();
    flushEvents();
    EXPECT_FALSE(f->Editando());
    EXPECT_EQ(f->cdsInvoice.ChangeCount(), 0);
    EXPECT_EQ(f->cdsInvoice.FieldByName("DSLOCAEMBARQ").AsString(), kOtherPlace);
    EXPECT_EQ(fake_.service.count("SetInvoice"), 1) << "the stored change was not sent twice";
}

}  // namespace
