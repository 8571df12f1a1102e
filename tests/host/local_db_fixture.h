// A small SQLite file with a few reference rows, opened as the host's local database.
#pragma once

#include "host/dtm_db_geral.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Each test gets a new temporary folder and file, so changes made to the rows by one test do not
// reach the next. The host's database object is shared through host::dtmDBGeral(), which is why
// TearDown closes it again.
class LocalDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath("local.db");
        {
            // The inner scope ends the QSqlDatabase and QSqlQuery handles before removeDatabase,
            // because Qt warns about a connection that is still in use when it is removed.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fixture");
            db.setDatabaseName(path_);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            // '0012' and '12' are equal as numbers but different as text, so a lookup that loses
            // the leading zeros finds the wrong row. O''N is stored as O'N, a key holding a quote.
            // CLIENTE stays empty.
            for (const char* sql : {
                     "CREATE TABLE FILIAL (CDFILIAL TEXT PRIMARY KEY, CDEMPRESA TEXT, NMFILIAL TEXT, CDSERIE TEXT)",
                     "INSERT INTO FILIAL VALUES ('0012', '01', 'Santos', '1')",
                     "INSERT INTO FILIAL VALUES ('12', '01', 'Doze sem zeros', '1')",
                     "INSERT INTO FILIAL VALUES ('0100', '01', 'Paranaguá', '2')",
                     "INSERT INTO FILIAL VALUES ('O''N', '01', 'Aspas', '1')",
                     "CREATE TABLE CLIENTE (CDCLIENTE TEXT, NMFANTCLIE TEXT)",
                 })
                ASSERT_TRUE(q.exec(sql)) << sql << ": " << q.lastError().text().toStdString();
            db.close();
        }
        QSqlDatabase::removeDatabase("fixture");
        host::dtmDBGeral().Open(path_.toStdString());
    }
    void TearDown() override { host::dtmDBGeral().Close(); }

    QTemporaryDir dir_;
    QString path_;
};
