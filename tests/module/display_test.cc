// What the screen shows of its data: inscriptions and product codes through their masks,
// and the item values in the current invoice's currency.
#include "db/fields/invoice_fields.h"
#include "host/settings.h"
#include "platform/widgets/edit.h"
#include "tests/module/screen_fixture.h"

#include <cctype>

namespace {

// Makes one row for each pair, all in branch 9999 and numbered from 1, so that no two rows share a
// key. Columns are found by field name and don't depend on the order of the definitions.
platform::Packet headerRows(const std::vector<std::pair<std::string, std::string>>& typeAndInscription) {
    const platform::FieldDefs defs = invoice::headerFields();
    platform::PacketBuilder b(defs);
    const auto col = [&](const char* name) { return static_cast<std::size_t>(platform::findFieldIndex(defs, name)); };
    int n = 0;
    for (const auto& [type, inscription] : typeAndInscription) {
        b.addRow();
        b.setText(col("CDFILIAL"), "9999");
        b.setText(col("NRINVOICE"), std::to_string(++n));
        b.setText(col("IDTPIJURCLIE"), type);
        b.setText(col("NRINSJURCLIE"), inscription);
    }
    return std::move(b).build();
}

// Reads DisplayText and not the stored value, since the masks and formats under test apply to the
// shown text.
std::string shownAt(platform::ClientDataSet& ds, int row, const char* field) {
    std::string text;
    ds.withRow(row, [&] { text = ds.FieldByName(field).DisplayText(); });
    return text;
}

class ScreenDisplay : public cottest::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        // The host settings are shared by the whole program; TearDown puts them back so that a
        // mask set here does not reach other tests.
        saved_ = host::currentSettings();
        IniProc();
        ASSERT_TRUE(boIdCriado);
        f = frmInvoice;
    }
    void TearDown() override {
        host::setCurrentSettings(saved_);
        ScreenFixture::TearDown();
    }
    static void setProductMask(const std::string& mask) {
        // Works on a copy of the current settings, so everything but the mask is kept.
        host::HostSettings s = host::currentSettings();
        s.productMask = mask;
        host::setCurrentSettings(s);
    }
    TfrmInvoice* f = nullptr;
    host::HostSettings saved_;
};

TEST_F(ScreenDisplay, ClientInscriptionIsShownThroughTheMaskOfItsRowsPersonType) {
    // J takes the mask of a 14-digit inscription and F that of an 11-digit one; E and a blank type
    // show the text as stored. Mixing the types in one packet shows that the mask follows each row
    // and not the whole set.
    const std::pair<std::string, std::string> rows[] = {{"J", "46843485000186"},
                                                        {"F", "97070868669"},
                                                        {"E", "EIN 76-1234567"},
                                                        {"", "12345"}};
    const char* shown[] = {"46.843.485/0001-86", "970.708.686-69", "EIN 76-1234567", "12345"};
    f->cdsInvoice.loadPacket(headerRows({std::begin(rows), std::end(rows)}));
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(shownAt(f->cdsInvoice, row, "NRINSJURCLIE"), shown[row]) << rows[row].second;
    // The client edit shows the current row's text.
    EXPECT_EQ(f->edtCliente->Text(), "46.843.485/0001-86");
}

TEST_F(ScreenDisplay, ProductCodeIsShownThroughTheHostsProductMask) {
    platform::PacketBuilder b(invoice::itemFields());
    b.addRow();
    b.setText(4, "0100100001");  // CDPRODUTO
    const platform::Packet items = std::move(b).build();

    f->cdsItens.loadPacket(items);
    // The mask changes after the load, and the same loaded row is read twice, so the shown text
    // must follow the current setting without a reload.
    setProductMask("");
    EXPECT_EQ(shownAt(f->cdsItens, 0, "CDPRODUTO"), "0100100001");  // as stored
    // The ten digits fall into groups of 2, 3 and 5: 01, 001 and 00001.
    setProductMask("99.999.99999;0");
    EXPECT_EQ(shownAt(f->cdsItens, 0, "CDPRODUTO"), "01.001.00001");
}

TEST_F(ScreenDisplay, ItemValuesTakeTheInvoicesCurrencyAndKeepTheBlankWithoutOne) {
    ASSERT_FALSE(f->cdsInvoice.IsEmpty());
    const std::string currency = f->cdsInvoice.FieldByName("SGINDICE").AsString();
    ASSERT_FALSE(currency.empty());
    // The abbreviation is quoted inside the format to be shown as plain text: for USD the format
    // is "USD" ###,###,##0.00.
    EXPECT_EQ(f->cdsItens.FieldByName("VRITEM").DisplayFormat, '"' + currency + "\" ###,###,##0.00");

    // The same invoice without an abbreviation becoming current again.
    f->cdsInvoice.Edit();
    f->cdsInvoice.FieldByName("SGINDICE").SetAsString("");
    // Changing the field moves no row, so the handler is called by hand. Cancel then restores the
    // abbreviation for later tests, while the formats checked below stay as the handler left them.
    f->cdsInvoiceAfterScroll(f->cdsInvoice);
    f->cdsInvoice.Cancel();
    EXPECT_EQ(f->cdsItens.FieldByName("VRUNITEINVOI").DisplayFormat, " ###,###,##0.00");
    EXPECT_EQ(f->cdsItens.FieldByName("VRITEM").DisplayFormat, " ###,###,##0.00");
    ASSERT_FALSE(f->cdsItens.IsEmpty());
    const std::string shown = shownAt(f->cdsItens, 0, "VRITEM");
    // The shortest text is a blank, a digit, a comma and two decimals, such as " 0,00", where the
    // comma is at 5 - 3 = 2. The format writes a point, but the shown text has the decimal comma.
    ASSERT_GE(shown.size(), 5u);
    EXPECT_EQ(shown[0], ' ') << shown;
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(shown[1]))) << shown;
    EXPECT_EQ(shown[shown.size() - 3], ',') << shown;
}

}  // namespace
