// A local database apart from the server's store follows what the screen confirms: an
// invoice inserted, changed and deleted is what the next lookup and the report's queries
// read there. A local database that is the server's store is left alone.
#include "db/demo/demo_data.h"
#include "host/adoib_query.h"
#include "host/dtm_db_geral.h"
#include "host/local_copy.h"
#include "host/report_local_data.h"
#include "host/settings.h"
#include "platform/data/today.h"
#include "platform/report/report_file.h"
#include "platform/widgets/controls.h"
#include "server/server_runner.h"
#include "server/storage/database.h"
#include "server/storage/schema.h"
#include "tests/module/demo_env.h"
#include "tests/module/invoice_typing.h"
#include "tests/module/screen_fixture.h"
#include "tests/server/pg_test_support.h"

#include <QSqlDatabase>
#include <QTemporaryDir>

namespace {

// Two choices in one: the engine, and whether the local database is the server's own store. The
// copy has to write in the two cases apart and stay out of the other two.
enum class Local { SqliteFile, SqliteServerStore, PostgresApart, PostgresServerStore };

// The name also becomes the test's suffix, so it must be unique and made of letters, digits or
// underscores.
struct Mode {
    const char* name;
    Local local;
};

// Test listings name the case, not its bytes.
void PrintTo(const Mode& m, std::ostream* os) { *os << m.name; }

// Strips spaces at both ends, so values compare equal whether or not an engine pads them. Other
// white space stays.
std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    return s;
}

// Qt takes a plain function as message handler, which cannot capture the fixture, hence the global
// list. Messages below or above warning level are dropped while it is installed.
std::vector<std::string> g_warnings;
void keepWarning(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg) g_warnings.push_back(text.toStdString());
}

// The server on the PostgreSQL demo store, for the local database that is that store.
server::ServerInstance& postgresServer() {
    // Started on the first call and kept until the process ends, so cases that do not need it
    // never start it. Port 0 lets the system pick a free one, which SetUp then reads with port().
    static std::unique_ptr<server::ServerInstance> instance = [] {
        server::ServerSettings s;
        s.database = cottest::demoPostgres();
        s.port = 0;
        s.logLevel = server::LogLevel::Error;
        auto i = std::make_unique<server::ServerInstance>(s);
        i->start();
        return i;
    }();
    return *instance;
}

class LocalCopy : public cottest::ScreenFixture, public testing::WithParamInterface<Mode> {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        const Local local = GetParam().local;
        const bool postgres = local == Local::PostgresApart || local == Local::PostgresServerStore;
        // Leaves SetUp before the settings are changed or the message handler is installed.
        // TearDown still runs after a skip, so it has to cope with that state.
        if (postgres && pgtest::serverConninfo().empty())
            GTEST_SKIP() << "INVOICE_TEST_PG não definido (use scripts/with-postgres)";
        host::HostSettings s = host::currentSettings();
        if (local == Local::SqliteFile) {
            ASSERT_TRUE(dir_.isValid());
            s.localDatabase = dir_.filePath("local.sqlite").toStdString();
            fillWithDemoData(*server::openDatabase(s.localDatabase));
        } else if (local == Local::SqliteServerStore) {
            s.localDatabase = cottest::demoDatabase();  // the server's file, its store unconfigured
        } else if (local == Local::PostgresApart) {
            // The fixture owns the schema, so it outlives TearDown, where the connection using it
            // is closed.
            schema_ = std::make_unique<pgtest::ScratchSchema>();
            s.localDatabase = schema_->conninfo();
            fillWithDemoData(*server::openPostgresDatabase(s.localDatabase));
        } else {
            s.localDatabase = cottest::demoPostgres();
            // The screen has to talk to the server that works on this same PostgreSQL store,
            // otherwise the two databases would be apart after all.
            s.serverPort = postgresServer().port();
        }
        s.serverStore.clear();  // as with a remote server: the store is told by its identity
        // Settings first, then the local connection, then the screen, so that nothing opened here
        // starts from the previous values.
        host::setCurrentSettings(s);
        host::dtmDBGeral().Open(s.localDatabase);
        f = openScreen();
        ASSERT_NE(f, nullptr);
        ASSERT_GT(f->cdsItens.RecordCount(), 0) << "the first invoice has items";
        // The list outlives the fixture, so warnings of an earlier case must go before the handler
        // starts adding new ones.
        g_warnings.clear();
        previousHandler_ = qInstallMessageHandler(keepWarning);
    }

    void TearDown() override {
        // Null when SetUp stopped before installing the handler; passing null to Qt would reset it
        // to the default one.
        if (previousHandler_) qInstallMessageHandler(previousHandler_);
        ScreenFixture::TearDown();
        // Closed after the screen is torn down, then replaced by the shared test environment's
        // local database for the cases that follow.
        host::dtmDBGeral().Close();
        cottest::openLocalDatabase();
    }

    static void fillWithDemoData(server::Database& db) {
        server::migrateSchema(db);
        demo::loadDemoData(db, platform::today());
    }

    std::string header(const char* name) { return f->cdsInvoice.FieldByName(name).AsString(); }
    void confirm() { f->sbtConfirmar->Click(); }

    // A column of the invoice's header as a lookup on the local database reads it.
    std::string localHeader(const std::string& column) {
        // A new query on each call, so it reads what is stored now. branch_ and number_ must be
        // set first, and the column goes straight into the SQL, so it must be a column of INVOICE.
        // A missing row gives "<sem linha>", which differs from a row with an empty value.
        host::TADOIBQuery lookup("qryLocal");
        lookup.setSQL({"SELECT " + column + " FROM INVOICE", "WHERE CDFILIAL = :CDFILIAL AND NRINVOICE = :NRINVOICE"});
        lookup.ParamByName("CDFILIAL").SetAsString(branch_);
        lookup.ParamByName("NRINVOICE").SetAsString(number_);
        lookup.Open();
        return lookup.IsEmpty() ? std::string("<sem linha>") : trimmed(lookup.FieldByName(column).AsString());
    }
    std::string localPlace() { return localHeader("DSLOCAEMBARQ"); }

    // A query of report FAS060 on the local database for the invoice under test.
    platform::report::Table reportQuery(const char* name) {
        // The definition is read from its file once and shared by the later calls; the SQL that
        // runs is the report's own.
        static const platform::report::ReportDefinition report = platform::report::loadReportFile(FAS060_FILE);
        const platform::report::Query* q = report.findQuery(name);
        if (!q) throw std::runtime_error(std::string("FAS060 has no query ") + name);
        return host::LocalReportData().run(q->sql, {{"P_CDFILIAL", branch_}, {"P_NRINVOICE", number_}});
    }
    // Keeps the order of the query's rows, so the comparisons check the order as well as the
    // values.
    std::vector<std::string> reportColumn(const char* query, const char* column) {
        const platform::report::Table t = reportQuery(query);
        std::vector<std::string> out;
        for (const auto& row : t.rows) out.push_back(trimmed(row[std::size_t(t.columnIndex(column))].asText()));
        return out;
    }

    // Qt's connection names are registered for the whole process, so one left behind by an earlier
    // case would fail the next case that expects none.
    bool copyWriterOpened() const {
        return QSqlDatabase::contains(QLatin1String(host::TdtmDBGeral::kCopyConnectionName));
    }

    TfrmInvoice* f = nullptr;
    std::string branch_, number_;
    QTemporaryDir dir_;
    std::unique_ptr<pgtest::ScratchSchema> schema_;
    QtMessageHandler previousHandler_ = nullptr;
};

TEST_P(LocalCopy, AConfirmedInsertChangeAndDeleteIsWhatTheLocalLookupAndTheReportRead) {
    cottest::enterNewInvoiceLikeCurrent(*f, 2);
    // The new invoice's key is kept here because the local lookup and the report queries are bound
    // to it, also after the invoice is deleted.
    branch_ = header("CDFILIAL");
    number_ = header("NRINVOICE");
    f->cdsInvoice.Edit();
    f->cdsInvoice.FieldByName("DSLOCAEMBARQ").SetAsString("Porto de Santos");
    f->cdsInvoice.Post();
    // Nothing is copied before Confirm, so the row found afterwards can come only from it.
    ASSERT_EQ(localPlace(), "<sem linha>");
    confirm();
    ASSERT_FALSE(f->Editando());
    EXPECT_EQ(localPlace(), "Porto de Santos");
    EXPECT_EQ(reportColumn("itens", "NRSEQITINVOI"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(reportColumn("itens", "VRUNITEINVOI"), (std::vector<std::string>{"100", "101"}));
    EXPECT_EQ(reportColumn("mensagens", "DSDADOADIINV"), std::vector<std::string>{"Mensagem de teste"});
    // The two items cost 100 and 101, together 201.
    EXPECT_EQ(localHeader("VRSUBTOTAL"), "201");

    // Changed header, one item changed and one deleted, the message deleted.
    f->cdsInvoice.Edit();
    f->cdsInvoice.FieldByName("DSLOCAEMBARQ").SetAsString("Porto de Paranaguá");
    f->cdsInvoice.Post();
    // Deletes item 1 and then changes the one left, item 2. It keeps its number, so the report
    // below must show "2" and not a renumbered "1".
    f->cdsItens.First();
    f->cdsItens.Delete();
    f->cdsItens.First();
    f->cdsItens.Edit();
    f->cdsItens.FieldByName("VRUNITEINVOI").SetAsFloat(250);
    f->cdsItens.FieldByName("VRITEM").SetAsFloat(250);
    f->cdsItens.Post();
    f->cdsDadosAdi.First();
    f->cdsDadosAdi.Delete();
    confirm();
    ASSERT_FALSE(f->Editando());
    EXPECT_EQ(localPlace(), "Porto de Paranaguá");
    EXPECT_EQ(reportColumn("itens", "NRSEQITINVOI"), std::vector<std::string>{"2"});
    EXPECT_EQ(reportColumn("itens", "VRUNITEINVOI"), std::vector<std::string>{"250"});
    EXPECT_TRUE(reportQuery("mensagens").rows.empty());
    EXPECT_EQ(localHeader("VRSUBTOTAL"), "250") << "the server's totals follow the items";

    // Deleted: the header goes, and its items with it, as on the server.
    dialogs_.expectConfirmation(true, "Confirma exclusão?");
    // The deletion takes effect once the question is answered; no Confirm follows it.
    f->sbtExcluir->Click();
    EXPECT_EQ(localPlace(), "<sem linha>");
    EXPECT_TRUE(reportQuery("itens").rows.empty());
    EXPECT_EQ(reportQuery("invoice").rows.size(), 0u);

    // Nothing may be left waiting, in the cases where no copy is made as well.
    for (const char* table : {"INVOICE", "ITEMINVOICE", "DADOSADICINV"})
        EXPECT_EQ(host::LocalCopy::pendingInvoices(table), 0u) << table;
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(g_warnings.empty()) << g_warnings.front();
    // Only a local database apart from the server's store is written to.
    const bool apart = GetParam().local == Local::SqliteFile || GetParam().local == Local::PostgresApart;
    EXPECT_EQ(copyWriterOpened(), apart);
}

// A copy that fails keeps nothing half written and loses nothing on the server: the user is
// told once that the local data may be stale, and the next refresh copies what waited.
TEST_P(LocalCopy, AFailedCopyWarnsOnceAndTheNextRefreshCatchesUp) {
    if (GetParam().local != Local::SqliteFile) GTEST_SKIP() << "one local engine shows it";
    {
        // The table is renamed over a separate connection, closed at the end of the block before
        // the screen writes. Only the messages then fail to copy, as INVOICE and ITEMINVOICE are
        // still in place.
        auto db = server::openDatabase(host::currentSettings().localDatabase);
        db->exec("ALTER TABLE DADOSADICINV RENAME TO DADOSADICINV_FORA");
    }
    cottest::enterNewInvoiceLikeCurrent(*f, 1);
    branch_ = header("CDFILIAL");
    number_ = header("NRINVOICE");
    // One warning is queued, and it must be there before Confirm because the copy runs within that
    // click.
    dialogs_.expectMessage(platform::MsgKind::Warning, platform::mrOk,
                           "A cópia local da tabela DADOSADICINV não pôde ser atualizada");
    confirm();
    EXPECT_FALSE(f->Editando()) << "the Confirm stands: the server stored everything";
    EXPECT_EQ(items(branch_, number_).rowCount(), 1u);
    EXPECT_EQ(messages(branch_, number_).rowCount(), 1u);
    EXPECT_NE(localPlace(), "<sem linha>") << "the header and items were copied before";
    // The invoice stays on the waiting list of the table that failed, which is what the later
    // refresh works from.
    EXPECT_EQ(host::LocalCopy::pendingInvoices("DADOSADICINV"), 1u);
    ASSERT_FALSE(g_warnings.empty());
    EXPECT_NE(g_warnings.back().find("DADOSADICINV"), std::string::npos) << g_warnings.back();

    {
        auto db = server::openDatabase(host::currentSettings().localDatabase);
        db->exec("ALTER TABLE DADOSADICINV_FORA RENAME TO DADOSADICINV");
    }
    // Called directly, with no further change on the screen, so the message that appears can come
    // only from the waiting invoice.
    EXPECT_TRUE(host::LocalCopy::refresh("DADOSADICINV"));
    EXPECT_EQ(reportColumn("mensagens", "DSDADOADIINV"), std::vector<std::string>{"Mensagem de teste"});
    EXPECT_EQ(host::LocalCopy::pendingInvoices("DADOSADICINV"), 0u);
}

// The PostgreSQL cases are listed even without a test server and then skip themselves in SetUp.
INSTANTIATE_TEST_SUITE_P(Locals, LocalCopy,
                         testing::Values(Mode{"SqliteFile", Local::SqliteFile},
                                         Mode{"SqliteServerStore", Local::SqliteServerStore},
                                         Mode{"PostgresApart", Local::PostgresApart},
                                         Mode{"PostgresServerStore", Local::PostgresServerStore}),
                         [](const testing::TestParamInfo<Mode>& i) { return std::string(i.param.name); });

}  // namespace
