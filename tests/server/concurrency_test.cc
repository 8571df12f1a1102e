// Several screens at once: one invoice per key, one note per invoice, distinct note
// numbers, one winner among conflicting changes.
#include "tests/server/server_fixture.h"

#include <latch>
#include <set>
#include <thread>

namespace servertest {
namespace {

// The tests here share one pattern: read and build every request first, one after another, so that
// all of them rest on the same stored state; then send them through together(); then check the
// outcome once all threads have ended.
class ConcurrencyTest : public ServerTest {
protected:
    // Runs `n` calls at the same moment, each on its own connection.
    template <class Call>
    void together(int n, Call call) {
        // The stubs are made before any thread starts, so the threads have nothing left to set up
        // and their calls fall as close together as possible.
        std::vector<std::unique_ptr<cot06000::RdmInvoice::Stub>> stubs;
        stubs.reserve(std::size_t(n));
        for (int i = 0; i < n; ++i) stubs.push_back(newStub());
        // Counts one arrival per thread; the last one to arrive releases them all. The count must
        // equal the number of threads started below, or they would wait forever.
        std::latch start(n);
        std::vector<std::thread> threads;
        threads.reserve(std::size_t(n));
        // Each thread takes i by value, because the loop goes on changing it, and the rest by
        // reference, which holds since all threads are joined before this method returns.
        for (int i = 0; i < n; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                call(*stubs[static_cast<std::size_t>(i)], i);
            });
        // After the joins the caller can read what the threads wrote without a lock, provided each
        // call wrote only to its own index.
        for (auto& t : threads) t.join();
    }
};

TEST_P(ConcurrencyTest, TwoScreensNumberingTheSameInvoiceEndWithOneStoredAndOneRefusal) {
    for (int round = 1; round <= 10; ++round) {
        // Both screens read the same highest number and post the same new one.
        const std::string number = std::string(10 - std::to_string(round).size(), '0') + std::to_string(round);
        // Both deltas are complete before either is sent, so neither screen can have seen the
        // other's invoice.
        std::string deltas[2];
        for (int screen = 0; screen < 2; ++screen) {
            auto h = dataset(getInvoice({}), invoice::headerFields());
            h->Append();
            // The two screens name different customers, so the deltas are two competing invoices
            // under one key and not one row sent twice.
            fillValidHeader(*h, "0001", number, screen ? "C2" : "C1");
            h->Post();
            deltas[screen] = h->Delta();
        }
        cot06000::Result results[2];
        together(2, [&](cot06000::RdmInvoice::Stub& stub, int i) {
            CallContext ctx;
            cot06000::DeltaRequest req;
            req.set_delta(deltas[i]);
            const grpc::Status st = stub.SetInvoice(&ctx, req, &results[i]);
            // An ASSERT in this lambda leaves only the lambda, not the test. The refusal of a
            // delta comes inside the Result, so the call status must be OK for the loser as well.
            ASSERT_TRUE(st.ok()) << st.error_code() << " " << st.error_message();
        });
        // Comparing the two flags catches both wrong outcomes: two stored and two refused.
        ASSERT_NE(results[0].ok(), results[1].ok())
            << "round " << round << ": " << results[0].message() << " | " << results[1].message();
        const cot06000::Result& refused = results[0].ok() ? results[1] : results[0];
        EXPECT_NE(refused.message().find("A Invoice 0001/" + number + " já existe"), std::string::npos)
            << refused.message();
        EXPECT_EQ(count("SELECT 1 FROM INVOICE WHERE NRINVOICE = '" + number + "'"), 1);
    }
}

TEST_P(ConcurrencyTest, TwoGeraNFOfOneInvoiceMakeExactlyOneNote) {
    constexpr int kRounds = 8;
    for (int round = 1; round <= kRounds; ++round) {
        // Rounds 1 to 8 give 0000000011 to 0000000018, ten digits each.
        const std::string number = "00000000" + std::to_string(10 + round);
        insertInvoice("0001", number, "C1", date(2026, 12, 18));
        insertItem("0001", number, "1", "P1", 10, 11);
        cot06000::GeraNFRequest req;
        req.set_header_data(getInvoice({}).encode());
        req.set_item_data(getItens("0001", number).encode());
        req.set_message_data(getDadosAdi("0001", number).encode());
        req.set_vr_indice(5.25);
        grpc::Status status[2];
        // Both threads send the same request object, which they only read. GeraNF reports its
        // refusal through the call status, unlike SetInvoice, so the statuses are kept and the
        // replies dropped.
        together(2, [&](cot06000::RdmInvoice::Stub& stub, int i) {
            CallContext ctx;
            cot06000::GeraNFReply reply;
            status[i] = stub.GeraNF(&ctx, req, &reply);
        });
        EXPECT_NE(status[0].ok(), status[1].ok()) << status[0].error_message() << " | " << status[1].error_message();
        const grpc::Status& refused = status[0].ok() ? status[1] : status[0];
        EXPECT_NE(refused.error_message().find("já tem"), std::string::npos) << refused.error_message();
    }
    // Counted over all rounds: a note left behind by a refused call would bring the total above 8.
    EXPECT_EQ(count("SELECT 1 FROM NOTAFISCAL"), kRounds);
    EXPECT_EQ(count("SELECT DISTINCT NRNOTAFISCAL FROM NOTAFISCAL"), kRounds);
}

TEST_P(ConcurrencyTest, NotesOfManyInvoicesAtOnceGetDistinctConsecutiveNumbers) {
    constexpr int kInvoices = 8;
    std::vector<cot06000::GeraNFRequest> requests(kInvoices);
    for (int i = 0; i < kInvoices; ++i) {
        // One digit is appended to nine, so this gives ten digits only while kInvoices is at most
        // 10.
        const std::string number = "000000010" + std::to_string(i);
        insertInvoice("0001", number, "C1", date(2026, 12, 18));
        insertItem("0001", number, "1", "P1", 10, 11);
        // The header packet has the fields but no rows, unlike the one in the test above, and the
        // note is still expected.
        requests[i].set_header_data(platform::Packet(invoice::headerFields()).encode());
        requests[i].set_item_data(getItens("0001", number).encode());
        requests[i].set_message_data(getDadosAdi("0001", number).encode());
    }
    std::vector<std::string> numbers(kInvoices);
    together(kInvoices, [&](cot06000::RdmInvoice::Stub& stub, int i) {
        CallContext ctx;
        cot06000::GeraNFReply reply;
        const grpc::Status st = stub.GeraNF(&ctx, requests[i], &reply);
        EXPECT_TRUE(st.ok()) << st.error_message();
        // The vector already has its full size, so each thread writes its own element and nothing
        // is reallocated under the others.
        numbers[i] = reply.nr_nota();
    });
    const std::set<std::string> distinct(numbers.begin(), numbers.end());
    // Eight different numbers with 0000000001 as the lowest and 0000000008 as the highest leave no
    // room for a gap. The set orders them as text, which matches their numeric order because all
    // are zero-padded to the same width.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kInvoices));
    EXPECT_EQ(*distinct.begin(), "0000000001");
    EXPECT_EQ(*distinct.rbegin(), "0000000008");
}

TEST_P(ConcurrencyTest, ConflictingChangesOfOneRowLeaveOneWinner) {
    insertInvoice("0001", "0000000001", "C1", date(2026, 12, 18));
    std::string deltas[4];
    for (int screen = 0; screen < 4; ++screen) {
        auto h = dataset(getInvoice({}), invoice::headerFields());
        h->Edit();
        // Each screen must write a different text: a column that already holds the new value is no
        // conflict, so equal texts could let more than one screen win.
        h->FieldByName("DSLOCAEMBARQ").SetAsString("Porto " + std::to_string(screen));
        h->Post();
        deltas[screen] = h->Delta();
    }
    cot06000::Result results[4];
    together(4, [&](cot06000::RdmInvoice::Stub& stub, int i) {
        CallContext ctx;
        cot06000::DeltaRequest req;
        req.set_delta(deltas[i]);
        const grpc::Status st = stub.SetInvoice(&ctx, req, &results[i]);
        ASSERT_TRUE(st.ok()) << st.error_code() << " " << st.error_message();
    });
    // Counts the accepted changes and remembers which screen made the last one; with exactly one
    // winner that index names the text that must be stored.
    int winners = 0, winner = -1;
    for (int i = 0; i < 4; ++i)
        if (results[i].ok()) ++winners, winner = i;
        else
            EXPECT_NE(results[i].message().find("foi alterada por outro usuário"), std::string::npos)
                << results[i].message();
    ASSERT_EQ(winners, 1);
    EXPECT_EQ(text("SELECT DSLOCAEMBARQ FROM INVOICE"), "Porto " + std::to_string(winner));
}

// Screens adding items to one invoice at once: every item stored, and the totals the
// server keeps on the invoice count all of them.
TEST_P(ConcurrencyTest, ItemsAddedAtOnceToOneInvoiceAllCountInItsTotals) {
    constexpr int kScreens = 6, kRounds = 5;
    for (int round = 1; round <= kRounds; ++round) {
        const std::string number = "000000020" + std::to_string(round);
        insertInvoice("0001", number, "C1", date(2026, 12, 18));
        std::string deltas[kScreens];
        for (int screen = 0; screen < kScreens; ++screen) {
            auto it = dataset(getItens("0001", number), invoice::itemFields());
            it->Append();
            it->FieldByName("CDFILIAL").SetAsString("0001");
            it->FieldByName("NRINVOICE").SetAsString(number);
            // Screens 0 to 5 use item numbers 1 to 6, so no two inserts share a key and none has a
            // reason to be refused.
            it->FieldByName("NRSEQITINVOI").SetAsString(std::to_string(screen + 1));
            it->FieldByName("CDPRODUTO").SetAsString("P1");
            it->FieldByName("VRUNITEINVOI").SetAsFloat(10);
            it->FieldByName("VRITEM").SetAsFloat(11);
            it->Post();
            deltas[screen] = it->Delta();
        }
        cot06000::Result results[kScreens];
        together(kScreens, [&](cot06000::RdmInvoice::Stub& stub, int i) {
            CallContext ctx;
            cot06000::DeltaRequest req;
            req.set_delta(deltas[i]);
            const grpc::Status st = stub.SetItens(&ctx, req, &results[i]);
            ASSERT_TRUE(st.ok()) << st.error_message();
        });
        for (const auto& r : results) EXPECT_TRUE(r.ok()) << r.message();
        EXPECT_EQ(count("SELECT 1 FROM ITEMINVOICE WHERE NRINVOICE = '" + number + "'"), kScreens);
        // Six items of 10 make 60, and six of 11 make 66 in VRTOTAL below. If one screen's total
        // overwrote another's, the sum would fall short, for example 50. The cast to an integer
        // gives the same text on both engines.
        EXPECT_EQ(text("SELECT CAST(VRSUBTOTAL AS INTEGER) FROM INVOICE WHERE NRINVOICE = '" + number + "'"),
                  std::to_string(10 * kScreens))
            << "round " << round;
        EXPECT_EQ(text("SELECT CAST(VRTOTAL AS INTEGER) FROM INVOICE WHERE NRINVOICE = '" + number + "'"),
                  std::to_string(11 * kScreens))
            << "round " << round;
    }
}

// One screen deletes an invoice while another adds an item to it: either the item is
// refused or the delete takes it along; no item outlives its invoice.
TEST_P(ConcurrencyTest, ItemAddedWhileItsInvoiceIsDeletedLeavesNoOrphan) {
    constexpr int kRounds = 10;
    for (int round = 1; round <= kRounds; ++round) {
        // Pads the round to two digits: round 9 gives 0000000309 and round 10 gives 0000000310.
        const std::string number = "00000003" + std::string(round < 10 ? "0" : "") + std::to_string(round);
        insertInvoice("0001", number, "C1", date(2026, 12, 18));
        insertItem("0001", number, "1", "P1", 10, 11);
        auto h = dataset(getInvoice({}), invoice::headerFields());
        bool found = false;
        // Stops with the cursor on the invoice of this round, since Delete below acts on the
        // current row and the list can still hold other invoices.
        for (h->First(); !h->Eof(); h->Next())
            if (h->FieldByName("NRINVOICE").AsString() == number) {
                found = true;
                break;
            }
        ASSERT_TRUE(found);
        h->Delete();
        auto it = dataset(getItens("0001", number), invoice::itemFields());
        it->Append();
        it->FieldByName("CDFILIAL").SetAsString("0001");
        it->FieldByName("NRINVOICE").SetAsString(number);
        // Item 1 is already stored, so the new one takes 2 and can't be refused as a duplicate.
        it->FieldByName("NRSEQITINVOI").SetAsString("2");
        it->FieldByName("CDPRODUTO").SetAsString("P1");
        it->Post();
        // The order matters: index 0 is the delete and goes to SetInvoice, index 1 is the new item
        // and goes to SetItens.
        const std::string deltas[2] = {h->Delta(), it->Delta()};
        cot06000::Result results[2];
        together(2, [&](cot06000::RdmInvoice::Stub& stub, int i) {
            CallContext ctx;
            cot06000::DeltaRequest req;
            req.set_delta(deltas[i]);
            const grpc::Status st =
                i == 0 ? stub.SetInvoice(&ctx, req, &results[i]) : stub.SetItens(&ctx, req, &results[i]);
            ASSERT_TRUE(st.ok()) << st.error_message();
        });
        // The delete must succeed in either order. The item's own result is not checked, because
        // being refused and being stored and then deleted are both allowed.
        EXPECT_TRUE(results[0].ok()) << results[0].message();
        EXPECT_EQ(count("SELECT 1 FROM ITEMINVOICE WHERE NRINVOICE = '" + number + "'"), 0) << "round " << round;
    }
}

INSTANTIATE_ENGINES(ConcurrencyTest);

}  // namespace
}  // namespace servertest
