// Codes shown through masks and typed back: what is stored, and the client that a typed
// inscription stands for.
#include "db/demo/demo_catalog.h"
#include "invoice/display_text.h"
#include "platform/widgets/controls.h"
#include "tests/module/entry_fixture.h"

#include <QApplication>

#include <algorithm>

namespace {

using cottest::EntryFixture;

// The mask's ending decides the result: with ";0" the literals are dropped, with ";1" they stay.
// Text shorter than the mask is still stripped, so "01.002" gives "01002". Text that does not fit
// comes back exactly as typed, dots included: eleven digits for ten places, or letters where the
// mask wants digits.
TEST(UnmaskedText, DropsTheLiteralsAMaskDoesNotStoreAndKeepsWhatItCannotHold) {
    struct Case {
        const char* mask;
        const char* typed;
        const char* stored;
    };
    const Case cases[] = {
        {"99.999.99999;0", "01.002.00004", "0100200004"},
        {"99.999.99999;0", "0100200004", "0100200004"},
        {"99.999.99999;0", "01.002", "01002"},
        {"99.999.99999;0", "01.002.000041", "01.002.000041"},  // one digit too many
        {"99.999.99999;0", "AB.CDE", "AB.CDE"},
        {"99.999.999/9999-99;0", "46.843.485/0001-86", "46843485000186"},
        {"999.999.999-99;0", "970.708.686-69", "97070868669"},
        {"", "EIN 76-1234567", "EIN 76-1234567"},
        {"99.999.99999;1", "01.002.00004", "01.002.00004"},  // literals stored with the value
    };
    for (const Case& c : cases) EXPECT_EQ(cot::unmaskedText(c.mask, c.typed), c.stored) << c.mask << " " << c.typed;
}

// Adds nothing to the fixture; it only groups the tests below under their own name.
class TypedCodes : public EntryFixture {};

TEST_F(TypedCodes, AProductCodeTypedMaskedOrRawIsStoredRawAndFound) {
    const demo::Catalog& cat = demo::catalog();
    startNewInvoice();
    // The header has to be complete before the Tab, because leaving it posts the invoice and a
    // post without a client is refused.
    fillValidHeader();
    key(Qt::Key_Tab);  // into the items: the header is posted
    ASSERT_EQ(focusedName(), "dbgItens");
    struct Case {
        const char* typed;
        const char* stored;
        bool found;
    };
    const Case cases[] = {
        {"01.001.00002", "0100100002", true},
        {"0100100003", "0100100003", true},
        {"XY.Z", "", false},  // not registered: cleared by the check
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        f->cdsItens.Append();
        // Append makes the new item current, so currentRow() has to be read after it for the
        // typing to land in that row.
        selectCell(f->dbgItens, f->cdsItens.currentRow(), "CDPRODUTO");
        type(c.typed);
        // The expected error is queued before the Tab, since leaving the cell runs the product
        // check that shows it; verify() afterwards confirms that the dialog really came.
        if (!c.found) dialogs_.expectError("Produto não cadastrado.");
        key(Qt::Key_Tab);
        dialogs_.verify();
        EXPECT_EQ(f->cdsItens.FieldByName("CDPRODUTO").AsString(), c.stored);
        if (c.found) {
            // Searches by the raw code, so a case marked as found must name, without dots, a
            // product that the demo catalogue holds.
            const auto& product = *std::find_if(cat.products.begin(), cat.products.end(),
                                                [&](const demo::Product& p) { return p.code == c.stored; });
            EXPECT_EQ(f->cdsItens.FieldByName("NMPRODUTO").AsString(), product.name);
        }
        // The cell editor is closed while its row still exists; Cancel then discards the item, and
        // the next case starts from a row of its own.
        f->dbgItens->commitEditor();
        f->cdsItens.Cancel();
    }
}

TEST_F(TypedCodes, ATypedInscriptionTakesTheOneClientThatHasIt) {
    const demo::Catalog& cat = demo::catalog();
    // The positions are tied to the catalogue's order: the first case below punctuates the
    // inscription of clients[0] as a CNPJ, so that entry must hold fourteen digits.
    const demo::Client& company = cat.clients[0];
    const demo::Client& person = cat.clients[12];
    const demo::Client& foreign = cat.clients[18];
    struct Case {
        QString typed;
        const demo::Client* client;
    };
    // Each insert shifts what follows, so the positions count the marks already added:
    // 46843485000186 gets dots at 2 and 6, a slash at 10 and a dash at 15, giving
    // 46.843.485/0001-86.
    const Case cases[] = {
        // As the CNPJ mask shows it.
        {QString::fromStdString(company.inscription).insert(2, '.').insert(6, '.').insert(10, '/').insert(15, '-'),
         &company},
        {QString::fromStdString(person.inscription), &person},
        {QString::fromStdString(foreign.inscription), &foreign},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        startNewInvoice();
        typeInto(f->edtCliente, c.typed);
        key(Qt::Key_Tab);
        EXPECT_EQ(header("CDCLIENTE"), c.client->code);
        EXPECT_EQ(header("IDTPIJURCLIE"), c.client->personTypeCode());
        EXPECT_EQ(header("NRINSJURCLIE"), c.client->inscription);
        EXPECT_EQ(header("NMFANTCLIE"), c.client->tradeName);
        // Discards the unposted invoice so that the next case can start a new one with no client
        // left over.
        f->cdsInvoice.Cancel();
    }
}

// Said at the edit's exit, where the clerk can still correct it; the post asks again if
// the clerk goes on without a client.
TEST_F(TypedCodes, AnUnknownInscriptionIsToldAtTheExitAndLeavesTheInvoiceWithoutClient) {
    startNewInvoice();
    fillValidHeader();
    // Gives the trade name a known value, so that finding it empty later proves that the failed
    // lookup cleared it.
    setHeader("NMFANTCLIE", "Atlântico Trading");
    typeInto(f->edtCliente, "123");
    dialogs_.expectError("Nenhum cliente cadastrado tem a inscrição 123.");
    key(Qt::Key_Tab);
    dialogs_.verify();
    EXPECT_EQ(focused(), f->edtCliente);
    EXPECT_EQ(header("CDCLIENTE"), "");
    EXPECT_EQ(header("NMFANTCLIE"), "");
    // The unmatched inscription stays in the header, although code and name are cleared, so the
    // clerk can correct what was typed.
    EXPECT_EQ(header("NRINSJURCLIE"), "123");

    // "Confirmar" from the toolbar, the focus still in the edit.
    dialogs_.expectError("Cliente deve ser informado.");
    // The handler is called directly, which leaves the focus in the edit and lets the Abort reach
    // this check. Abort stops the confirmation after the message, and the row stays in Insert
    // state, not posted.
    EXPECT_THROW(f->sbtConfirmarClick(f->sbtConfirmar), platform::Abort);
    dialogs_.verify();
    EXPECT_EQ(focused(), f->edtCliente);
    EXPECT_EQ(f->cdsInvoice.State(), platform::DataSetState::Insert);
}

}  // namespace
