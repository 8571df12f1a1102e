// The server's memory under the largest requests, on both engines: 16 clients sending the
// largest message allowed at once keep its peak under its memory budget (those that do not
// fit are told so in Portuguese), and the memory of a large call is given back afterwards.
#include "db/fields/invoice_fields.h"
#include "platform/data/delta.h"
#include "proto/listening_line.h"
#include "proto/pick_list.h"
#include "rdm_invoice.grpc.pb.h"
#include "tests/server/pg_test_support.h"
#include "tests/server/scratch_folder.h"
#include "tests/server/server_process.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <thread>

namespace servertest {
namespace {

constexpr int kClients = 16;
constexpr int kMaxMessageMb = 8;
constexpr int kBudgetMb = 256;
constexpr std::size_t kMaxMessageBytes = std::size_t{kMaxMessageMb} << 20;
// What the process holds besides the requests in flight: its code, gRPC's and the store's
// own buffers, the thread stacks touched. Measured at about 40 MB; kept with room.
constexpr std::uint64_t kFixedOverheadKb = std::uint64_t{64} << 10;
// How near its start the memory comes back after large requests.
constexpr std::uint64_t kGivenBackKb = std::uint64_t{16} << 10;

// Changes of item rows that are not stored: a delta just under `bytes` that the server
// decodes whole and then refuses, so the test measures memory, not the store's speed.
std::string deltaOfSize(std::size_t bytes) {
    platform::Delta delta;
    delta.fields = invoice::itemFields();
    platform::DeltaRow row;
    row.kind = platform::ChangeKind::Modify;
    row.before.assign(delta.fields.size(), platform::Value{});
    row.before[0] = std::string("0009");
    row.before[1] = std::string("9999999999");
    row.before[2] = std::string("1");
    row.after = row.before;
    row.after[6] = 2.0;
    platform::Delta one = delta;
    one.rows.push_back(row);
    platform::Delta two = one;
    two.rows.push_back(row);
    const std::size_t rowBytes = two.encode().size() - one.encode().size();
    delta.rows.assign(bytes / rowBytes, row);
    std::string encoded = delta.encode();
    while (encoded.size() > bytes) {
        delta.rows.resize(delta.rows.size() * 99 / 100);
        encoded = delta.encode();
    }
    return encoded;
}

// The largest client list that fits a message of `bytes`.
std::string clientListOfSize(std::size_t bytes) {
    std::vector<std::string> codes;
    for (std::size_t i = 0; codes.size() * 10 + 10 < bytes; ++i) codes.push_back(std::to_string(1000000 + i % 8999999));
    return rdm::encodePickList(codes);
}

std::unique_ptr<cot06000::RdmInvoice::Stub> stubFor(const std::string& target) {
    grpc::ChannelArguments args;
    args.SetMaxSendMessageSize(kMaxMessageMb * 1024 * 1024);
    args.SetMaxReceiveMessageSize(kMaxMessageMb * 1024 * 1024);
    return cot06000::RdmInvoice::NewStub(grpc::CreateCustomChannel(target, grpc::InsecureChannelCredentials(), args));
}

grpc::Status sendDelta(const std::string& target, const std::string& delta, std::chrono::milliseconds deadline,
                       cot06000::Result& res) {
    auto stub = stubFor(target);
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + deadline);
    cot06000::DeltaRequest req;
    req.set_delta(delta);
    return stub->SetItens(&ctx, req, &res);
}

struct Answers {
    std::atomic<int> refusedByData{0};  // decoded whole, then refused by a rule of the data
    std::atomic<int> busy{0};  // told the server is busy with large requests
    std::atomic<int> other{0};
    std::string otherText;  // one of the unexpected answers
    std::mutex mutex;
};

void countAnswer(Answers& a, const grpc::Status& st, const cot06000::Result& res) {
    const std::string text = st.ok() ? res.message() : st.error_message();
    if (text.find("ocupado com solicitações grandes") != std::string::npos) ++a.busy;
    else if (st.ok() && !res.ok() && !res.message().empty()) ++a.refusedByData;
    else {
        ++a.other;
        std::lock_guard lock(a.mutex);
        a.otherText = std::to_string(st.error_code()) + " " + text;
    }
}

class ServerMemory : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam() && pgtest::serverConninfo().empty()) GTEST_SKIP() << "INVOICE_TEST_PG não definido";
    }
    std::string database() {
        if (!GetParam()) return (dir_ / "s.db").string();
        schema_ = std::make_unique<pgtest::ScratchSchema>();
        return schema_->conninfo();
    }
    ServerProcess start(int budgetMb = kBudgetMb) {
        return ServerProcess({"--port", "0", "--db", database(), "--demo", "--max-message-mb",
                              std::to_string(kMaxMessageMb), "--memory-budget-mb", std::to_string(budgetMb),
                              "--log-level", "error"});
    }
    static std::string address(ServerProcess& p) {
        const auto a = rdm::parseListeningLine(p.firstLine());
        return a ? a->host + ":" + std::to_string(a->port) : std::string();
    }
    ScratchFolder dir_{"invoice_memory"};
    std::unique_ptr<pgtest::ScratchSchema> schema_;
};

// Under a sanitizer the server's memory is its runtime's (shadow, quarantine of freed blocks):
// no figure of it says anything about the server's own.
bool memoryIsMeasurable() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false;
#else
    return true;
#endif
}

// Waits, boundedly, for the process's memory to come down to `near` kB; what it came to.
std::uint64_t settledRss(const ServerProcess& p, std::uint64_t near) {
    std::uint64_t rss = p.statusKb("VmRSS:");
    for (int i = 0; i < 100 && rss >= near; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        rss = p.statusKb("VmRSS:");
    }
    return rss;
}

TEST_P(ServerMemory, SixteenLargestDeltasAtOnceStayUnderTheBudgetAndAreGivenBack) {
    if (!memoryIsMeasurable()) GTEST_SKIP() << "a sanitized server's memory is its runtime's";
    ServerProcess p = start();
    const std::string target = address(p);
    ASSERT_FALSE(target.empty()) << p.allStderr();
    // Room for the request's other fields within the message limit.
    const std::string delta = deltaOfSize(kMaxMessageBytes - 4096);
    const std::uint64_t before = p.statusKb("VmRSS:");

    Answers answers;
    std::vector<std::thread> clients;
    clients.reserve(kClients);
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&] {
            cot06000::Result res;
            countAnswer(answers, sendDelta(target, delta, std::chrono::seconds(120), res), res);
        });
    for (auto& t : clients) t.join();
    const std::uint64_t peak = p.statusKb("VmHWM:");
    const std::uint64_t after = settledRss(p, before + kGivenBackKb);
    std::cout << "[ figures ] start " << before / 1024 << " MB, peak " << peak / 1024 << " MB, after " << after / 1024
              << " MB, budget " << kBudgetMb << " MB; decoded " << answers.refusedByData << ", busy " << answers.busy
              << "\n";
    // Each one waits its turn: none is dropped, none refused while its caller still waits.
    EXPECT_EQ(answers.refusedByData, kClients) << answers.otherText;
    EXPECT_LT(peak, before + (std::uint64_t{kBudgetMb} << 10) + kFixedOverheadKb) << "peak over the budget";
    EXPECT_LT(after, before + kGivenBackKb) << "memory not given back";
}

TEST_P(ServerMemory, RequestsCutMidSendGiveTheirShareBack) {
    ServerProcess p = start();
    const std::string target = address(p);
    ASSERT_FALSE(target.empty()) << p.allStderr();
    const std::string delta = deltaOfSize(kMaxMessageBytes - 4096);
    std::vector<std::thread> clients;
    clients.reserve(kClients);
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&, i] {
            cot06000::Result res;
            sendDelta(target, delta, std::chrono::milliseconds(5 + 5 * i), res);
        });
    for (auto& t : clients) t.join();
    // Were any share kept by a call that is gone, this one would wait and be refused.
    Answers answers;
    for (int i = 0; i < 3; ++i) {
        cot06000::Result res;
        countAnswer(answers, sendDelta(target, delta, std::chrono::seconds(60), res), res);
    }
    EXPECT_EQ(answers.refusedByData, 3) << answers.otherText;
}

TEST_P(ServerMemory, TheLargestClientListIsGivenBack) {
    if (!memoryIsMeasurable()) GTEST_SKIP() << "a sanitized server's memory is its runtime's";
    ServerProcess p = start();
    const std::string target = address(p);
    ASSERT_FALSE(target.empty()) << p.allStderr();
    const std::uint64_t before = p.statusKb("VmRSS:");
    auto stub = stubFor(target);
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(120));
    cot06000::GetInvoiceRequest req;
    req.set_lista_clie(clientListOfSize(kMaxMessageBytes - 4096));
    cot06000::GetInvoiceReply reply;
    const grpc::Status st = stub->GetInvoice(&ctx, req, &reply);
    ASSERT_TRUE(st.ok() && reply.result().ok()) << st.error_message() << reply.result().message();
    const std::uint64_t peak = p.statusKb("VmHWM:");
    const std::uint64_t after = settledRss(p, before + kGivenBackKb);
    std::cout << "[ figures ] start " << before / 1024 << " MB, peak " << peak / 1024 << " MB, after " << after / 1024
              << " MB\n";
    EXPECT_GT(peak, before + 4 * kGivenBackKb) << "the list took no memory: the check below would not fail";
    EXPECT_LT(after, before + kGivenBackKb) << "memory of the list not given back";
}

TEST_P(ServerMemory, ARequestThatAloneWouldPassTheBudgetIsRefusedNamingIt) {
    ServerProcess p = start(/*budgetMb=*/64);
    const std::string target = address(p);
    ASSERT_FALSE(target.empty()) << p.allStderr();
    cot06000::Result res;
    const grpc::Status st = sendDelta(target, deltaOfSize(kMaxMessageBytes - 4096), std::chrono::seconds(60), res);
    EXPECT_EQ(st.error_code(), grpc::StatusCode::FAILED_PRECONDITION);
    EXPECT_NE(st.error_message().find("nada foi feito. Envie-a em partes menores."), std::string::npos)
        << st.error_message();
    EXPECT_NE(st.error_message().find("32 MB"), std::string::npos) << st.error_message();
}

INSTANTIATE_TEST_SUITE_P(Engines, ServerMemory, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PostgreSQL" : "SQLite"; });

}  // namespace
}  // namespace servertest
