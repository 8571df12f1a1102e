// An application server running in-process on a scratch store (an SQLite file, or a
// PostgreSQL schema of its own when INVOICE_TEST_PG is set), a gRPC stub over a real
// channel to it, and a small set of reference rows.
#pragma once

#include "db/fields/invoice_fields.h"
#include "platform/data/client_dataset.h"
#include "platform/data/packet.h"
#include "rdm_invoice.grpc.pb.h"
#include "server/access/roles.h"
#include "server/nfe/certificate_setting.h"
#include "server/server_runner.h"
#include "server/storage/database.h"
#include "server/storage/sql_date.h"
#include "tests/server/scratch_store.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace servertest {

inline platform::Date date(int y, int m, int d) { return platform::makeDate(y, m, d); }

// Moves to the first row whose `field` reads `value`; false when there is none.
inline bool locate(platform::ClientDataSet& ds, const std::string& field, const std::string& value) {
    for (ds.First(); !ds.Eof(); ds.Next())
        if (ds.FieldByName(field).AsString() == value) return true;
    return false;
}

// Call metadata: the session token, or whatever a test makes a client send.
using Metadata = std::vector<std::pair<std::string, std::string>>;

// A call context that waits for the connection (a loaded machine may be slow to accept it)
// under a deadline, so that no test can hang; it carries `metadata`.
struct CallContext : grpc::ClientContext {
    explicit CallContext(const Metadata& metadata = {}) {
        set_wait_for_ready(true);
        set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
        for (const auto& [key, value] : metadata) AddMetadata(key, value);
    }
};

// Reference data: company 01 (with what an NF-e needs) with series "1"; branch 0001 in that series, branch 0002 in a
// series not registered for the company; clients, two indexes (a rate, a percentage) with
// values on 2026-12-18, products and an NF message.
void seedReference(server::Database& db);

// The test certificate (nfe_test_support.h) and its password written into `folder`.
server::nfe::CertificateSetting writeTestCertificate(const std::filesystem::path& folder);

class ServerTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override;
    void TearDown() override;
    // The server's settings before it starts (a test may change them).
    virtual void adjustSettings(server::ServerSettings&) {}

    // Direct rows, bypassing the server (arrange only).
    void insertInvoice(const std::string& branch, const std::string& number, const std::string& client,
                       platform::Date due, const std::string& note = "");
    void insertItem(const std::string& branch, const std::string& number, const std::string& seq,
                    const std::string& product, double unit, double withTax);
    void insertMessage(const std::string& branch, const std::string& number, const std::string& seq,
                       const std::string& text);
    // Invoice 0001/0000000001 of client C1 with items 1 (P1, 100, 110) and 2 (P2, 50, 55)
    // and NF message 1 "Frete por conta do cliente".
    void insertInvoiceWithTwoItems();
    void exec(const std::string& sql) { db_->exec(sql); }
    // Number of rows the query (without parameters) returns.
    int count(const std::string& sql);
    std::string text(const std::string& sql);  // first column of the first row

    // Fills the current (new) header row with what the screen's checks require: client,
    // settlement 01, index 0001, issued 2026-12-01, due 2026-12-18, tax 10 %.
    static void fillValidHeader(platform::ClientDataSet& h, const std::string& branch, const std::string& number,
                                const std::string& client);

    // Calls. A failed result fails the test unless `expectOk` is false.
    cot06000::Result call(const std::string& method, const std::string& deltaBytes);
    platform::Packet getInvoice(const cot06000::GetInvoiceRequest& req);
    platform::Packet getItens(const std::string& branch, const std::string& number);
    platform::Packet getDadosAdi(const std::string& branch, const std::string& number);
    std::string getMax(const std::string& branch);
    cot06000::Result getMovIndice(const std::string& index, const std::string& dueText);
    grpc::Status geraNF(const std::string& branch, const std::string& number, cot06000::GeraNFReply& reply,
                        const std::string& filiProc = "1");

    // A client dataset loaded from a packet, as the screen holds it.
    static std::unique_ptr<platform::ClientDataSet> dataset(const platform::Packet& p, platform::FieldDefs defs);

    std::unique_ptr<cot06000::RdmInvoice::Stub> newStub() const;

    // A user of the store with `roles` and `password` (hashed at the least cost: tests make
    // many), who need not change it.
    void addUser(const std::string& name, server::RoleSet roles, const std::string& password = "senha-de-teste");
    // Logs `name` in (added first when missing) and sends its session with every later call.
    void loginAs(const std::string& name, server::RoleSet roles = server::kEveryRole);
    cot06000::SessaoReply login(const std::string& name, const std::string& password);

    // Metadata sent with every call of the helpers above (the session).
    Metadata metadata_;

    std::unique_ptr<storetest::ScratchStore> store_;
    std::filesystem::path certificateFolder_;  // company 01's signing certificate
    std::string location_;
    std::unique_ptr<server::ServerInstance> server_;
    std::unique_ptr<server::Database> db_;
    std::unique_ptr<cot06000::RdmInvoice::Stub> stub_;
};

// Both engines; the PostgreSQL cases skip without INVOICE_TEST_PG.
#define INSTANTIATE_ENGINES(suite)                                                      \
    INSTANTIATE_TEST_SUITE_P(Engines, suite, ::testing::Values("sqlite", "postgresql"), \
                             [](const auto& info) { return info.param; })

}  // namespace servertest
