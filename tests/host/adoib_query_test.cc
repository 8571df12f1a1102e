/*
 * Runs queries against the local database and checks how parameters are bound, how declared fields
 * shape the rows, and how failures surface. A case gives a TADOIBQuery its SQL, usually its
 * fields, then the parameter values, and only then opens it and reads the current row. The
 * connection behind host::dtmDBGeral() is shared by the whole process, so a case that opens
 * another file changes what later queries read. Placeholder parsing is checked apart, with no
 * database.
 */
#include "host/adoib_query.h"

#include "local_db_fixture.h"
#include "platform/data/errors.h"

#include <gtest/gtest.h>

namespace {

// The type is not set, so it stays at the FieldDef default; only name, width, label and the hidden
// mark vary.
platform::FieldDef text(const char* name, int size, const char* label = "", bool hidden = false) {
    platform::FieldDef d;
    d.name = name;
    d.size = size;
    d.label = label;
    d.hidden = hidden;
    return d;
}

// A single-row branch lookup like the screen's.
void makeBranchQuery(host::TADOIBQuery& q) {
    q.setSQL({"SELECT", "  F.CDFILIAL,", "  F.NMFILIAL", "FROM", "  FILIAL  F", "WHERE", "  F.CDFILIAL  = :P_FILIAL",
              "ORDER BY", "  F.CDFILIAL", " "});
    q.setFields({text("CDFILIAL", 4, "Código"), text("NMFILIAL", 30, "Nome")});
}

}  // namespace

using AdoibQuery = LocalDbTest;

TEST_F(AdoibQuery, ParameterIsComparedAsText) {
    host::TADOIBQuery q("adqEmpresa");
    makeBranchQuery(q);
    // Codes match character by character, so "0012" and "12" find different branches and "012"
    // finds none. Values holding quotes are compared as they are: O'N finds its row, and the one
    // shaped like SQL finds nothing instead of matching every row.
    struct Case {
        const char* param;
        const char* found;  // "" = no row
    } cases[] = {{"0012", "Santos"}, {"12", "Doze sem zeros"}, {"012", ""}, {"100", ""},
                 {"O'N", "Aspas"},   {"' OR '1'='1", ""},      {"", ""}};
    for (const Case& c : cases) {
        // On the first round the query was never opened, so Close must accept that too.
        q.Close();
        // The name is in lower case here and in upper case in the SQL: the lookup ignores case.
        q.ParamByName("p_filial").SetAsString(c.param);
        q.Open();
        ASSERT_TRUE(q.Active());
        if (*c.found) {
            ASSERT_FALSE(q.IsEmpty()) << c.param;
            EXPECT_EQ(q.RecordCount(), 1);
            EXPECT_EQ(q.FieldByName("NMFILIAL").AsString(), c.found);
            EXPECT_EQ(q.FieldByName("CDFILIAL").AsString(), c.param);
        } else {
            EXPECT_TRUE(q.IsEmpty()) << c.param;
            EXPECT_EQ(q.FieldByName("NMFILIAL").AsString(), "");  // an empty lookup reads empty texts
        }
    }
}

TEST_F(AdoibQuery, UnboundOrUnknownParameterIsAnError) {
    host::TADOIBQuery q("adqEmpresa");
    makeBranchQuery(q);
    EXPECT_THROW(q.Open(), platform::Error);  // never assigned
    EXPECT_FALSE(q.Active());
    // An unknown name fails when it is asked for, before any opening.
    EXPECT_THROW(q.ParamByName("P_FILIALX"), platform::Error);
    q.ParamByName("P_FILIAL").SetAsString("0012");
    q.Open();
    EXPECT_FALSE(q.IsEmpty());
    // The value stays for the next opening, as the screen relies on.
    q.Close();
    q.Open();
    EXPECT_FALSE(q.IsEmpty());
}

TEST_F(AdoibQuery, PickListKeepsLabelsHiddenMarksAndOrder) {
    host::TADOIBQuery q("adqEmpresaAux");
    q.setSQL({"select cdfilial, cdempresa, nmfilial from FILIAL order by CDFILIAL"});
    // The SQL names its columns in lower case and the fields in upper case, yet they match. The
    // width of 5 is deliberate: it cuts "Santos" to "Santo".
    q.setFields({text("CDFILIAL", 4, "Código"), text("CDEMPRESA", 2, "", true), text("NMFILIAL", 5, "Nome")});
    EXPECT_TRUE(q.Params().empty());
    q.Open();
    ASSERT_EQ(q.RecordCount(), 4);
    const platform::ClientDataSet& ds = q.Query();
    EXPECT_TRUE(ds.fieldDefs()[1].hidden);
    EXPECT_EQ(ds.fieldDefs()[2].label, "Nome");
    q.Query().First();
    EXPECT_EQ(q.FieldByName("CDFILIAL").AsString(), "0012");
    EXPECT_EQ(q.FieldByName("NMFILIAL").AsString(), "Santo");  // cut to the declared width
    // Leads from the inner dataset back to the query that owns it, and must give the same object,
    // not a copy.
    EXPECT_EQ(host::TADOIBQuery::FromDataSet(&q.Query()), &q);
}

TEST_F(AdoibQuery, FailuresRaiseAndLeaveTheQueryClosed) {
    host::TADOIBQuery missing("adqX");
    missing.setSQL({"SELECT CDFILIAL FROM FILIAL"});
    // NMEMPRESA is declared but not selected, so the statement itself is valid and the opening
    // fails on the missing column.
    missing.setFields({text("CDFILIAL", 4), text("NMEMPRESA", 40)});
    EXPECT_THROW(missing.Open(), platform::Error);
    EXPECT_FALSE(missing.Active());

    host::TADOIBQuery bad("adqY");
    bad.setSQL({"SELECT NOPE FROM NOWHERE"});
    EXPECT_THROW(bad.Open(), platform::Error);
    EXPECT_FALSE(bad.Active());
}

// The statement is prepared once and run again by every opening: it must still read what
// is committed now, and follow the local database when it is opened on another file.
TEST_F(AdoibQuery, AReopenedQuerySeesCommittedRowsAndAReplacedDatabase) {
    host::TADOIBQuery q("adqEmpresa");
    makeBranchQuery(q);
    q.ParamByName("P_FILIAL").SetAsString("0012");
    q.Open();
    ASSERT_EQ(q.FieldByName("NMFILIAL").AsString(), "Santos");

    // The inner block destroys the connection and its query before removeDatabase, which Qt
    // requires: a connection still in use at that point is reported and its queries stop working.
    // The name "writer" keeps it apart from the host's own connection.
    const auto writeTo = [](const QString& path, const char* sql) {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "writer");
            db.setDatabaseName(path);
            ASSERT_TRUE(db.open());
            QSqlQuery w(db);
            ASSERT_TRUE(w.exec(sql)) << w.lastError().text().toStdString();
            db.close();
        }
        QSqlDatabase::removeDatabase("writer");
    };
    writeTo(path_, "UPDATE FILIAL SET NMFILIAL = 'Santos Novo' WHERE CDFILIAL = '0012'");
    // Opened again without a Close, so Open on an active query must run the statement anew.
    q.Open();
    EXPECT_EQ(q.FieldByName("NMFILIAL").AsString(), "Santos Novo");

    const QString other = dir_.filePath("other.db");
    writeTo(other, "CREATE TABLE FILIAL (CDFILIAL TEXT, CDEMPRESA TEXT, NMFILIAL TEXT, CDSERIE TEXT)");
    writeTo(other, "INSERT INTO FILIAL VALUES ('0012', '02', 'Outra base', '1')");
    host::dtmDBGeral().Open(other.toStdString());
    q.Open();
    EXPECT_EQ(q.FieldByName("NMFILIAL").AsString(), "Outra base");
}

TEST_F(AdoibQuery, LocalDatabaseIsReadOnly) {
    QSqlQuery q(host::dtmDBGeral().adcGeral());
    EXPECT_FALSE(q.exec("INSERT INTO CLIENTE VALUES ('1', 'x')"));
    EXPECT_FALSE(q.exec("DELETE FROM FILIAL"));
    host::TADOIBQuery count("adqCount");
    count.setSQL({"SELECT COUNT(*) AS N FROM FILIAL"});
    count.Open();
    EXPECT_EQ(count.FieldByName("N").AsInteger(), 4);
}

TEST(LocalDatabase, ClearErrorsWhenItCannotBeOpened) {
    QTemporaryDir dir;
    // SQLite by default creates a file that is missing, so this must be refused rather than give
    // an empty database.
    EXPECT_THROW(host::dtmDBGeral().Open(dir.filePath("absent.db").toStdString()), platform::Error);
    EXPECT_FALSE(host::dtmDBGeral().Connected());
    QFile junk(dir.filePath("junk.db"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // SQLite does not look at a file's content until the first access, so Open has to read
    // something to notice that these bytes are no database.
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    EXPECT_THROW(host::dtmDBGeral().Open(junk.fileName().toStdString()), platform::Error);
    EXPECT_FALSE(host::dtmDBGeral().Connected());
    EXPECT_THROW(host::dtmDBGeral().adcGeral(), platform::Error);
}

TEST(Placeholders, OnlyBareNamesOutsideQuotes) {
    // names holds one entry per question mark, repeats included, so values can be bound by
    // position: :a, :b, :a gives three marks and a, b, a.
    struct Case {
        const char* sql;
        const char* rewritten;
        std::vector<std::string> names;
    } cases[] = {
        {"A = :P_FILIAL", "A = ?", {"P_FILIAL"}},
        {"A = :a AND B = :b OR C = :a", "A = ? AND B = ? OR C = ?", {"a", "b", "a"}},
        {"A = ':not' AND B = \":nor\"", "A = ':not' AND B = \":nor\"", {}},
        {"A = x::text", "A = x::text", {}},
        {"A = 'it''s :no' AND B=:yes", "A = 'it''s :no' AND B=?", {"yes"}},
        {"-- :comment\nA = :p", "-- :comment\nA = ?", {"p"}},
        {"A = '10:30'", "A = '10:30'", {}},
    };
    for (const Case& c : cases) {
        const host::ParsedSql p = host::parsePlaceholders(c.sql);
        EXPECT_EQ(p.sql, c.rewritten) << c.sql;
        EXPECT_EQ(p.names, c.names) << c.sql;
    }
}
