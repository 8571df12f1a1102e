/*
 * Checks how host settings are read, merged and put to use. loadSettings reads the INI file named
 * by --config, then applies the command-line options over it, and throws platform::Error for what
 * it cannot accept. setCurrentSettings puts a result in force for the connections and Velmora
 * calls that follow. That value is shared by the whole process, so a test that sets it puts a
 * default HostSettings back before it ends.
 */
#include "host/settings.h"
#include "host/velmora.h"
#include "host/net/net_connection.h"
#include "tests/host/local_db_fixture.h"

#include "platform/data/client_dataset.h"
#include "platform/data/errors.h"

#include <QDate>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each call writes the same file name in dir and truncates it, so a second call replaces the first
// text. The file closes when f goes out of scope, so the text is on disk before the caller uses
// the path.
QString writeIni(const QTemporaryDir& dir, const char* text) {
    QString path = dir.filePath("invoice_host.ini");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    return path;
}

QStringList args(std::initializer_list<const char*> list) {
    // The program name comes first, as in argv, so the options start at index 1.
    QStringList out{"invoice_host"};
    for (const char* a : list) out << QString::fromUtf8(a);
    return out;
}

}  // namespace

TEST(HostSettings, IniFileThenCommandLineOverrides) {
    QTemporaryDir dir;
    const QString ini = writeIni(dir,
                                 "[server]\nhost=app.example\nport=7000\ndeadline_ms=9000\nmax_message_mb=64\n"
                                 "[local]\ndatabase=/srv/ref.db\n"
                                 "[processing]\nbranch=0001\n"
                                 "[processing_dates]\n0001=15/03/2024\n2=01/04/2024\n"
                                 "[masks]\nproduct=\"99.999;0\"\n");
    const host::HostSettings fromFile = host::loadSettings(args({"--config", ini.toUtf8().constData()}));
    EXPECT_EQ(fromFile.serverHost, "app.example");
    EXPECT_EQ(fromFile.serverPort, 7000);
    EXPECT_EQ(fromFile.callDeadlineMs, 9000);
    EXPECT_EQ(fromFile.maxMessageMb, 64);
    EXPECT_EQ(fromFile.localDatabase, "/srv/ref.db");
    EXPECT_EQ(fromFile.processingBranch, "0001");
    EXPECT_EQ(fromFile.productMask, "99.999;0");
    // The file's key is "2", but the map holds "0002": branch codes are padded with zeros to four
    // digits. Dates are read day first, so 01/04/2024 is 1 April.
    EXPECT_EQ(fromFile.processingDates.at("0002"), platform::makeDate(2024, 4, 1));
    EXPECT_FALSE(fromFile.embeddedServer());

    const host::HostSettings s = host::loadSettings(
        args({"--abrir", "COT06000", "--config", ini.toUtf8().constData(), "--server", "127.0.0.1:5123", "--local-db",
              "postgresql://u@db/ref", "--branch", "2", "--processing-date", "1=31/12/2024", "--product-mask", "",
              "--deadline-ms", "250", "--max-message-mb", "1024"}));
    EXPECT_EQ(s.serverHost, "127.0.0.1");
    EXPECT_EQ(s.serverPort, 5123);
    EXPECT_EQ(s.localDatabase, "postgresql://u@db/ref");
    EXPECT_TRUE(s.localIsPostgres());
    EXPECT_EQ(s.processingBranch, "0002");
    // Branch "1" pads to "0001", so the option replaces the file's 15/03/2024 under the same key
    // instead of adding a second entry.
    EXPECT_EQ(s.processingDates.at("0001"), platform::makeDate(2024, 12, 31));
    EXPECT_EQ(s.processingDates.at("0002"), platform::makeDate(2024, 4, 1));  // kept from the file
    // An empty value given on the command line still counts as given: it clears the file's mask.
    EXPECT_EQ(s.productMask, "");
    EXPECT_EQ(s.callDeadlineMs, 250);
    EXPECT_EQ(s.maxMessageMb, 1024);
}

// Servers behind TLS with a second address: the settings reach every new connection.
TEST(HostSettings, FailoverServersAndTheirCertificateAuthority) {
    QTemporaryDir dir;
    const QString ca = dir.filePath("ca.pem");
    {
        // The inner scope closes the file, so the certificate is on disk before loadSettings reads
        // it.
        QFile f(ca);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
    }
    // Written empty just to get the path; the real text needs the path in ca and replaces it
    // below.
    const QString ini = writeIni(dir, "");
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(
            ("[server]\nhost=app1.example\nport=47060\nfailover=app2.example:47060, app3.example:47061\nca=" + ca + "\n")
                .toUtf8());
    }
    host::HostSettings s = host::loadSettings(args({"--config", ini.toUtf8().constData()}));
    // The blank after the comma is trimmed and the file's order is kept.
    EXPECT_EQ(s.failoverServers, (std::vector<std::string>{"app2.example:47060", "app3.example:47061"}));
    EXPECT_NE(s.serverCaPem.find("BEGIN CERTIFICATE"), std::string::npos);

    // Unlike --server, --failover adds to the file's list: two addresses become three, with the
    // new one last.
    s = host::loadSettings(args({"--config", ini.toUtf8().constData(), "--failover", "[::1]:5000"}));
    ASSERT_EQ(s.failoverServers.size(), 3u);
    EXPECT_EQ(s.failoverServers.back(), "[::1]:5000");
    host::setCurrentSettings(s);
    // Built after setCurrentSettings, because the connection takes its addresses and certificates
    // from the settings in force.
    const host::TNetConnection conn;
    EXPECT_EQ(conn.failoverAddresses(), s.failoverServers);
    EXPECT_EQ(conn.tlsRootCertificates(), s.serverCaPem);
    host::setCurrentSettings(host::HostSettings{});
    EXPECT_TRUE(host::TNetConnection().tlsRootCertificates().empty());

    // This file does not exist, which is no error by itself, so the throw must come from the
    // option under test. The last case names a file that exists but holds no certificate.
    const QString none = dir.filePath("none.ini");
    for (auto bad : {args({"--failover", "semporta"}), args({"--server-ca", "/nao/existe.pem"}),
                     args({"--server-ca", ini.toUtf8().constData()})}) {
        bad << "--config" << none;
        EXPECT_THROW(host::loadSettings(bad), platform::Error) << bad.join(' ').toStdString();
    }
}

TEST(HostSettings, DefaultsAreTheEmbeddedSetup) {
    QTemporaryDir dir;
    // A missing settings file gives the defaults, and with no server named the host uses the
    // embedded one.
    const host::HostSettings s = host::loadSettings(args({"--config", dir.filePath("none.ini").toUtf8().constData()}));
    EXPECT_TRUE(s.embeddedServer());
    EXPECT_TRUE(s.localDatabase.empty());
    EXPECT_FALSE(s.productMask.empty());
    EXPECT_GT(s.callDeadlineMs, 0);
    EXPECT_EQ(s.maxMessageMb, cot06000::kDefaultMaxMessageMb);
}

TEST(HostSettings, MalformedValuesAreRefusedClearly) {
    QTemporaryDir dir;
    const QString none = dir.filePath("none.ini");
    // Ports 0 and 70000 are out of range, 31/02/2024 is no calendar date, 31/12/2024 lacks its
    // "branch=" part, and 12345 is longer than a four-digit branch code. For the message size, 0
    // and 4096 are refused, while 1024 is accepted above.
    for (auto bad : {args({"--server", "semporta"}), args({"--server", "h:0"}), args({"--server", "h:70000"}),
                     args({"--deadline-ms", "-5"}), args({"--processing-date", "0001=31/02/2024"}),
                     args({"--processing-date", "31/12/2024"}), args({"--desconhecida", "x"}), args({"--branch"}),
                     args({"--branch", "12345"}), args({"--max-message-mb", "0"}), args({"--max-message-mb", "4096"})}) {
        // Appended last, so the lone --branch is followed directly by --config, which must not
        // pass as a branch code.
        bad << "--config" << none;
        EXPECT_THROW(host::loadSettings(bad), platform::Error) << bad.join(' ').toStdString();
    }
    const QString ini = writeIni(dir, "[server]\nhost=h\n");
    EXPECT_THROW(host::loadSettingsFile(ini), platform::Error);  // a host without its port

    // An option that is not ours is named as unknown, even with no value after it, and the
    // message lists the accepted ones.
    for (const char* opt : {"--help", "--desconhecida"}) {
        try {
            host::loadSettings(args({opt, "--config", none.toUtf8().constData()}));
            // ADD_FAILURE records the failure and lets the loop go on to the next option; FAIL
            // would leave the test.
            ADD_FAILURE() << opt << " accepted";
        } catch (const platform::Error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(std::string("Opção desconhecida: ") + opt), std::string::npos) << what;
            EXPECT_NE(what.find("--server HOST:PORTA"), std::string::npos) << what;
        }
    }
}

// A settings file that names an unknown section or key, or cannot be parsed, stops the
// start with the file, line and name: it never falls back to the embedded server.
TEST(HostSettings, UnknownOrMalformedIniIsRefusedByName) {
    QTemporaryDir dir;
    struct Case {
        const char* text;
        const char* named;
    };
    // A text starting with ":" is the line, counted from 1, and the message after it. Section
    // names are case-sensitive, so [Server] is unknown. Bytes that are not valid UTF-8 must show
    // up escaped, as in \xE9\xFF, so the message stays readable.
    const Case cases[] = {
        {"[Server]\nhost=app\nport=7000\n", ":1: seção desconhecida [Server]"},
        {"[server]\nhostt=app\nport=7000\n", ":2: chave desconhecida hostt na seção [server]"},
        {"host=app\n", ":1: a chave host está fora de uma seção"},
        {"[server]\nhost app\n", ":2: esperado chave = valor"},
        {"[server\nhost=app\n", ":1: seção mal formada"},
        {"[server]\nhost=app\nport=7000\n[local]\ndata\xE9\xFF=x\n", ":5: chave desconhecida data\\xE9\\xFF"},
        {"[server]\nport=7\xFF\n", "Valor inválido para server/port: \"7\\xFF\""},
    };
    for (const Case& c : cases) {
        const QString ini = writeIni(dir, c.text);
        try {
            const host::HostSettings s = host::loadSettings(args({"--config", ini.toUtf8().constData()}));
            ADD_FAILURE() << "accepted (embedded server: " << s.embeddedServer() << "): " << c.text;
        } catch (const platform::Error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.named), std::string::npos) << what;
            // For errors tied to a line, the file's path must stand right before the colon, as in
            // invoice_host.ini:2:. The bad port value is reported by its key, server/port, so this
            // check skips it.
            if (std::string(c.named).starts_with(":")) {
                EXPECT_NE(what.find(ini.toStdString() + c.named), std::string::npos) << what;
            }
        }
    }
}

TEST(Velmora, AnswersFromTheSettingsInForce) {
    host::HostSettings s;
    s.serverHost = "srv";
    s.serverPort = 6001;
    s.processingBranch = "0001";
    // Filled in directly, without loadSettings, so the key is already written in its four-digit
    // form.
    s.processingDates["0001"] = platform::makeDate(2024, 3, 15);
    s.productMask = "99.999.99999;0";
    s.callDeadlineMs = 1234;
    s.maxMessageMb = 48;
    host::setCurrentSettings(s);
    EXPECT_EQ(host::TNetConnection().deadlineMs(), 1234);
    EXPECT_EQ(host::TNetConnection().maxMessageMb(), 48);
    EXPECT_EQ(host::Velmora::WebURL(), "srv");
    EXPECT_EQ(host::Velmora::WebPort(), 6001);
    EXPECT_EQ(host::Velmora::FiliProc(), "0001");
    EXPECT_EQ(host::Velmora::DataProc("0001"), platform::makeDate(2024, 3, 15));
    // Branch 0002 has no date in these settings, so DataProc falls back to the current day.
    const QDate today = QDate::currentDate();
    EXPECT_EQ(host::Velmora::DataProc("0002"), platform::makeDate(today.year(), today.month(), today.day()));
    EXPECT_EQ(host::Velmora::DBPict(0), "99.999.99999;0");
    // An index with no mask behind it throws instead of answering with an empty mask.
    EXPECT_THROW(host::Velmora::DBPict(7), platform::Error);
    EXPECT_NO_THROW(host::Velmora::AtualizaLocalCache({"INVOICE"}));
    // A name that is more than a plain table name is refused as a whole, even though it begins
    // with the valid INVOICE.
    EXPECT_THROW(host::Velmora::AtualizaLocalCache({"INVOICE; DROP TABLE X"}), platform::Error);
    host::setCurrentSettings({});
}

TEST(HostSettings, TheLocalDatabaseIsTheServersStoreOnlyWhenItIsTheSameFile) {
    QTemporaryDir dir;
    for (const char* name : {"store.db", "other.db"}) {
        // Opening for writing creates the empty files. They must exist, because two equal paths to
        // an absent file do not count as the same store.
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const std::string store = dir.filePath("store.db").toStdString();
    struct Case {
        std::string local, serverStore;
        bool same;
    };
    // "/./store.db" spells the same file another way, so comparing the texts would not be enough.
    // Two equal connection strings still give false, since they name no file.
    const Case cases[] = {
        {store, store, true},
        {dir.path().toStdString() + "/./store.db", store, true},
        {dir.filePath("other.db").toStdString(), store, false},
        {store, "", false},  // remote server: its store is unknown
        {dir.filePath("absent.db").toStdString(), dir.filePath("absent.db").toStdString(), false},
        {"host=127.0.0.1 dbname=ref", "host=127.0.0.1 dbname=ref", false},
    };
    for (const Case& c : cases) {
        host::HostSettings s;
        s.localDatabase = c.local;
        s.serverStore = c.serverStore;
        EXPECT_EQ(s.localIsServerStore(), c.same) << c.local << " / " << c.serverStore;
    }
}
