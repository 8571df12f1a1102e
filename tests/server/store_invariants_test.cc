// The store's invariants: the demo data holds them, and each kind of fault is found.
#include "db/demo/demo_data.h"
#include "platform/data/text_format.h"
#include "server/storage/schema.h"
#include "server/store_invariants.h"
#include "tests/server/scratch_store.h"

#include <gtest/gtest.h>

namespace {

// The parameter is the engine's name. Each test gets its own store with the schema and the demo
// data, loaded for a fixed date so that the rows do not depend on the day of the run.
class StoreInvariantsTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        SKIP_UNLESS_ENGINE(GetParam());
        store_ = std::make_unique<storetest::ScratchStore>(GetParam());
        db_ = store_->open();
        // The schema comes first, because the demo rows need its tables.
        server::migrateSchema(*db_);
        demo::loadDemoData(*db_, platform::makeDate(2026, 12, 18));
    }
    // The connection is dropped before the store it was opened from. The members' order keeps this
    // too, since db_ is declared last and so destroyed first.
    void TearDown() override { db_.reset(); }
    std::unique_ptr<storetest::ScratchStore> store_;
    std::unique_ptr<server::Database> db_;
};

// The first invoice with items and without a note, and the first note of branch 0001.
constexpr const char* kPlainInvoice =
    "(SELECT NRINVOICE FROM INVOICE I WHERE CDFILIAL = '0001' AND IDGERNFINVOI = 'N' AND EXISTS"
    " (SELECT 1 FROM ITEMINVOICE T WHERE T.CDFILIAL = I.CDFILIAL AND T.NRINVOICE = I.NRINVOICE)"
    " ORDER BY NRINVOICE LIMIT 1)";

TEST_P(StoreInvariantsTest, DemoDataHoldsThemAndEachFaultIsFound) {
    // The baseline must be zero. Otherwise a counter could already stand at 1 and the loop below
    // would pass without its fault being noticed.
    const server::StoreInvariants clean = server::checkStoreInvariants(*db_);
    EXPECT_EQ(clean.faults(), 0) << (clean.examples.empty() ? "" : clean.examples.front());

    // The counter is a pointer to an int member, so each row names the count that its statement
    // must raise and the loop reads it without a switch. Several rows may share one counter.
    struct Fault {
        const char* name;
        std::string sql;
        int server::StoreInvariants::*counter;
    };
    // A std::string, so that it can be joined to the literals below. The chosen invoice has items
    // and the mark 'N', so changing its total, its tax or its mark contradicts rows that are
    // there.
    const std::string plain = kPlainInvoice;
    // Each statement breaks one rule by a small step. The total moves by one cent and the unit
    // value by a tenth of a cent. The repeated number is written '1' beside '0000000001', so it is
    // equal as a number but not as text. Giving the lowest note the number 99999 leaves its old
    // place empty. If the last number is 57, the voided range added beyond the counter is 58 to
    // 59.
    const Fault faults[] = {
        {"item without invoice",
         "INSERT INTO ITEMINVOICE (CDFILIAL, NRINVOICE, NRSEQITINVOI, VRUNITEINVOI, VRITEM)"
         " VALUES ('0001', '9999999999', '1', 1, 1)",
         &server::StoreInvariants::orphanRows},
        {"total off its items",
         "UPDATE INVOICE SET VRTOTAL = VRTOTAL + 0.01 WHERE CDFILIAL = '0001' AND NRINVOICE = " + plain,
         &server::StoreInvariants::totalMismatches},
        {"value with tax off the invoice's tax",
         "UPDATE INVOICE SET VRPEACRINVOI = VRPEACRINVOI + 1 WHERE CDFILIAL = '0001' AND NRINVOICE = " + plain,
         &server::StoreInvariants::itemValueMismatches},
        {"unit value off the cent",
         "UPDATE ITEMINVOICE SET VRUNITEINVOI = VRUNITEINVOI + 0.001 WHERE CDFILIAL = '0001' AND NRINVOICE = " + plain,
         &server::StoreInvariants::itemValueMismatches},
        {"marked without a note", "UPDATE INVOICE SET IDGERNFINVOI = 'S' WHERE CDFILIAL = '0001' AND NRINVOICE = " + plain,
         &server::StoreInvariants::noteMarkMismatches},
        {"number without a note",
         "UPDATE INVOICE SET NRLANCTONF = '0000000001' WHERE CDFILIAL = '0001' AND NRINVOICE = " + plain,
         &server::StoreInvariants::noteMarkMismatches},
        {"counter ahead of the notes", "UPDATE NUMERONF SET NRULTIMANF = NRULTIMANF + 1",
         &server::StoreInvariants::noteCounterMismatches},
        {"number skipped",
         "UPDATE NOTAFISCAL SET NRNOTAFISCAL = '0000099999' WHERE CDFILIAL = '0001' AND NRNOTAFISCAL ="
         " (SELECT MIN(NRNOTAFISCAL) FROM NOTAFISCAL WHERE CDFILIAL = '0001')",
         &server::StoreInvariants::noteNumberGaps},
        {"one number twice",
         "INSERT INTO NOTAFISCAL (CDFILIAL, CDSERIE, NRNOTAFISCAL, CDFILIALINV, NRINVOICE)"
         " SELECT CDFILIAL, CDSERIE, '1', CDFILIALINV, 'X' FROM NOTAFISCAL WHERE NRNOTAFISCAL = '0000000001'",
         &server::StoreInvariants::noteNumberRepeats},
        {"a voided number holding a note",
         "INSERT INTO INUTILIZACAONF (CDFILIAL, CDSERIE, NRINICIAL, NRFINAL, DTHRPEDIDO, DSJUSTIFICATIVA,"
         " IDSITUACAOINUT, DSXMLINUT) SELECT CDFILIAL, CDSERIE, 1, 1, 'x', 'x', 'Inutilizada', 'x' FROM NOTAFISCAL"
         " WHERE CDFILIAL = '0001' AND NRNOTAFISCAL = '0000000001'",
         &server::StoreInvariants::noteNumberRepeats},
        {"voided numbers beyond the counter",
         "INSERT INTO INUTILIZACAONF (CDFILIAL, CDSERIE, NRINICIAL, NRFINAL, DTHRPEDIDO, DSJUSTIFICATIVA,"
         " IDSITUACAOINUT, DSXMLINUT) SELECT CDFILIAL, CDSERIE, NRULTIMANF + 1, NRULTIMANF + 2, 'x', 'x',"
         " 'Inutilizada', 'x' FROM NUMERONF WHERE CDFILIAL = '0001'",
         &server::StoreInvariants::noteCounterMismatches},
        {"text wider than its field",
         "UPDATE INVOICE SET DSLOCAEMBARQ = '" + std::string(101, 'x') +
             "' WHERE CDFILIAL = '0001' AND NRINVOICE = " + plain,
         &server::StoreInvariants::overwideTexts},
    };
    for (const Fault& f : faults) {
        // The check runs on the same connection, so it sees the change though it is not committed.
        // The transaction lives for one turn of the loop.
        server::Transaction tx(*db_);  // rolled back: each fault alone on the clean store
        db_->exec(f.sql);
        const server::StoreInvariants found = server::checkStoreInvariants(*db_);
        // At least one, not exactly one: the counter update has no WHERE and reaches every row of
        // NUMERONF. The other counters are not compared, since one statement may break more than
        // one rule.
        EXPECT_GE(found.*f.counter, 1) << f.name;
        // A count alone would not tell a reader which row is at fault, so an example must come
        // with it.
        EXPECT_FALSE(found.examples.empty()) << f.name;
    }
}

// The lambda makes the engine's name the end of the test's name, as in /sqlite. GoogleTest accepts
// only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Engines, StoreInvariantsTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
