// Every reference query's SQL text run against the demo database through the host's
// query component.
#include "filter/filter_queries.h"
#include "host/dtm_db_geral.h"
#include "invoice/lookup_queries.h"
#include "invoice/query_factory.h"
#include "tests/module/demo_env.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using cot::QueryDef;

std::vector<std::string> column(host::TADOIBQuery& q, const char* field) {
    std::vector<std::string> values;
    for (q.Query().First(); !q.Query().Eof(); q.Query().Next()) values.push_back(q.FieldByName(field).AsString());
    return values;
}

std::unique_ptr<host::TADOIBQuery> opened(const QueryDef& def, const std::string& param = {}) {
    auto q = cot::makeQuery(def);
    if (!def.param.empty()) q->ParamByName(def.param).SetAsString(param);
    q->Open();
    return q;
}

// A pick list with the single-row query of the same subject, and the key they share.
struct Subject {
    const QueryDef& single;
    const QueryDef& pickList;
    const char* key;
};

const Subject kSubjects[] = {
    {cot::adqEmpresaDef(), cot::adqEmpresaAuxDef(), "CDFILIAL"},
    {cot::adqClientesDef(), cot::adqClientesAuxDef(), "CDCLIENTE"},
    {cot::adqIndiceDef(), cot::adqIndiceAuxDef(), "CDINDICE"},
    {cot::adqTPBaixaRecDef(), cot::adqTPBaixaRecAuxDef(), "CDTPBAIXAREC"},
    {cot::adqProdutosDef(), cot::adqProdutosAuxDef(), "CDPRODUTO"},
    {cot::adqMensagemDef(), cot::adqMensagemAuxDef(), "CDMENSAGEM"},
};

// The local database on SQLite (the default) and on PostgreSQL (when a test server is set).
class LookupQueries : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "sqlite") {
            host::dtmDBGeral().Open(cottest::demoDatabase());
        } else {
            if (cottest::demoPostgres().empty()) GTEST_SKIP() << "INVOICE_TEST_PG not set";
            host::dtmDBGeral().Open(cottest::demoPostgres());
        }
    }
    void TearDown() override { host::dtmDBGeral().Close(); }
};

// Characters, not bytes: widths count characters.
int characters(const QString& text) { return static_cast<int>(text.toUcs4().size()); }

// What the database itself returns for the query's SQL text, run here without the query
// component: the columns in the declared order, each a text column, no stored value wider
// than its declared field; and the component shows exactly those values, row by row.
void expectFieldsAsTheDatabaseReturnsThem(host::TADOIBQuery& q, const QueryDef& def, const std::string& param = {}) {
    QSqlQuery raw(host::dtmDBGeral().adcGeral());
    ASSERT_TRUE(raw.prepare(QString::fromStdString(def.sqlText()))) << def.name;
    if (!def.param.empty()) raw.bindValue(":" + QString::fromStdString(def.param), QString::fromStdString(param));
    ASSERT_TRUE(raw.exec()) << def.name << ": " << raw.lastError().text().toStdString();

    const QSqlRecord columns = raw.record();
    ASSERT_EQ(columns.count(), static_cast<int>(def.fields.size())) << def.name;
    for (int c = 0; c < columns.count(); ++c) {
        const platform::FieldDef& want = def.fields[static_cast<std::size_t>(c)].def;
        EXPECT_EQ(columns.fieldName(c).toUpper().toStdString(), want.name) << def.name << " column " << c;
        EXPECT_EQ(columns.field(c).metaType().id(), QMetaType::QString) << def.name << "." << want.name;
    }

    platform::ClientDataSet& shown = q.Query();
    int row = 0;
    for (; raw.next(); ++row) {
        ASSERT_LT(row, q.RecordCount()) << def.name << " shows fewer rows than the database returns";
        shown.setRecNo(row + 1);
        for (int c = 0; c < columns.count(); ++c) {
            const platform::FieldDef& want = def.fields[static_cast<std::size_t>(c)].def;
            const QString stored = raw.value(c).toString();
            EXPECT_LE(characters(stored), want.size)
                << def.name << "." << want.name << " holds \"" << stored.toStdString() << "\"";
            EXPECT_EQ(shown.FieldByName(want.name).AsString(), stored.toStdString())
                << def.name << "." << want.name << " row " << row;
        }
    }
    EXPECT_EQ(row, q.RecordCount()) << def.name;
}

TEST_P(LookupQueries, EachPickListOffersRowsInKeyOrderAndItsSingleQueryFindsEachKey) {
    for (const Subject& s : kSubjects) {
        auto list = opened(s.pickList);
        expectFieldsAsTheDatabaseReturnsThem(*list, s.pickList);
        const std::vector<std::string> keys = column(*list, s.key);
        ASSERT_FALSE(keys.empty()) << s.pickList.name;
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << s.pickList.name;

        // First and last key, to see the parameter really selects.
        for (const std::string& key : {keys.front(), keys.back()}) {
            auto single = opened(s.single, key);
            expectFieldsAsTheDatabaseReturnsThem(*single, s.single, key);
            ASSERT_EQ(single->RecordCount(), 1) << s.single.name << " " << key;
            EXPECT_EQ(single->FieldByName(s.key).AsString(), key) << s.single.name;
        }
    }
}

TEST_P(LookupQueries, ParameterIsComparedAsText) {
    // Codes are stored zero-filled; the same number typed without its zeros is another text.
    const std::pair<const QueryDef*, const char*> cases[] = {
        {&cot::adqEmpresaDef(), "1"},
        {&cot::adqEmpresaDef(), "0001 "},
        {&cot::adqIndiceDef(), "1"},
        {&cot::adqTPBaixaRecDef(), "1"},
        {&cot::adqMensagemDef(), "1"},
        {&cot::adqClientesDef(), ""},
        {&cot::adqProdutosDef(), "' OR '1'='1"},
    };
    for (const auto& [def, code] : cases) {
        auto q = opened(*def, code);
        EXPECT_TRUE(q->Active()) << def->name;
        EXPECT_TRUE(q->IsEmpty()) << def->name << " found \"" << code << "\"";
        // An empty single-row query reads empty texts.
        EXPECT_EQ(q->Query().field(0).AsString(), "") << def->name;
    }
    for (const auto& [def, code] : {std::pair{&cot::adqEmpresaDef(), "0001"}, std::pair{&cot::adqTPBaixaRecDef(), "01"}}) {
        EXPECT_FALSE(opened(*def, code)->IsEmpty()) << def->name << " " << code;
    }
}

TEST_P(LookupQueries, BranchWithoutRegisteredSeriesIsOfferedOnlyByTheFilter) {
    // Found independently of the texts under test.
    QSqlQuery raw(host::dtmDBGeral().adcGeral());
    ASSERT_TRUE(
        raw.exec("SELECT F.CDFILIAL FROM FILIAL F WHERE NOT EXISTS (SELECT 1 FROM "
                 "SERIENF N WHERE N.CDEMPRESA = F.CDEMPRESA AND N.CDSERIE = F.CDSERIE)"));
    ASSERT_TRUE(raw.next()) << "the demo data has a branch whose series is not registered";
    const std::string branch = raw.value(0).toString().toStdString();

    EXPECT_TRUE(opened(cot::adqEmpresaDef(), branch)->IsEmpty());
    auto screenList = opened(cot::adqEmpresaAuxDef());
    auto filterList = opened(cot::adqFilialDef());
    expectFieldsAsTheDatabaseReturnsThem(*filterList, cot::adqFilialDef());
    const auto screenBranches = column(*screenList, "CDFILIAL");
    const auto filterBranches = column(*filterList, "CDFILIAL");
    EXPECT_EQ(std::count(screenBranches.begin(), screenBranches.end(), branch), 0);
    EXPECT_EQ(std::count(filterBranches.begin(), filterBranches.end(), branch), 1);
    EXPECT_TRUE(std::is_sorted(filterBranches.begin(), filterBranches.end()));
    EXPECT_GT(filterBranches.size(), screenBranches.size());
    // A registered branch comes with its company's name.
    auto found = opened(cot::adqEmpresaDef(), screenBranches.front());
    EXPECT_FALSE(found->FieldByName("NMEMPRESA").AsString().empty());
}

TEST_P(LookupQueries, FilterClientListIsOrderedByInscriptionScreenListByCode) {
    auto filterList = opened(cot::adqClienteDef());
    expectFieldsAsTheDatabaseReturnsThem(*filterList, cot::adqClienteDef());
    const auto inscriptions = column(*filterList, "NRINSJURCLIE");
    EXPECT_TRUE(std::is_sorted(inscriptions.begin(), inscriptions.end()));

    auto screenList = opened(cot::adqClientesAuxDef());
    EXPECT_EQ(screenList->RecordCount(), filterList->RecordCount());
    const auto codes = column(*screenList, "CDCLIENTE");
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
    // The two orders differ on the demo data, so each test above can fail.
    EXPECT_NE(column(*filterList, "CDCLIENTE"), codes);
}

INSTANTIATE_TEST_SUITE_P(Engines, LookupQueries, testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
