// The local database on PostgreSQL (runs when INVOICE_TEST_PG names a server, as under
// scripts/with-postgres).
#include "host/adoib_query.h"
#include "host/dtm_db_geral.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

// Needs a server that lets the test create tables. The writer fills the table, then the query
// reads it through the host's own session.
TEST(PostgresLocalDb, ReadOnlySessionAndBoundTextParameter) {
    const char* location = std::getenv("INVOICE_TEST_PG");
    if (!location || !*location) GTEST_SKIP() << "INVOICE_TEST_PG not set";
    {
        // Set the table up through a writable session of our own.
        host::dtmDBGeral().Open(location);
        // Cloning copies the connection settings of the host's database, so that one has to be
        // opened first. A second connection is needed because the host's own refuses writes, as
        // the last check shows.
        QSqlDatabase writer = QSqlDatabase::cloneDatabase(host::dtmDBGeral().adcGeral(), "pg_writer");
        ASSERT_TRUE(writer.open()) << writer.lastError().text().toStdString();
        QSqlQuery q(writer);
        // The table outlives the test, so dropping it first lets a rerun start from the same two
        // rows.
        for (const char* sql : {"DROP TABLE IF EXISTS HOSTTEST_FILIAL",
                                "CREATE TABLE HOSTTEST_FILIAL (CDFILIAL VARCHAR(4), NMFILIAL VARCHAR(30))",
                                "INSERT INTO HOSTTEST_FILIAL VALUES ('0012', 'Santos'), ('12', 'Doze')"})
            ASSERT_TRUE(q.exec(sql)) << sql << ": " << q.lastError().text().toStdString();
        writer.close();
    }
    QSqlDatabase::removeDatabase("pg_writer");

    host::TADOIBQuery adq("adqFilial");
    adq.setSQL({"SELECT CDFILIAL, NMFILIAL", "FROM HOSTTEST_FILIAL", "WHERE CDFILIAL = :P_FILIAL"});
    platform::FieldDef code, name;
    code.name = "CDFILIAL";
    code.size = 4;
    name.name = "NMFILIAL";
    name.size = 30;
    adq.setFields({code, name});  // PostgreSQL answers lower-case column names
    adq.ParamByName("P_FILIAL").SetAsString("0012");
    adq.Open();
    ASSERT_FALSE(adq.IsEmpty());
    EXPECT_EQ(adq.FieldByName("NMFILIAL").AsString(), "Santos");
    adq.Close();
    // "012" equals neither '0012' nor '12' as text, while a numeric comparison would match both.
    // The query is closed before the parameter changes and reopened to run with the new value.
    adq.ParamByName("P_FILIAL").SetAsString("012");
    adq.Open();
    EXPECT_TRUE(adq.IsEmpty());

    QSqlQuery write(host::dtmDBGeral().adcGeral());
    EXPECT_FALSE(write.exec("INSERT INTO HOSTTEST_FILIAL VALUES ('9', 'x')"));
    host::dtmDBGeral().Close();
}
