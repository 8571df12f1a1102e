// Items and NF messages typed into their grids on the real screen: checks on column and
// grid exits and at post, picks, numbering, the value with tax and its recomputation.
#include "db/demo/demo_catalog.h"
#include "db/fields/invoice_fields.h"
#include "invoice/item_grids.h"
#include "platform/data/money.h"
#include "platform/widgets/controls.h"
#include "tests/module/entry_fixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QToolButton>

namespace {

using cottest::EntryFixture;
using platform::DataSetState;

class ItemGrids : public EntryFixture {
protected:
    // A new invoice with a valid header, posted by entering the items area: the focus is
    // then in the item grid.
    void startInvoiceWithHeader() {
        startNewInvoice();
        fillValidHeader();
        // Leaving the header with Tab is what posts it; the Browse check below confirms that
        // before any item is typed.
        key(Qt::Key_Tab);
        flushEvents();
        ASSERT_EQ(f->cdsInvoice.State(), DataSetState::Browse);
        ASSERT_EQ(focusedName(), "dbgItens");
    }
    // Types a whole item row into the grid's current row: product, Tab (past the name),
    // unit value.
    void typeItem(const QString& product, const QString& value) {
        // The column is selected by field name, so the helper does not depend on where the
        // previous action left the selection.
        f->dbgItens->selectField("CDPRODUTO");
        // An empty argument leaves the cell untouched, which is not the same as typing an empty
        // text.
        if (!product.isEmpty()) type(product);
        key(Qt::Key_Tab);
        // The value is still in the open editor when this returns. The caller has to commit it, by
        // a key that leaves the cell or by commitEditor.
        if (!value.isEmpty()) type(value);
    }
    // Turns a refused post into false. Only Abort is caught, so another exception still fails the
    // test; after a refusal the row remains in its insert or edit state for the caller to inspect.
    bool postItems() {
        try {
            // The typed text must reach the dataset first, or the checks at post would see the row
            // without it.
            f->dbgItens->commitEditor();
            f->cdsItens.Post();
            return true;
        } catch (const platform::Abort&) {
            return false;
        }
    }
    // The first invoice of the list with at least `n` items, made current.
    bool moveToInvoiceWithItems(int n) {
        // The items follow the current invoice, so each step of the header changes the count read
        // here. Returning from inside the loop is what leaves the found invoice current.
        for (f->cdsInvoice.First(); !f->cdsInvoice.Eof(); f->cdsInvoice.Next())
            if (f->cdsItens.RecordCount() >= n) return true;
        return false;
    }
    std::string selectedField(platform::TDBGrid* grid) {
        return grid->SelectedField() ? grid->SelectedField()->FieldName() : std::string();
    }
};

TEST_F(ItemGrids, LeavingTheProductColumnLooksTheCodeUp) {
    struct Case {
        const char* typed;
        const char* error;
        const char* code;
        std::string name;
        const char* columnAfter;
    };
    const Case cases[] = {
        {"", "", "", "", "VRUNITEINVOI"},
        {kProduct, "", kProduct, kProductName, "VRUNITEINVOI"},
        {"0100199999", "Produto não cadastrado.", "", "", "CDPRODUTO"},
    };
    startInvoiceWithHeader();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("typed \"") + c.typed + "\"");
        f->cdsItens.Append();
        // A marker showing what the lookup did to the name: it survives an empty code, is replaced
        // for a registered one and is cleared for an unknown one.
        f->cdsItens.FieldByName("NMPRODUTO").SetAsString("antes");
        selectCell(f->dbgItens, 0, "CDPRODUTO");
        type(QString::fromUtf8(c.typed));
        // Announced before the key, because the message appears while Tab is being handled.
        if (*c.error) dialogs_.expectError(c.error);
        key(Qt::Key_Tab);
        dialogs_.verify();
        EXPECT_EQ(selectedField(f->dbgItens), c.columnAfter);
        EXPECT_EQ(focusedName(), "dbgItens");
        EXPECT_EQ(item(0, "CDPRODUTO"), c.code);
        EXPECT_EQ(item(0, "NMPRODUTO"), *c.typed ? c.name : "antes");
        // The editor is closed before the row is cancelled, and the cancel lets the next case find
        // its own row at index 0 again.
        f->dbgItens->commitEditor();
        f->cdsItens.Cancel();
    }
}

TEST_F(ItemGrids, TypingOnTheReadOnlyNameGoesIntoTheUnitValue) {
    startInvoiceWithHeader();
    f->dbgItens->selectField("CDPRODUTO");
    type(QString::fromUtf8(kProduct));
    key(Qt::Key_Return);
    key(Qt::Key_Right);  // Tab would pass the name by
    ASSERT_EQ(selectedField(f->dbgItens), "NMPRODUTO");
    // The first key moves the selection from the read-only name to the unit value, and the letter
    // is dropped there: 12a,5 arrives as 12,5.
    type(QStringLiteral("12a,5"));
    EXPECT_EQ(selectedField(f->dbgItens), "VRUNITEINVOI");
    key(Qt::Key_Tab);
    EXPECT_EQ(item(0, "VRUNITEINVOI"), "12,5");
    EXPECT_EQ(item(0, "CDPRODUTO"), kProduct);
}

// The same unfinished row is carried through all three attempts, so each refusal must leave it in
// insert state with its product intact.
TEST_F(ItemGrids, AProductWithoutUnitValueFailsOnEveryRoadWithTheFocusOnTheValue) {
    startInvoiceWithHeader();
    typeItem(kProduct, "");
    // Leaving the value column.
    dialogs_.expectError("O valor deve ser informado.");
    key(Qt::Key_Tab);
    dialogs_.verify();
    EXPECT_EQ(selectedField(f->dbgItens), "VRUNITEINVOI");

    // Leaving the grid: the product and tax checks pass first.
    dialogs_.expectError("O valor deve ser informado.");
    // Focus is moved directly, without a key, so the grid's exit check runs rather than the
    // column's Tab handling. The refusal must bring the focus back to the grid.
    f->edtEmbarque->setFocus(Qt::OtherFocusReason);
    flushEvents();
    dialogs_.verify();
    EXPECT_EQ(focusedName(), "dbgItens");
    EXPECT_EQ(selectedField(f->dbgItens), "VRUNITEINVOI");

    // Posting the row.
    dialogs_.expectError("O valor deve ser informado.");
    EXPECT_FALSE(postItems());
    dialogs_.verify();
    EXPECT_EQ(f->cdsItens.State(), DataSetState::Insert);
    EXPECT_EQ(selectedField(f->dbgItens), "VRUNITEINVOI");

    // A value of 0 passes.
    type("0");
    // Zero is a value and empty is not, so the check lets this row through; zero plus its tax is
    // still zero.
    EXPECT_TRUE(postItems());
    EXPECT_EQ(item(0, "VRITEM"), "0");
}

TEST_F(ItemGrids, AUnitValueBeyondWhatTheServerStoresIsRefusedAtThePost) {
    startInvoiceWithHeader();
    typeItem(kProduct, "-10000000000000");
    dialogs_.expectError("O valor deve estar entre -9.999.999.999.999,99 e 9.999.999.999.999,99.");
    EXPECT_FALSE(postItems());
    dialogs_.verify();
    EXPECT_EQ(f->cdsItens.State(), DataSetState::Insert);
    EXPECT_EQ(selectedField(f->dbgItens), "VRUNITEINVOI");

    f->cdsItens.FieldByName("VRUNITEINVOI").SetAsString("9.999.999.999.999,99");
    EXPECT_TRUE(postItems());
    EXPECT_EQ(f->cdsItens.FieldByName("VRUNITEINVOI").AsFloat(), 9999999999999.99);
}

TEST_F(ItemGrids, PostAndGridExitRunTheProductAndValueChecksInOppositeOrders) {
    startInvoiceWithHeader();
    f->cdsItens.Append();
    // The row has two faults at once, an unregistered product and no value, so whichever message
    // appears first reveals the order of the checks.
    f->cdsItens.FieldByName("CDPRODUTO").SetAsString("0100199999");
    dialogs_.expectError("O valor deve ser informado.");
    EXPECT_FALSE(postItems());
    dialogs_.verify();

    dialogs_.expectError("Produto não cadastrado.");
    // The same row now fails on its product first, where the post had complained about the value.
    f->edtEmbarque->setFocus(Qt::OtherFocusReason);
    flushEvents();
    dialogs_.verify();
    EXPECT_EQ(selectedField(f->dbgItens), "CDPRODUTO");
    // The failed lookup emptied the code, which prepares the next step: the row now has neither
    // product nor value.
    EXPECT_EQ(item(0, "CDPRODUTO"), "");

    // Neither product nor value: the unit-value check passes and the post asks for the
    // product.
    dialogs_.expectError("O produto deve ser informado.");
    EXPECT_FALSE(postItems());
    dialogs_.verify();
    EXPECT_EQ(selectedField(f->dbgItens), "CDPRODUTO");
}

TEST_F(ItemGrids, LeavingTheGridWithAnEmptyTaxSendsTheUserToTheTaxEdit) {
    startInvoiceWithHeader();
    typeItem(kProduct, "200");
    // With product and value both in the row, the tax is the one thing left for the grid exit to
    // complain about.
    f->dbgItens->commitEditor();
    f->cdsInvoice.Edit();
    f->cdsInvoice.FieldByName("VRPEACRINVOI").Clear();
    dialogs_.expectError("% de Imposto deve ser Informado.");
    f->dbgMensagens->setFocus(Qt::OtherFocusReason);
    flushEvents();
    dialogs_.verify();
    // The focus ends neither in the grid that was left nor in the one that asked for it, but where
    // the missing value can be typed.
    EXPECT_EQ(focused(), f->edtImposto);
}

TEST_F(ItemGrids, RowsAreKeyedNumberedAndValuedWhenPosted) {
    startInvoiceWithHeader();
    const std::string branch = header("CDFILIAL");
    const std::string number = header("NRINVOICE");
    const std::pair<const char*, const char*> rows[] = {{kProduct, "200"},
                                                        {"0100100002", "80"},
                                                        {"0100100003", "1000,01"}};
    for (const auto& [product, value] : rows) {
        typeItem(product, value);
        key(Qt::Key_Down);  // posts the row and starts the next
    }
    key(Qt::Key_Escape);
    ASSERT_EQ(f->cdsItens.RecordCount(), 3);
    const char* values[] = {"220", "88", "1100,01"};  // 1100,011 stored at the cent
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(item(r, "NRSEQITINVOI"), std::to_string(r + 1));
        EXPECT_EQ(item(r, "CDFILIAL"), branch);
        EXPECT_EQ(item(r, "NRINVOICE"), number);
        EXPECT_EQ(item(r, "VRITEM"), values[r]);
    }
    // A row that already has a number keeps it.
    f->cdsItens.First();
    f->cdsItens.Edit();
    f->cdsItens.FieldByName("NRSEQITINVOI").SetAsString("7");
    f->cdsItens.Post();
    EXPECT_EQ(item(0, "NRSEQITINVOI"), "7");
}

TEST_F(ItemGrids, AnEmptyTaxGivesTheUnitValue) {
    startInvoiceWithHeader();
    f->cdsInvoice.Edit();
    f->cdsInvoice.FieldByName("VRPEACRINVOI").Clear();
    // The header is posted with its tax empty before the item exists, so the value comes from the
    // item's own post. An empty tax acts as zero: 200 stays 200.
    f->cdsInvoice.Post();
    f->cdsItens.Append();
    f->cdsItens.FieldByName("CDPRODUTO").SetAsString(kProduct);
    f->cdsItens.FieldByName("VRUNITEINVOI").SetAsFloat(200);
    f->cdsItens.Post();
    EXPECT_EQ(item(0, "VRITEM"), "200");
}

TEST_F(ItemGrids, NewRowsTakeTheNextNumberNotInUseAlsoAfterADeletion) {
    ASSERT_TRUE(moveToInvoiceWithItems(3)) << "the demo data has an invoice with three items";
    const int loaded = f->cdsItens.RecordCount();
    f->ShowPage(f->tshFormulario);
    // The post assigns the number and leaves the new row current, so it can be read straight
    // afterwards.
    const auto addItem = [&] {
        f->cdsItens.Append();
        f->cdsItens.FieldByName("CDPRODUTO").SetAsString(kProduct);
        f->cdsItens.FieldByName("VRUNITEINVOI").SetAsFloat(1);
        f->cdsItens.Post();
        return f->cdsItens.FieldByName("NRSEQITINVOI").AsString();
    };
    EXPECT_EQ(addItem(), std::to_string(loaded + 1));
    // Delete the second row: count plus one would repeat the number just given.
    f->cdsItens.First();
    f->cdsItens.Next();
    f->cdsItens.Delete();
    // With three items loaded, the first addition gets 4. Deleting the second row leaves 1, 3 and
    // 4, so the next must be 5, that is loaded + 2, although only three rows remain.
    EXPECT_EQ(addItem(), std::to_string(loaded + 2));
}

TEST_F(ItemGrids, ARowPastTheNumberFieldsWidthIsRefused) {
    startInvoiceWithHeader();
    f->cdsItens.Append();
    f->cdsItens.FieldByName("CDPRODUTO").SetAsString(kProduct);
    f->cdsItens.FieldByName("VRUNITEINVOI").SetAsFloat(1);
    // Setting the highest number by hand makes the next one 10000 without having to add thousands
    // of rows.
    f->cdsItens.FieldByName("NRSEQITINVOI").SetAsString("9999");
    f->cdsItens.Post();
    f->cdsItens.Append();
    f->cdsItens.FieldByName("CDPRODUTO").SetAsString(kProduct);
    f->cdsItens.FieldByName("VRUNITEINVOI").SetAsFloat(1);
    dialogs_.expectError("máximo de 9.999");
    EXPECT_THROW(f->cdsItens.Post(), platform::Abort);
    // The refused row is still being inserted, so it has to be cancelled before the messages are
    // tried.
    EXPECT_EQ(f->cdsItens.State(), DataSetState::Insert);
    f->cdsItens.Cancel();

    f->cdsDadosAdi.Append();
    f->cdsDadosAdi.FieldByName("CDMENSAGEM").SetAsString(kMessage);
    // The messages have a narrower number: after 999 the next would be 1000.
    f->cdsDadosAdi.FieldByName("NRDADOADIINV").SetAsString("999");
    f->cdsDadosAdi.Post();
    f->cdsDadosAdi.Append();
    f->cdsDadosAdi.FieldByName("CDMENSAGEM").SetAsString(kMessage);
    dialogs_.expectError("máximo de 999)");
    EXPECT_THROW(f->cdsDadosAdi.Post(), platform::Abort);
    f->cdsDadosAdi.Cancel();
}

TEST_F(ItemGrids, NfMessagesAreLookedUpKeepATypedDescriptionAndAreNumbered) {
    const std::string registered = demo::catalog().messages[0].text;
    struct Case {
        const char* code;
        const char* typedDescription;
        const char* error;
        std::string description;
    };
    // The three cases are a registered code filling an empty description, one leaving a typed
    // description alone, and an unknown code, which clears the description.
    const Case cases[] = {
        {kMessage, "", "", registered},
        {kMessage, "Texto próprio", "", "Texto próprio"},
        {"998", "Texto próprio", "Mensagem não cadastrada.", ""},
    };
    startInvoiceWithHeader();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        f->cdsDadosAdi.Append();
        f->cdsDadosAdi.FieldByName("DSDADOADIINV").SetAsString(c.typedDescription);
        // Uses the current row instead of row 0, because the rows posted by earlier cases stay in
        // the grid.
        selectCell(f->dbgMensagens, f->cdsDadosAdi.currentRow(), "CDMENSAGEM");
        type(c.code);
        if (*c.error) dialogs_.expectError(c.error);
        key(Qt::Key_Tab);
        dialogs_.verify();
        // Unlike an unknown product, whose code is emptied, an unknown message code remains in its
        // cell.
        EXPECT_EQ(f->cdsDadosAdi.FieldByName("CDMENSAGEM").AsString(), c.code) << "the code stays as typed";
        EXPECT_EQ(f->cdsDadosAdi.FieldByName("DSDADOADIINV").AsString(), c.description);
        if (*c.error) {
            EXPECT_EQ(selectedField(f->dbgMensagens), "CDMENSAGEM");
            f->dbgMensagens->commitEditor();
            f->cdsDadosAdi.Cancel();
        } else {
            f->dbgMensagens->commitEditor();
            f->cdsDadosAdi.Post();
        }
    }
    // Two of the three cases were posted. The cancelled one used up no number, so the rows are 1
    // and 2.
    ASSERT_EQ(f->cdsDadosAdi.RecordCount(), 2);
    EXPECT_EQ(message(0, "NRDADOADIINV"), "1");
    EXPECT_EQ(message(1, "NRDADOADIINV"), "2");
    EXPECT_EQ(message(1, "NRINVOICE"), header("NRINVOICE"));
    EXPECT_EQ(message(1, "CDFILIAL"), header("CDFILIAL"));

    // Posting a row without code asks for it.
    f->cdsDadosAdi.Append();
    f->cdsDadosAdi.FieldByName("DSDADOADIINV").SetAsString("x");
    dialogs_.expectError("Mensagem deve ser informada.");
    EXPECT_THROW(f->cdsDadosAdi.Post(), platform::Abort);
    f->cdsDadosAdi.Cancel();

    // The pick replaces the description.
    f->cdsDadosAdi.First();
    // The pick index counts from zero: 3 is the fourth entry, whose code is 004.
    dialogs_.expectPickOne(3, "Mensagens");
    f->dbgMensagens->clickEditButton();
    EXPECT_EQ(f->cdsDadosAdi.State(), DataSetState::Edit);
    EXPECT_EQ(f->cdsDadosAdi.FieldByName("CDMENSAGEM").AsString(), "004");
    EXPECT_EQ(f->cdsDadosAdi.FieldByName("DSDADOADIINV").AsString(), demo::catalog().messages[3].text);
}

TEST_F(ItemGrids, TheProductPickFillsTheCurrentRowOrStartsOne) {
    const demo::Catalog& cat = demo::catalog();
    startInvoiceWithHeader();
    // On an empty grid the pick starts a new row.
    dialogs_.expectPickOne(4, "Produtos");
    f->dbgItens->clickEditButton();
    EXPECT_EQ(f->cdsItens.State(), DataSetState::Insert);
    EXPECT_EQ(f->cdsItens.FieldByName("CDPRODUTO").AsString(), cat.products[4].code);
    EXPECT_EQ(f->cdsItens.FieldByName("NMPRODUTO").AsString(), cat.products[4].name);
    // The pick brings no unit value, and the post would refuse a product without one.
    f->cdsItens.FieldByName("VRUNITEINVOI").SetAsFloat(5);
    f->cdsItens.Post();

    // Cancelled: the row and its state stay.
    dialogs_.expectPickOne(-1, "Produtos");
    f->dbgItens->clickEditButton();
    EXPECT_EQ(f->cdsItens.State(), DataSetState::Browse);
    EXPECT_EQ(item(0, "CDPRODUTO"), cat.products[4].code);

    // While browsing: the current row goes into edit state with the picked product.
    dialogs_.expectPickOne(0, "Produtos");
    f->dbgItens->clickEditButton();
    EXPECT_EQ(f->cdsItens.State(), DataSetState::Edit);
    // Still one row: the pick changed the current one and did not append another.
    EXPECT_EQ(f->cdsItens.RecordCount(), 1);
    EXPECT_EQ(f->cdsItens.FieldByName("CDPRODUTO").AsString(), cat.products[0].code);
}

TEST_F(ItemGrids, InBrowseStateLeavingACodeColumnChangesNothing) {
    ASSERT_TRUE(moveToInvoiceWithItems(1));
    f->ShowPage(f->tshFormulario);
    // A stored code that is no longer registered is not looked at.
    const std::string product = item(0, "CDPRODUTO");
    selectCell(f->dbgItens, 0, "CDPRODUTO");
    key(Qt::Key_Tab);
    EXPECT_EQ(f->cdsItens.State(), DataSetState::Browse);
    EXPECT_EQ(item(0, "CDPRODUTO"), product);
    // The checks are also called directly, so the result does not rest on whether a focus change
    // happened to trigger them.
    EXPECT_NO_THROW(f->vd_cdproduto(true));
    EXPECT_NO_THROW(f->vd_cdmensagem(true));
}

TEST_F(ItemGrids, PostingTheHeaderRecomputesEveryItemAndLeavesTheLastCurrent) {
    ASSERT_TRUE(moveToInvoiceWithItems(3));
    const int n = f->cdsItens.RecordCount();
    // The walk covers the items before the current one too: the current item is the second.
    f->cdsItens.Last();
    while (f->cdsItens.RecNo() > 2) f->cdsItens.Prior();
    ASSERT_EQ(f->cdsItens.RecNo(), 2);
    for (int r = 0; r < n; ++r)
        f->cdsItens.withRow(r, [&] {
            ASSERT_NE(f->cdsItens.FieldByName("VRITEM").AsFloat(),
                      platform::atCent(f->cdsItens.FieldByName("VRUNITEINVOI").AsFloat() * 1.125))
                << "item " << r << " already holds the value the new tax gives";
        });
    f->cdsInvoice.Edit();
    f->cdsInvoice.FieldByName("VRPEACRINVOI").SetAsFloat(12.5);
    f->cdsInvoice.Post();
    EXPECT_EQ(f->cdsItens.ChangeCount(), n) << "every item counts as changed";
    EXPECT_EQ(f->cdsItens.RecNo(), n) << "the last item is current";
    EXPECT_FALSE(f->cdsItens.ControlsDisabled());
    for (int r = 0; r < n; ++r) {
        double unit = 0, withTax = 0;
        f->cdsItens.withRow(r, [&] {
            unit = f->cdsItens.FieldByName("VRUNITEINVOI").AsFloat();
            withTax = f->cdsItens.FieldByName("VRITEM").AsFloat();
        });
        EXPECT_EQ(withTax, platform::atCent(unit * 1.125)) << r;
    }
}

// An item whose product is no longer registered ends the walk at that item; the grid's
// display updates are resumed all the same.
TEST_F(ItemGrids, AFailingItemEndsTheRecomputationWithTheGridUpdatingAgain) {
    ASSERT_TRUE(moveToInvoiceWithItems(3));
    const int n = f->cdsItens.RecordCount();
    std::vector<std::string> before;
    before.reserve(std::size_t(n));
    for (int r = 0; r < n; ++r) before.push_back(item(r, "VRITEM"));
    // The second item's product disappears from the product table: a packet like the
    // server's with that code changed.
    platform::PacketBuilder b(invoice::itemFields());
    const platform::FieldDefs defs = invoice::itemFields();
    for (int r = 0; r < n; ++r) {
        b.addRow();
        for (std::size_t c = 0; c < defs.size(); ++c) {
            f->cdsItens.withRow(r, [&] {
                const platform::Value v = f->cdsItens.FieldByName(defs[c].name).value();
                if (!platform::isNull(v)) b.setValue(c, v);
            });
        }
        if (r == 1) b.setValue(std::size_t(platform::findFieldIndex(defs, "CDPRODUTO")), platform::Value("9999999999"));
    }
    f->cdsItens.loadPacket(std::move(b).build());

    f->cdsInvoice.Edit();
    f->cdsInvoice.FieldByName("VRPEACRINVOI").SetAsFloat(50);
    dialogs_.expectError("Produto não cadastrado.");
    EXPECT_THROW(f->cdsInvoice.Post(), platform::Abort);
    dialogs_.verify();
    EXPECT_EQ(f->cdsInvoice.State(), DataSetState::Browse) << "the header itself is posted";
    EXPECT_FALSE(f->cdsItens.ControlsDisabled());
    EXPECT_EQ(f->cdsItens.RecNo(), 2);
    EXPECT_EQ(f->cdsItens.State(), DataSetState::Edit);
    EXPECT_EQ(f->cdsItens.FieldByName("CDPRODUTO").AsString(), "");
    EXPECT_EQ(f->cdsItens.FieldByName("VRITEM").AsFloat(),
              platform::atCent(f->cdsItens.FieldByName("VRUNITEINVOI").AsFloat() * 1.5));
    f->cdsItens.Cancel();
    for (int r = 2; r < n; ++r) EXPECT_EQ(item(r, "VRITEM"), before[std::size_t(r)]) << r;
}

}  // namespace

namespace {

// Down on the last row and Tab past the last cell start the next row in the product
// column, whatever column was used last; "Confirmar" drops the untouched row Tab added
// instead of refusing it for want of a product.
TEST_F(ItemGrids, ANewRowStartsInTheProductColumnAndConfirmDropsItUntouched) {
    startInvoiceWithHeader();
    type(kProduct);
    key(Qt::Key_Tab);
    type("80");
    key(Qt::Key_Down);  // from the unit value of the last row
    ASSERT_EQ(f->cdsItens.State(), DataSetState::Insert);
    EXPECT_EQ(selectedField(f->dbgItens), "CDPRODUTO");
    type(kProduct);
    key(Qt::Key_Tab);
    type("90");
    key(Qt::Key_Tab);  // past the last cell
    ASSERT_EQ(f->cdsItens.State(), DataSetState::Insert);
    EXPECT_EQ(selectedField(f->dbgItens), "CDPRODUTO");
    EXPECT_EQ(item(1, "CDPRODUTO"), kProduct);
    EXPECT_EQ(item(1, "VRUNITEINVOI"), "90");

    f->sbtConfirmar->click();
    EXPECT_FALSE(f->Editando());
    EXPECT_EQ(f->cdsItens.State(), DataSetState::Browse);
    EXPECT_EQ(f->cdsItens.RecordCount(), 2);
    EXPECT_EQ(f->cdsItens.ChangeCount(), 0);
}

}  // namespace

namespace {

// A typed index (not picked) gives the new invoice's values its currency at the post.
TEST_F(ItemGrids, TheItemsOfANewInvoiceShowTheCurrencyOfItsTypedIndex) {
    startNewInvoice();
    fillValidHeader();
    setHeader("SGINDICE", "");
    key(Qt::Key_Tab);  // into the items: the header is posted
    ASSERT_EQ(focusedName(), "dbgItens");
    type(kProduct);
    key(Qt::Key_Tab);
    type("80");
    key(Qt::Key_Down);
    std::string shown;
    f->cdsItens.withRow(0, [&] { shown = f->cdsItens.FieldByName("VRUNITEINVOI").DisplayText(); });
    EXPECT_EQ(shown, "US$ 80,00");
    EXPECT_EQ(header("SGINDICE"), "US$");
}

}  // namespace

namespace {

// The product code being typed is seen whole in its cell, beside the lookup's button.
TEST_F(ItemGrids, AProductCodeBeingTypedIsNotCut) {
    startInvoiceWithHeader();
    type("01.001.00001");  // as the mask shows it
    auto* editor = qobject_cast<QLineEdit*>(focused());
    ASSERT_NE(editor, nullptr);
    const int textWidth = editor->fontMetrics().horizontalAdvance(editor->text());
    // The text ends before the lookup's button begins (a text wider than that room scrolls
    // and its start goes out of sight).
    int buttonLeft = editor->width();
    for (QToolButton* b : editor->findChildren<QToolButton*>())
        if (b->isVisible()) buttonLeft = std::min(buttonLeft, b->geometry().left());
    EXPECT_LT(buttonLeft, editor->width()) << "the lookup's button is in the cell";
    EXPECT_LE(textWidth + 4, buttonLeft) << editor->text().toStdString();
    key(Qt::Key_Escape);
}

}  // namespace
