// A fiscal note made through the connection on the server's demo data: the note number and
// index value come back, the invoice records them, and a second note is refused.
#include "host/net/net_connection.h"
#include "platform/data/client_dataset.h"
#include "tools/server_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

TEST(DemoServer, GeraNFMakesOneNoteAndTheListShowsIt) {
    // The process id in the folder name keeps two runs on one machine from sharing a database
    // file.
    const fs::path dir = fs::temp_directory_path() / ("net_demo." + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        // The block ends the server before the folder is deleted below. The connection is declared
        // after the server, so it is destroyed first, while its server is still there.
        tools::ServerProcess server(tools::executableDir() + "/invoice_server",
                                    {"--db", (dir / "demo.db").string(), "--demo", "--log-level", "error"});
        host::TNetConnection conn;
        conn.BeforeConnect = [&](host::TNetConnection& c) {
            c.setHost(server.host());
            c.setPort(server.port());
        };
        conn.setThrowException(false);
        conn.Open();
        host::InvoiceServer& srv = conn.AppServer();

        // A range this wide keeps the date filter from hiding demo invoices. The first argument
        // picks invoices without a note ("N") here and, once the note is made, those with one
        // ("S").
        const platform::Date from = platform::makeDate(2000, 1, 1), to = platform::makeDate(2100, 1, 1);
        platform::ClientDataSet headers, items, messages, index;
        headers.SetData(host::checkResult(srv.GetInvoice("N", "", "T", "", "T", from, to)));
        ASSERT_GT(headers.RecordCount(), 0);
        const std::string branch = headers.FieldByName("CDFILIAL").AsString();
        const std::string number = headers.FieldByName("NRINVOICE").AsString();
        items.SetData(host::checkResult(srv.GetItens(branch, number)));
        messages.SetData(host::checkResult(srv.GetDadosAdi(branch, number)));
        ASSERT_GT(items.RecordCount(), 0);
        index.SetData(host::checkResult(srv.GetMovIndice(headers.FieldByName("CDINDICE").AsString(),
                                                         headers.FieldByName("CDTPINDICE").AsString(),
                                                         headers.FieldByName("IDPERVALOR").AsString(),
                                                         headers.FieldByName("DTVENINVOICE").AsString())));
        ASSERT_EQ(index.RecordCount(), 1) << "demo index without a value on the due date";
        // GeraNF takes this value by reference, so it can't be const; `sent` keeps the original
        // for the comparison and for the second attempt.
        double vrIndice = index.FieldByName("VRINDICE").AsFloat();
        const double sent = vrIndice;

        const std::string note = srv.GeraNF(headers.Data(), items.Data(), messages.Data(), branch,
                                            platform::makeDate(2026, 12, 18), vrIndice);
        // MatchesRegex has to match the whole string, so a note of nine or eleven digits fails as
        // well.
        EXPECT_THAT(note, ::testing::MatchesRegex("[0-9]{10}"));
        EXPECT_DOUBLE_EQ(vrIndice, sent);

        try {
            double again = sent;
            srv.GeraNF(headers.Data(), items.Data(), messages.Data(), branch, platform::makeDate(2026, 12, 18), again);
            FAIL() << "second note for one invoice";
        } catch (const host::ServerUnavailable& e) {
            // Handlers are tried in order. The unavailable server comes first so that a lost
            // connection fails the test instead of being taken for the expected refusal.
            FAIL() << e.what();
        } catch (const platform::Error& e) {
            EXPECT_THAT(e.what(), HasSubstr(branch + "/" + number));
            EXPECT_THAT(e.what(), HasSubstr(note));
        }

        platform::ClientDataSet after;
        after.SetData(host::checkResult(srv.GetInvoice("S", "", "T", "", "T", from, to)));
        // The flag catches a list that lacks the invoice: without it the loop would compare
        // nothing and the test would pass.
        bool found = false;
        for (after.First(); !after.Eof(); after.Next())
            if (after.FieldByName("CDFILIAL").AsString() == branch &&
                after.FieldByName("NRINVOICE").AsString() == number) {
                found = true;
                EXPECT_EQ(after.FieldByName("NRLANCTONF").AsString(), note);
            }
        EXPECT_TRUE(found) << "invoice not listed with its note";
        conn.Close();
    }
    fs::remove_all(dir);
}

}  // namespace
