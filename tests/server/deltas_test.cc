// SetInvoice, SetItens, SetDadosAdi: the screen's deltas applied all or nothing, with
// conflicts by original values, duplicate keys, cascading and note-protected deletes,
// and totals computed from the items.
#include "platform/data/delta.h"
#include "tests/server/server_fixture.h"

namespace servertest {
namespace {

using platform::ClientDataSet;

// Each test starts with invoice 0000000001, which has two items, and invoice 0000000002 of
// customer C2, to which no items are added. A test reads a dataset from the server, edits it as a
// screen would and sends its Delta(), which carries the values as read beside the new ones; that
// is what the conflict checks compare.
class DeltaTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (IsSkipped()) return;
        insertInvoiceWithTwoItems();
        insertInvoice("0001", "0000000002", "C2", date(2026, 12, 18));
    }

    // Each call reads from the server again, so two datasets taken in a row stand for two screens
    // that opened the same data.
    std::unique_ptr<ClientDataSet> headers() { return dataset(getInvoice({}), invoice::headerFields()); }
    std::unique_ptr<ClientDataSet> items(const std::string& n) {
        return dataset(getItens("0001", n), invoice::itemFields());
    }

    // A refusal is a Result that is not ok, with a message for the user; only a fragment of that
    // message is compared.
    void expectRefused(const cot06000::Result& r, const std::string& fragment) {
        EXPECT_FALSE(r.ok());
        EXPECT_NE(r.message().find(fragment), std::string::npos) << r.message();
    }

    // Reads the table directly, so it shows what was stored and not what the server answers.
    std::string dsloca(const std::string& n) {
        return text("SELECT DSLOCAEMBARQ FROM INVOICE WHERE CDFILIAL = '0001' AND NRINVOICE = '" + n + "'");
    }
};

TEST_P(DeltaTest, NewInvoiceWithItemsAndMessagesIsStoredInCodeFormWithTotalsFromItems) {
    auto h = headers();
    h->Append();
    fillValidHeader(*h, "1", "42", "C3");  // the server brings codes to their width too
    h->FieldByName("NMFANTCLIE").SetAsString("Nome que não é da invoice");
    h->FieldByName("CDINDICE").SetAsString("1");
    h->FieldByName("VRTOTAL").SetAsFloat(999);  // computed by the server, never taken
    h->Post();
    // The header goes first, since items of an invoice that isn't stored are refused.
    ASSERT_TRUE(call("SetInvoice", h->Delta()).ok());

    auto it = dataset(getItens("0001", "0000000042"), invoice::itemFields());
    for (int seq : {1, 2}) {
        it->Append();
        it->FieldByName("CDFILIAL").SetAsString("0001");
        it->FieldByName("NRINVOICE").SetAsString("0000000042");
        it->FieldByName("NRSEQITINVOI").SetAsString(std::to_string(seq));
        it->FieldByName("CDPRODUTO").SetAsString("P1");
        // Items 1 and 2 cost 10.5 and 21, together 31.5, and with VRITEM 11.55 and 23.1, together
        // 34.65. These are the totals expected below, not the 999 sent in the header.
        it->FieldByName("VRUNITEINVOI").SetAsFloat(10.5 * seq);
        it->FieldByName("VRITEM").SetAsFloat(11.55 * seq);
        it->Post();
    }
    ASSERT_TRUE(call("SetItens", it->Delta()).ok());
    auto msg = dataset(getDadosAdi("0001", "42"), invoice::messageFields());
    msg->Append();
    msg->FieldByName("CDFILIAL").SetAsString("0001");
    msg->FieldByName("NRINVOICE").SetAsString("0000000042");
    msg->FieldByName("NRDADOADIINV").SetAsString("1");
    msg->FieldByName("CDMENSAGEM").SetAsString("001");
    msg->FieldByName("DSDADOADIINV").SetAsString("Exportação; \"isenta\"");
    msg->Post();
    ASSERT_TRUE(call("SetDadosAdi", msg->Delta()).ok());

    // Read again, because h still holds the values as they were typed.
    auto h2 = headers();
    ASSERT_TRUE(locate(*h2, "NRINVOICE", "0000000042"));
    EXPECT_EQ(h2->FieldByName("CDFILIAL").AsString(), "0001");
    EXPECT_EQ(h2->FieldByName("CDINDICE").AsString(), "0001");
    // The name sent with the header was dropped: this one comes from the customer's own row, and
    // the last check shows that row unchanged.
    EXPECT_EQ(h2->FieldByName("NMFANTCLIE").AsString(), "João");
    EXPECT_DOUBLE_EQ(h2->FieldByName("VRSUBTOTAL").AsFloat(), 31.5);
    EXPECT_DOUBLE_EQ(h2->FieldByName("VRTOTAL").AsFloat(), 34.65);
    const platform::Packet stored = getItens("0001", "0000000042");
    ASSERT_EQ(stored.rowCount(), 2u);
    // The product's name and the index's symbol were never sent with the items; the server adds
    // them when it reads.
    EXPECT_EQ(stored.text(stored.fieldIndex("NMPRODUTO"), 0), "Café em grãos");
    EXPECT_EQ(stored.text(stored.fieldIndex("SGINDICE"), 0), "US$");
    EXPECT_EQ(getDadosAdi("0001", "0000000042").text(1, 0), "Exportação; \"isenta\"");
    EXPECT_EQ(text("SELECT NMFANTCLIE FROM CLIENTE WHERE CDCLIENTE = 'C3'"), "João");
}

TEST_P(DeltaTest, RowChangedOrRemovedMeanwhileRefusesTheWholeDelta) {
    struct Case {
        const char* name;
        const char* meanwhile;
        const char* message;
    };
    const Case cases[] = {
        {"changed", "UPDATE INVOICE SET DSLOCAEMBARQ = 'Porto de Santos' WHERE NRINVOICE = '0000000002'",
         "A Invoice 0001/0000000002 foi alterada por outro usuário"},
        {"removed", "DELETE FROM INVOICE WHERE NRINVOICE = '0000000002'",
         "A Invoice 0001/0000000002 foi excluída por outro usuário"},
    };
    for (const Case& c : cases) {
        // Brings the second invoice back to the same state for each case, whatever the case before
        // did to it.
        exec("DELETE FROM INVOICE WHERE NRINVOICE = '0000000002'");
        insertInvoice("0001", "0000000002", "C2", date(2026, 12, 18));
        // Read before the other user's change, so the original values in its delta are out of date
        // by the time it is sent.
        auto h = headers();
        exec(c.meanwhile);
        // The first row of the delta alone would apply; the second conflicts.
        ASSERT_TRUE(locate(*h, "NRINVOICE", "0000000001"));
        h->Edit();
        h->FieldByName("DSLOCAEMBARQ").SetAsString("Paranaguá");
        h->Post();
        ASSERT_TRUE(locate(*h, "NRINVOICE", "0000000002"));
        h->Edit();
        h->FieldByName("DSLOCAEMBARQ").SetAsString("Itajaí");
        h->Post();
        expectRefused(call("SetInvoice", h->Delta()), c.message);
        // The first row had no conflict of its own, so its old text shows that the whole delta was
        // undone.
        EXPECT_EQ(dsloca("0000000001"), "Porto de Santos – SP") << c.name << ": part of a refused delta was written";
    }
}

TEST_P(DeltaTest, ColumnAlreadyHoldingTheNewValueIsNoConflict) {
    auto a = headers();
    auto b = headers();
    // Both datasets are loaded before either is sent, so the second still carries the old original
    // value when the first has been stored. It is accepted because the row already holds what it
    // wants to write.
    for (auto* ds : {a.get(), b.get()}) {
        ASSERT_TRUE(locate(*ds, "NRINVOICE", "0000000001"));
        ds->Edit();
        ds->FieldByName("DSLOCAEMBARQ").SetAsString("Santos");
        ds->Post();
    }
    ASSERT_TRUE(call("SetInvoice", a->Delta()).ok());
    EXPECT_TRUE(call("SetInvoice", b->Delta()).ok());
    EXPECT_EQ(dsloca("0000000001"), "Santos");
}

TEST_P(DeltaTest, InsertOfAnExistingKeyIsRefusedAndNothingIsOverwritten) {
    auto h = headers();
    h->Append();
    fillValidHeader(*h, "0001", "0000000002", "C3");
    h->Post();
    expectRefused(call("SetInvoice", h->Delta()), "A Invoice 0001/0000000002 já existe");
    // The stored invoice still belongs to C2, so the refused insert for C3 didn't replace it.
    EXPECT_EQ(text("SELECT CDCLIENTE FROM INVOICE WHERE NRINVOICE = '0000000002'"), "C2");

    auto it = items("0000000001");
    it->Append();
    it->FieldByName("CDFILIAL").SetAsString("0001");
    it->FieldByName("NRINVOICE").SetAsString("0000000001");
    it->FieldByName("NRSEQITINVOI").SetAsString("2");
    it->Post();
    expectRefused(call("SetItens", it->Delta()), "O item 2 da Invoice 0001/0000000001 já existe");
}

// Many inserts go to the store together: each row keeps its own values, and a key that
// exists (stored, or earlier in the same delta) is named wherever it falls among them.
TEST_P(DeltaTest, ManyInsertedItemsKeepTheirOwnValuesAndAnExistingKeyAmongThemIsNamed) {
    // Builds a new dataset for each call, so rows from a refused delta aren't sent again with the
    // next.
    const auto send = [&](const std::vector<std::string>& seqs) {
        auto it = items("0000000001");
        for (const std::string& seq : seqs) {
            it->Append();
            it->FieldByName("CDFILIAL").SetAsString("0001");
            it->FieldByName("NRINVOICE").SetAsString("0000000001");
            it->FieldByName("NRSEQITINVOI").SetAsString(seq);
            // Product and price are both derived from the item number, so one query can check
            // every row against its own key.
            it->FieldByName("CDPRODUTO").SetAsString("P" + seq);
            it->FieldByName("VRUNITEINVOI").SetAsFloat(std::stod(seq));
            it->Post();
        }
        return call("SetItens", it->Delta());
    };
    std::vector<std::string> fresh;
    // Items 1 and 2 are stored already, so 3 to 72 are 70 free numbers.
    for (int seq = 3; seq <= 72; ++seq) fresh.push_back(std::to_string(seq));
    const struct {
        const char* name;
        std::size_t at;
        const char* seq;
    } cases[] = {{"stored key inside the first rows", 40, "2"},
                 {"stored key as the last row", 69, "1"},
                 {"key repeated in the delta", 66, "10"}};
    for (const auto& c : cases) {
        std::vector<std::string> seqs = fresh;
        // Puts the clashing key in place of a free one. In the last case index 66 held 69 and
        // becomes 10, which also stands at index 7 of the same delta.
        seqs[c.at] = c.seq;
        expectRefused(send(seqs), std::string("O item ") + c.seq + " da Invoice 0001/0000000001 já existe");
        // Just the two items from the start remain, so the rows ahead of the clash were undone as
        // well.
        EXPECT_EQ(count("SELECT 1 FROM ITEMINVOICE WHERE NRINVOICE = '0000000001'"), 2) << c.name;
    }
    ASSERT_TRUE(send(fresh).ok());
    // A row that received its neighbour's product or price would drop out of this count.
    EXPECT_EQ(count("SELECT 1 FROM ITEMINVOICE WHERE NRINVOICE = '0000000001' AND CDPRODUTO = 'P' || NRSEQITINVOI"
                    " AND VRUNITEINVOI = CAST(NRSEQITINVOI AS DOUBLE PRECISION)"),
              70);
}

TEST_P(DeltaTest, DeletingAnInvoiceRemovesItsItemsAndMessages) {
    auto h = headers();
    ASSERT_TRUE(locate(*h, "NRINVOICE", "0000000001"));
    // The delta names just the invoice; its items and messages have to go without deltas of their
    // own.
    h->Delete();
    ASSERT_TRUE(call("SetInvoice", h->Delta()).ok());
    EXPECT_EQ(count("SELECT 1 FROM INVOICE WHERE NRINVOICE = '0000000001'"), 0);
    EXPECT_EQ(count("SELECT 1 FROM ITEMINVOICE"), 0);
    EXPECT_EQ(count("SELECT 1 FROM DADOSADICINV"), 0);
    // The other invoice is untouched.
    EXPECT_EQ(count("SELECT 1 FROM INVOICE"), 1);
}

TEST_P(DeltaTest, InvoiceReleasedFromACancelledNoteKeepsExisting) {
    // The invoice row itself carries no note number here; only the cancelled note still points to
    // it. The refusal must therefore come from looking in NOTAFISCAL.
    exec(
        "INSERT INTO NOTAFISCAL (CDFILIAL, CDSERIE, NRNOTAFISCAL, CDFILIALINV, NRINVOICE, IDSITUACAONFE, DTLIBERACAONF)"
        " VALUES ('0001', '001', '0000000007', '0001', '0000000001', 'Cancelada', '2027-01-03T10:00:00Z')");
    auto h = headers();
    ASSERT_TRUE(locate(*h, "NRINVOICE", "0000000001"));
    h->Delete();
    expectRefused(call("SetInvoice", h->Delta()), "teve a Nota Fiscal 0000000007 (Cancelada) e não pode ser excluída");
    EXPECT_EQ(count("SELECT 1 FROM INVOICE WHERE NRINVOICE = '0000000001'"), 1);
    EXPECT_EQ(count("SELECT 1 FROM ITEMINVOICE"), 2);
}

TEST_P(DeltaTest, InvoiceWithAFiscalNoteCannotBeDeletedNorLoseItsNumber) {
    // The opposite of the test above: the number stands on the invoice and no NOTAFISCAL row is
    // added, so the invoice's own column must be enough to refuse the delete.
    exec("UPDATE INVOICE SET NRLANCTONF = '0000000007', IDGERNFINVOI = 'S' WHERE NRINVOICE = '0000000001'");
    auto h = headers();
    ASSERT_TRUE(locate(*h, "NRINVOICE", "0000000001"));
    h->Delete();
    expectRefused(call("SetInvoice", h->Delta()), "tem a Nota Fiscal 0000000007 e não pode ser excluída");
    EXPECT_EQ(count("SELECT 1 FROM ITEMINVOICE"), 2);

    // A new dataset, because h still has the refused delete in its delta.
    auto e = headers();
    ASSERT_TRUE(locate(*e, "NRINVOICE", "0000000001"));
    e->Edit();
    e->FieldByName("NRLANCTONF").SetAsString("");
    e->Post();
    expectRefused(call("SetInvoice", e->Delta()), "o número da nota não pode ser alterado");
    EXPECT_EQ(text("SELECT NRLANCTONF FROM INVOICE WHERE NRINVOICE = '0000000001'"), "0000000007");
}

TEST_P(DeltaTest, ItemChangesRecomputeTheInvoiceTotals) {
    auto it = items("0000000001");
    ASSERT_TRUE(locate(*it, "NRSEQITINVOI", "2"));
    // The delete and the edit travel in one delta, so the totals have to be taken after both: item
    // 1 alone remains, giving 200 and 220.
    it->Delete();
    ASSERT_TRUE(locate(*it, "NRSEQITINVOI", "1"));
    it->Edit();
    it->FieldByName("VRUNITEINVOI").SetAsFloat(200);
    it->FieldByName("VRITEM").SetAsFloat(220);
    it->Post();
    ASSERT_TRUE(call("SetItens", it->Delta()).ok());
    auto h = headers();
    ASSERT_TRUE(locate(*h, "NRINVOICE", "0000000001"));
    EXPECT_DOUBLE_EQ(h->FieldByName("VRSUBTOTAL").AsFloat(), 200);
    EXPECT_DOUBLE_EQ(h->FieldByName("VRTOTAL").AsFloat(), 220);
}

TEST_P(DeltaTest, ItemsOfAMissingInvoiceAreRefused) {
    auto it = dataset(getItens("0001", "0000000099"), invoice::itemFields());
    it->Append();
    it->FieldByName("CDFILIAL").SetAsString("0001");
    it->FieldByName("NRINVOICE").SetAsString("0000000099");
    it->FieldByName("NRSEQITINVOI").SetAsString("1");
    it->Post();
    expectRefused(call("SetItens", it->Delta()), "A Invoice 0001/0000000099 não existe");
    EXPECT_EQ(count("SELECT 1 FROM ITEMINVOICE WHERE NRINVOICE = '0000000099'"), 0);
}

TEST_P(DeltaTest, MalformedDeltasAreRefusedAndWriteNothing) {
    // A delta that would be accepted as it stands. Each broken one below is made from its bytes
    // with one thing wrong, so a refusal can only be about that.
    auto good = items("0000000001");
    good->Append();
    good->FieldByName("CDFILIAL").SetAsString("0001");
    good->FieldByName("NRINVOICE").SetAsString("0000000001");
    good->FieldByName("NRSEQITINVOI").SetAsString("3");
    good->Post();
    const std::string bytes = good->Delta();

    platform::Delta noKey = platform::Delta::decode(bytes);
    // The field list and the values of a row run in parallel, so the same position is taken from
    // both. That keeps the delta readable and leaves the missing key as its only fault.
    noKey.fields.erase(noKey.fields.begin() + 2);  // NRSEQITINVOI
    for (auto& row : noKey.rows) row.after.erase(row.after.begin() + 2);
    platform::Delta wrongType = platform::Delta::decode(bytes);
    // The type and the values change together, so the delta agrees with itself and is wrong only
    // against the column the server expects.
    wrongType.fields[6].type = platform::FieldType::Text;  // VRUNITEINVOI
    for (auto& row : wrongType.rows) row.after[6] = std::string("dez");
    platform::Delta notUtf8 = platform::Delta::decode(bytes);
    // The bytes FF and FE never occur in UTF-8.
    notUtf8.rows[0].after[2] = std::string("\xff\xfe");  // NRSEQITINVOI
    platform::Delta badName = platform::Delta::decode(bytes);  // a repeated name, not UTF-8
    badName.fields[5].name = badName.fields[6].name = "VR\xFFITEM";
    platform::Delta longNumber = platform::Delta::decode(bytes);
    longNumber.rows[0].after[1] = std::string("12345678901");  // past the 10 digits of NRINVOICE

    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {"garbage", "not a delta", "As alterações recebidas estão corrompidas"},
        {"truncated", bytes.substr(0, bytes.size() - 3), "As alterações recebidas estão corrompidas"},
        {"empty", "", "As alterações recebidas estão corrompidas"},
        {"key field missing", noKey.encode(), "não trazem o campo NRSEQITINVOI"},
        {"wrong field type", wrongType.encode(), "trazem o campo VRUNITEINVOI com um tipo errado"},
        {"number too long", longNumber.encode(), "não cabe em 10 dígitos"},
        {"text not UTF-8", notUtf8.encode(), "não é um texto válido"},
        {"field name not UTF-8", badName.encode(), "campo repetido VR\\xFFITEM"},  // shown escaped
    };
    for (const Case& c : cases) {
        expectRefused(call("SetItens", c.bytes), c.message);
        // Still the two items from the start, checked after each case so that a failure names the
        // one that wrote.
        EXPECT_EQ(count("SELECT 1 FROM ITEMINVOICE"), 2) << c.name;
    }
}

TEST_P(DeltaTest, KeysCannotChange) {
    auto it = items("0000000001");
    ASSERT_TRUE(locate(*it, "NRSEQITINVOI", "1"));
    it->Edit();
    // No item has number 7, so the refusal is about changing a key and not about a duplicate.
    it->FieldByName("NRSEQITINVOI").SetAsString("7");
    it->Post();
    expectRefused(call("SetItens", it->Delta()), "não pode ser alterada");
}

INSTANTIATE_ENGINES(DeltaTest);

}  // namespace
}  // namespace servertest
