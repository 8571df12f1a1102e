#include "host/adoib_query.h"

#include "host/ascii_text.h"
#include "host/dtm_db_geral.h"
#include "host/sqlite_statement.h"
#include "platform/data/errors.h"
#include "platform/data/packet.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <unordered_map>

namespace host {
namespace {

// Finds the query that owns a dataset, and lets ReleasePrepared reach every live query. Entries
// are added by the constructor and removed by the destructor.
std::unordered_map<const platform::ClientDataSet*, TADOIBQuery*>& registry() {
    static std::unordered_map<const platform::ClientDataSet*, TADOIBQuery*> map;
    return map;
}

bool isIdentChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

[[noreturn]] void fail(const std::string& text) { throw platform::Error(text); }

// Used for undeclared columns only. It never yields Date: a column that is neither integer nor
// floating point is taken as text.
platform::FieldType typeOf(const QSqlField& f) {
    switch (f.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return platform::FieldType::Integer;
    case QMetaType::Double:
    case QMetaType::Float: return platform::FieldType::Float;
    default: return platform::FieldType::Text;
    }
}

void setCell(platform::PacketBuilder& b, std::size_t col, platform::FieldType type, const QVariant& v) {
    if (v.isNull()) return;  // the row starts all null
    switch (type) {
    case platform::FieldType::Text: b.setText(col, v.toString().toStdString()); break;
    case platform::FieldType::Float: b.setFloat(col, v.toDouble()); break;
    case platform::FieldType::Integer: b.setInteger(col, v.toLongLong()); break;
    case platform::FieldType::Date: {
        platform::Date d;
        // Text that does not parse as a date leaves the cell null instead of failing the whole
        // load.
        if (platform::tryParseDate(v.toString().toStdString(), d)) b.setDate(col, d);
        break;
    }
    }
}

}  // namespace

ParsedSql parsePlaceholders(std::string_view sql) {
    ParsedSql out;
    out.sql.reserve(sql.size());
    for (std::size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {  // quoted literal or identifier, '' / "" doubled inside
            const std::size_t end = sql.find(c, i + 1);
            const std::size_t stop = end == std::string_view::npos ? sql.size() : end + 1;
            out.sql.append(sql.substr(i, stop - i));
            i = stop - 1;
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {  // line comment
            const std::size_t end = sql.find('\n', i);
            const std::size_t stop = end == std::string_view::npos ? sql.size() : end;
            out.sql.append(sql.substr(i, stop - i));
            i = stop - 1;
        } else if (c == ':' && i + 1 < sql.size() && sql[i + 1] == ':') {  // type cast
            out.sql.append("::");
            ++i;
        } else if (c == ':' && i + 1 < sql.size() && isIdentChar(sql[i + 1]) && (i == 0 || !isIdentChar(sql[i - 1]))) {
            std::size_t j = i + 1;
            while (j < sql.size() && isIdentChar(sql[j])) ++j;
            out.names.emplace_back(sql.substr(i + 1, j - i - 1));
            out.sql.push_back('?');
            i = j - 1;
        } else {
            out.sql.push_back(c);
        }
    }
    return out;
}

struct TADOIBQuery::Prepared {
    std::unique_ptr<SqliteStatement> native;  // SQLite with declared fields
    QSqlQuery query;  // any other case
    std::vector<std::string> names;  // the placeholders, in order
    std::vector<int> columnOf;  // result column of each declared field, found once
};

TADOIBQuery::TADOIBQuery(std::string name)
    : name_(std::move(name)), query_(std::make_unique<platform::ClientDataSet>(name_)) {
    registry()[query_.get()] = this;
}

// The members are still alive while this body runs, so the dataset's address is still valid as the
// key.
TADOIBQuery::~TADOIBQuery() { registry().erase(query_.get()); }

// Loaded rows, SQL and parameter values stay; each query prepares again at its next Open.
void TADOIBQuery::ReleasePrepared() {
    for (auto& [ds, query] : registry()) query->prepared_.reset();
}

TADOIBQuery::Prepared& TADOIBQuery::prepared() {
    if (prepared_) return *prepared_;
    const ParsedSql parsed = parsePlaceholders(SQLText());
    auto p = std::make_unique<Prepared>();
    const QSqlDatabase db = dtmDBGeral().adcGeral();
    if (!query_->fieldDefs().empty()) p->native = SqliteStatement::prepare(db, parsed.sql, name_);
    if (!p->native) {
        p->query = QSqlQuery(db);
        p->query.setForwardOnly(true);
        if (!p->query.prepare(QString::fromStdString(parsed.sql)))
            fail("Erro ao consultar o banco de dados local (" + name_ + "): " + p->query.lastError().text().toStdString());
    }
    p->names = parsed.names;
    prepared_ = std::move(p);
    return *prepared_;
}

TADOIBQuery* TADOIBQuery::FromDataSet(const platform::ClientDataSet* ds) {
    const auto it = registry().find(ds);
    return it == registry().end() ? nullptr : it->second;
}

void TADOIBQuery::setSQL(std::vector<std::string> lines) {
    Close();
    prepared_.reset();
    sql_ = std::move(lines);
    std::vector<TParam> params;
    for (const std::string& name : parsePlaceholders(SQLText()).names) {
        if (std::any_of(params.begin(), params.end(),
                        [&](const TParam& p) { return sameNameIgnoringCase(p.Name(), name); }))
            continue;
        TParam p(name);
        if (const TParam* old = FindParam(name); old && old->Bound()) p.SetAsString(old->AsString());
        params.push_back(std::move(p));
    }
    params_ = std::move(params);
}

std::string TADOIBQuery::SQLText() const {
    std::string text;
    for (std::size_t i = 0; i < sql_.size(); ++i) {
        // The line break matters to the parser too: without it a -- comment would swallow the
        // lines after it.
        if (i) text += '\n';
        text += sql_[i];
    }
    return text;
}

void TADOIBQuery::setFields(platform::FieldDefs fields) {
    Close();
    // The choice of native or Qt statement and the column mapping both depend on the declared
    // fields.
    prepared_.reset();
    query_->setFieldDefs(std::move(fields));
}

const platform::FieldDefs& TADOIBQuery::Fields() const { return query_->fieldDefs(); }

// The pointer leads into params_ and is good only until the next setSQL.
TParam* TADOIBQuery::FindParam(std::string_view name) {
    for (TParam& p : params_)
        if (sameNameIgnoringCase(p.Name(), name)) return &p;
    return nullptr;
}

TParam& TADOIBQuery::ParamByName(std::string_view name) {
    if (TParam* p = FindParam(name)) return *p;
    fail("A consulta " + name_ + " não tem o parâmetro \"" + std::string(name) + "\".");
}

void TADOIBQuery::Open() {
    Close();
    std::vector<std::string> values;
    const std::vector<std::string> names = prepared_ ? prepared_->names : parsePlaceholders(SQLText()).names;
    for (const std::string& name : names) {
        const TParam* p = FindParam(name);
        if (!p || !p->Bound()) fail("O parâmetro " + name + " da consulta " + name_ + " não recebeu valor.");
        values.push_back(p->AsString());
    }

    Prepared& prep = prepared();
    if (prep.native) {
        try {
            query_->loadPacket(prep.native->run(values, query_->fieldDefs()));
        } catch (...) {
            prepared_.reset();  // prepared again by the next Open
            throw;
        }
        return;
    }
    QSqlQuery& q = prep.query;
    auto dbError = [&](const QSqlError& e) {
        const std::string text = e.text().toStdString();
        prepared_.reset();  // prepared again by the next Open
        fail("Erro ao consultar o banco de dados local (" + name_ + "): " + text);
    };
    for (std::size_t i = 0; i < values.size(); ++i) q.bindValue(static_cast<int>(i), QString::fromStdString(values[i]));
    if (!q.exec()) dbError(q.lastError());

    // Map the result's columns onto the declared fields (or take the columns as they are).
    platform::FieldDefs defs = query_->fieldDefs();
    const bool declared = !defs.empty();
    std::vector<int> columnOf;
    if (declared) {
        if (prep.columnOf.empty()) {
            const QSqlRecord rec = q.record();
            for (const platform::FieldDef& d : defs) {
                int col = -1;
                for (int c = 0; c < rec.count() && col < 0; ++c)
                    if (sameNameIgnoringCase(rec.fieldName(c).toStdString(), d.name)) col = c;
                if (col < 0) {
                    q.finish();
                    fail("A consulta " + name_ + " não retornou o campo " + d.name + ".");
                }
                prep.columnOf.push_back(col);
            }
        }
        columnOf = prep.columnOf;
    } else {
        const QSqlRecord rec = q.record();
        for (int c = 0; c < rec.count(); ++c) {
            platform::FieldDef d;
            d.name = rec.fieldName(c).toUpper().toStdString();
            d.type = typeOf(rec.field(c));
            defs.push_back(d);
            columnOf.push_back(c);
        }
    }

    std::vector<std::vector<QVariant>> rows;
    while (q.next()) {
        std::vector<QVariant> row;
        row.reserve(columnOf.size());
        for (int col : columnOf) row.push_back(q.value(col));
        rows.push_back(std::move(row));
    }
    if (q.lastError().isValid()) dbError(q.lastError());
    q.finish();

    if (!declared) {  // undeclared text columns are as wide as their widest value
        for (std::size_t f = 0; f < defs.size(); ++f) {
            if (defs[f].type != platform::FieldType::Text) continue;
            int width = 1;
            for (const auto& row : rows) width = std::max(width, int(row[f].toString().size()));
            defs[f].size = width;
        }
    }

    platform::PacketBuilder builder(defs);
    builder.reserve(rows.size());
    for (const auto& row : rows) {
        builder.addRow();
        for (std::size_t f = 0; f < defs.size(); ++f) setCell(builder, f, defs[f].type, row[f]);
    }
    query_->loadPacket(std::move(builder).build());
}

void TADOIBQuery::Close() {
    if (query_->Active()) query_->Close();
}

bool TADOIBQuery::Active() const { return query_->Active(); }
// A closed query counts as empty, with zero records, so callers need not test Active first.
bool TADOIBQuery::IsEmpty() const { return !query_->Active() || query_->IsEmpty(); }
int TADOIBQuery::RecordCount() const { return query_->Active() ? query_->RecordCount() : 0; }

platform::Field& TADOIBQuery::FieldByName(std::string_view name) { return query_->FieldByName(name); }
platform::Field* TADOIBQuery::FindField(std::string_view name) { return query_->FindField(name); }

}  // namespace host
