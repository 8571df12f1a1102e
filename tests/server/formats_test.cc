// The host's code form, the multi-pick list format, stored dates and the settings.
#include "proto/pick_list.h"
#include "proto/code_form.h"
#include "server/settings.h"
#include "server/storage/database.h"
#include "server/storage/sql_date.h"
#include "platform/data/utf8.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

TEST(CodeForm, BringsDigitsToWidthAndLeavesOtherTextAsTyped) {
    struct Case {
        const char* text;
        int width;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"12", 4, "0012"},
        {" 12  ", 4, "0012"},
        {"0012", 4, "0012"},
        {"1234", 4, "1234"},
        {"", 4, ""},
        {"   ", 4, ""},
        {"A1", 4, "A1"},
        {" 1 2", 4, "1 2"},
        {"-12", 4, "-12"},
        {"123", 10, "0000000123"},
        {"9999999999", 10, "9999999999"},
        {"00000000012", 10, "0000000012"},  // extra zeros carry no value
        {"12345678901", 10, std::nullopt},  // refused, never cut
        {"12345", 4, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(rdm::codeForm(c.text, c.width), c.expected) << '"' << c.text << '"';
}

TEST(PickList, EveryCodeReadsBackExactly) {
    const std::vector<std::vector<std::string>> lists = {
        {},
        {""},
        {"0001", "0002"},
        {"a,b", "c:d", "1:x", ""},
        {"O'Brien", "\"; DROP TABLE INVOICE; --", "São Paulo"},
        {std::string("nul\0byte", 8)},
    };
    for (const auto& codes : lists) EXPECT_EQ(rdm::decodePickList(rdm::encodePickList(codes)), codes);
    EXPECT_EQ(rdm::encodePickList({"0001", "0002"}), "4:0001,4:0002");
}

TEST(PickList, MalformedTextIsRefused) {
    for (const char* text :
         {"0001", "4:001", "4:0001,", ",4:0001", "4:00014:0002", "04:0001", "x:1", ":", "4", "-1:a", "99999999999:a"})
        EXPECT_THROW(rdm::decodePickList(text), rdm::PickListError) << text;
}

TEST(SqlDate, RoundTripsAndRefusesInvalidText) {
    for (int days : {-719162, -1, 0, 1, 20805, 2932896}) {
        platform::Date back;
        ASSERT_TRUE(server::fromSqlDate(server::toSqlDate({days}), back)) << days;
        EXPECT_EQ(back.days, days);
    }
    EXPECT_EQ(server::toSqlDate({0}), "1970-01-01");
    EXPECT_EQ(server::toSqlDate({20805}), "2026-12-18");
    platform::Date d;
    EXPECT_TRUE(server::fromSqlDate("2024-02-29", d));
    for (const char* bad : {"2023-02-29", "2026-13-01", "2026-00-10", "2026-1-01", "18/12/2026", "", "0000-01-01"})
        EXPECT_FALSE(server::fromSqlDate(bad, d)) << bad;
}

TEST(StorageLocation, ConnectionStringsGoToPostgresAndPathsToSqlite) {
    for (const char* pg :
         {"postgresql://u@localhost/db", "postgres://h/db", "host=127.0.0.1 dbname=x", "dbname=invoices"})
        EXPECT_TRUE(server::isPostgresLocation(pg)) << pg;
    for (const char* path : {"/var/lib/invoice.db", "invoice.db", "./a=b.db", "C:/dados/invoice.db", ""})
        EXPECT_FALSE(server::isPostgresLocation(path)) << path;
}

TEST(Settings, CommandLineOverridesTheIniFile) {
    const auto ini = std::filesystem::temp_directory_path() / ("server_settings_" + std::to_string(::getpid()) + ".ini");
    std::ofstream(ini) << "; comment\n[server]\nport = 5000\ndatabase = /tmp/x.db\nlog_level = debug\n";
    const server::ServerSettings s =
        server::parseSettings({"--config", ini.string(), "--port", "0", "--max-message-mb=64", "--demo"});
    EXPECT_EQ(s.port, 0);
    EXPECT_EQ(s.database, "/tmp/x.db");
    EXPECT_EQ(s.logLevel, server::LogLevel::Debug);
    EXPECT_EQ(s.maxMessageMb, 64);
    EXPECT_TRUE(s.demo);
    EXPECT_EQ(s.address, "127.0.0.1");
    std::filesystem::remove(ini);
}

// A misspelled section or key is refused by name with the file and line, never skipped;
// bytes that are not UTF-8 are quoted escaped.
TEST(Settings, UnknownSectionsKeysAndMalformedLinesAreRefusedByName) {
    const auto ini = std::filesystem::temp_directory_path() / ("server_unknown_" + std::to_string(::getpid()) + ".ini");
    struct Case {
        const char* text;
        const char* named;  // the message names the file, this, and the line
    };
    const Case cases[] = {
        {"[Server]\nport = 5000\n", ":1: seção desconhecida [Server]"},
        {"[server]\nport = 5000\n[other]\nport = 1\n", ":3: seção desconhecida [other]"},
        {"[server]\nhostt = app\n", ":2: chave desconhecida hostt"},
        {"address = 127.0.0.1\ndatbase = /tmp/x.db\n", ":2: chave desconhecida datbase"},
        {"[server]\nport 5000\n", ":2: esperado chave = valor"},
        {"[server\nport = 5000\n", ":1: seção mal formada"},
        {"[server]\nport = 70000\n", ":2: valor inválido para port"},
        {"[server]\nporta\xE9\xFF = 1\n", ":2: chave desconhecida porta\\xE9\\xFF"},
    };
    for (const Case& c : cases) {
        std::ofstream(ini, std::ios::trunc) << c.text;
        try {
            server::parseSettings({"--config", ini.string()});
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const server::SettingsError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(ini.string() + c.named), std::string::npos) << what;
            EXPECT_TRUE(platform::isValidUtf8(what)) << what;
        }
    }
    std::filesystem::remove(ini);
}

TEST(Settings, WarnsOfAPasswordInAConfigFileOthersMayRead) {
    const auto ini = std::filesystem::temp_directory_path() / ("server_secret_" + std::to_string(::getpid()) + ".ini");
    struct Case {
        const char* database;
        std::filesystem::perms mode;
        bool warns;
    };
    using std::filesystem::perms;
    const Case cases[] = {
        {"host=db dbname=x password=segredo", perms::owner_read | perms::owner_write | perms::group_read, true},
        {"postgresql://ana:segredo@db/x", perms::owner_read | perms::others_read, true},
        {"host=db dbname=x password=segredo", perms::owner_read | perms::owner_write, false},
        {"postgresql://ana@db/x", perms::owner_read | perms::others_read, false},
        {"/dados/a:b@c.db", perms::owner_read | perms::others_read, false},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(ini);
        std::ofstream(ini) << "database = " << c.database << "\n";
        std::filesystem::permissions(ini, c.mode);
        const std::vector<std::string> args{"--config", ini.string()};
        const std::string warning = server::passwordExposureWarning(args, server::parseSettings(args));
        EXPECT_EQ(!warning.empty(), c.warns) << c.database;
        EXPECT_EQ(warning.find("segredo"), std::string::npos) << "the warning repeats the password";
    }
    std::filesystem::remove(ini);
}

TEST(Settings, RefusesBadValuesAndUnsafeListening) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"--port", "70000"},
                                                                                      {"--port", "12x"},
                                                                                      {"--log-level", "loud"},
                                                                                      {"--bogus", "1"},
                                                                                      {"--port"},
                                                                                      {"--config", "/nonexistent/x.ini"},
                                                                                      {"stray"}})
        EXPECT_THROW(server::parseSettings(args), server::SettingsError) << args[0];
    try {
        server::parseSettings({"--dbase=postgresql://invoice:s3cret@db.example/invoice"});
        ADD_FAILURE() << "an unknown option was accepted";
    } catch (const server::SettingsError& e) {
        EXPECT_EQ(std::string(e.what()), "opção desconhecida: --dbase (veja --help)") << "the value may hold a password";
    }

    server::ServerSettings s;
    for (const char* open : {"0.0.0.0", "127.example.com", "127.0.0.1.example.com", "::"}) {
        s.address = open;
        EXPECT_THROW(server::validateSettings(s), server::SettingsError) << open;
    }
    s.address = "0.0.0.0";
    s.tlsCert = "cert.pem";
    EXPECT_THROW(server::validateSettings(s), server::SettingsError) << "a certificate without its key";
    s.tlsKey = "key.pem";
    s.tlsClientCa = "ca.pem";
    EXPECT_NO_THROW(server::validateSettings(s));
    s = {};
    for (const char* loopback : {"127.0.0.1", "127.1.2.3", "localhost", "::1"}) {
        s.address = loopback;
        EXPECT_NO_THROW(server::validateSettings(s)) << loopback;
    }
}

// Contingency is on only with its justification (15 to 256 characters) and a start that
// has come; anything else refuses the server's start, saying what is wrong.
TEST(Settings, ContingencyNeedsItsJustificationAndAStartThatHasCome) {
    const std::string reason = "Autorizador de SP fora do ar desde as 8h";
    const std::string past = "2026-12-18T08:00:00-03:00";
    EXPECT_THROW(server::parseSettings({"--nfe-contingencia", "sim"}), server::SettingsError);
    const server::ServerSettings on = server::parseSettings(
        {"--nfe-contingencia", "SVC", "--nfe-contingencia-justificativa", reason, "--nfe-contingencia-inicio", past});
    EXPECT_TRUE(on.nfeContingency.on);
    EXPECT_NO_THROW(server::validateSettings(on));
    EXPECT_FALSE(server::parseSettings({"--nfe-contingencia", "nao"}).nfeContingency.on);

    const struct {
        std::string reason, start, says;
    } refused[] = {
        {"", past, "justificativa"},
        {"Fora do ar 14c", past, "justificativa"},
        {std::string(257, 'x'), past, "justificativa"},
        {reason, "", "não é uma data e hora"},
        {reason, "2026-12-18 08:00", "não é uma data e hora"},
        {reason, "2099-01-01T08:00:00-03:00", "está no futuro"},
    };
    for (const auto& c : refused) {
        server::ServerSettings s = on;
        s.nfeContingency.reason = c.reason;
        s.nfeContingency.start = c.start;
        try {
            server::validateSettings(s);
            ADD_FAILURE() << "accepted: " << c.reason << " / " << c.start;
        } catch (const server::SettingsError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    server::ServerSettings off = on;
    off.nfeContingency.on = false;
    off.nfeContingency.start = "";
    EXPECT_NO_THROW(server::validateSettings(off));
}

TEST(Settings, TheMemoryBudgetHoldsFourOfTheLargestMessage) {
    server::ServerSettings s = server::parseSettings({"--max-message-mb", "1024"});
    EXPECT_EQ(server::memoryBudgetMb(s), 4096) << "the default grows with the message limit";
    s = server::parseSettings({"--max-message-mb", "64", "--memory-budget-mb", "256"});
    EXPECT_EQ(server::memoryBudgetMb(s), 256);
    EXPECT_NO_THROW(server::validateSettings(s));
    s.memoryBudgetMb = 255;
    try {
        server::validateSettings(s);
        ADD_FAILURE() << "a budget below four messages was accepted";
    } catch (const server::SettingsError& e) {
        EXPECT_NE(std::string(e.what()).find("memory_budget_mb = 256"), std::string::npos) << e.what();
    }
    EXPECT_THROW(server::parseSettings({"--memory-budget-mb", "8"}), server::SettingsError);
}

}  // namespace
