/*
 * Writes data packets as JSON and reads packets and deltas back from it. Writing appends straight
 * to a string, while reading goes through Qt's JSON document. The field definitions are read
 * before the rows, because each cell is checked and converted by the type and size of its field.
 * Names and types written here are accepted by the reader, and attributes left out on output get
 * the same defaults on input. Refused input raises DataError, with the row or field in the message
 * where one is known, and no partial packet or delta is returned.
 */
#include "tools/packet_json.h"

#include "platform/data/client_dataset.h"
#include "platform/data/errors.h"
#include "tools/json_date.h"
#include "tools/json_writer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

namespace tools {

namespace {

// These names must stay in step with parseType, which compares them in lower case; a new field
// type needs an entry in both.
const char* typeName(platform::FieldType t) {
    switch (t) {
    case platform::FieldType::Text: return "Text";
    case platform::FieldType::Float: return "Float";
    case platform::FieldType::Integer: return "Integer";
    case platform::FieldType::Date: return "Date";
    }
    // Reached only if `t` holds a value outside the cases listed.
    return "Text";
}

// Label, hidden, readOnly and origin are written only when set. parseFields reads a missing one as
// empty or false, so leaving them out loses nothing.
void appendFieldJson(std::string& out, const platform::FieldDef& f) {
    out += "{\"name\":";
    appendJsonString(out, f.name);
    out += ",\"type\":\"";
    out += typeName(f.type);
    out += "\",\"size\":";
    appendJsonNumber(out, static_cast<std::int64_t>(f.size));
    if (!f.label.empty()) {
        out += ",\"label\":";
        appendJsonString(out, f.label);
    }
    if (f.hidden) out += ",\"hidden\":true";
    if (f.readOnly) out += ",\"readOnly\":true";
    if (!f.origin.empty()) {
        out += ",\"origin\":";
        appendJsonString(out, f.origin);
    }
    out += '}';
}

// The null test comes first, so the typed accessors are called only for cells that hold a value.
// Each accessor must match the declared type of the column.
void appendCellJson(std::string& out, const platform::Packet& p, std::size_t col, std::size_t row) {
    if (p.isNull(col, row)) {
        out += "null";
        return;
    }
    switch (p.fields()[col].type) {
    case platform::FieldType::Text: appendJsonString(out, p.text(col, row)); break;
    case platform::FieldType::Float: appendJsonNumber(out, p.number(col, row)); break;
    case platform::FieldType::Integer: appendJsonNumber(out, p.integer(col, row)); break;
    case platform::FieldType::Date: appendJsonString(out, isoDate(p.date(col, row))); break;
    }
}

}  // namespace

// Appends without clearing `out`, so a packet can be placed inside a larger JSON answer. A packet
// without rows gives "rows":[]; otherwise each row names all its columns, with null for the empty
// cells.
void appendPacketJson(std::string& out, const platform::Packet& packet) {
    const platform::FieldDefs& fields = packet.fields();
    out += "{\"fields\":[";
    for (std::size_t c = 0; c < fields.size(); ++c) {
        if (c) out += ',';
        appendFieldJson(out, fields[c]);
    }
    out += "],\"rows\":[";
    // Field names are escaped once, not per row.
    std::vector<std::string> keys;
    keys.reserve(fields.size());
    for (const auto& f : fields) {
        std::string k;
        appendJsonString(k, f.name);
        keys.push_back(std::move(k) + ':');
    }
    for (std::size_t r = 0; r < packet.rowCount(); ++r) {
        // Puts each row on a line of its own; the comma goes before every row but the first, so
        // none trails after the last.
        out += r ? ",\n{" : "\n{";
        for (std::size_t c = 0; c < fields.size(); ++c) {
            if (c) out += ',';
            out += keys[c];
            appendCellJson(out, packet, c, r);
        }
        out += '}';
    }
    out += "]}";
}

std::string packetToJson(const platform::Packet& packet) {
    std::string out;
    appendPacketJson(out, packet);
    return out;
}

// ---- reading -------------------------------------------------------------------------------

namespace {

// The noreturn mark lets parseType end in a call to this function without a return value.
[[noreturn]] void fail(const std::string& message) { throw platform::DataError(message); }

std::string str(const QString& s) { return s.toStdString(); }

// The length is passed explicitly, so the view need not end in a zero byte. Valid JSON with
// another top level, such as a list, is refused too.
QJsonObject parseObject(std::string_view json) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json.data(), static_cast<qsizetype>(json.size())), &err);
    if (err.error != QJsonParseError::NoError)
        fail("JSON inválido na posição " + std::to_string(err.offset) + ": " + str(err.errorString()) + ".");
    if (!doc.isObject()) fail("O JSON deve ser um objeto com \"fields\" e \"rows\".");
    return doc.object();
}

platform::FieldType parseType(const QString& name, const std::string& field) {
    const QString t = name.toLower();
    if (t == "text") return platform::FieldType::Text;
    if (t == "float") return platform::FieldType::Float;
    if (t == "integer") return platform::FieldType::Integer;
    if (t == "date") return platform::FieldType::Date;
    fail("Tipo desconhecido \"" + str(name) + "\" no campo " + field + " (use Text, Float, Integer ou Date).");
}

// Reads the definitions in list order, and that order is the column order used for the rows. A
// missing or non-text "name" or "type" reads as empty text and is refused.
platform::FieldDefs parseFields(const QJsonObject& root) {
    const QJsonValue v = root.value("fields");
    if (!v.isArray() || v.toArray().isEmpty()) fail("\"fields\" deve ser uma lista não vazia de campos.");
    platform::FieldDefs defs;
    for (const auto& fv : v.toArray()) {
        if (!fv.isObject()) fail("Cada item de \"fields\" deve ser um objeto.");
        const QJsonObject o = fv.toObject();
        platform::FieldDef def;
        def.name = str(o.value("name").toString());
        if (def.name.empty()) fail("Todo campo precisa de \"name\".");
        // Compared only with the fields already read. Names must be unique because row values are
        // matched to fields by name.
        if (platform::findFieldIndex(defs, def.name) >= 0) fail("Campo repetido: " + def.name + ".");
        def.type = parseType(o.value("type").toString(), def.name);
        // A missing size reads as 0, which for Text means no length limit. The range is tested
        // before the cast to int, and 4.5 fails the floor comparison.
        const double size = o.value("size").toDouble(0);
        if (size < 0 || size > 1e6 || size != std::floor(size)) fail("\"size\" inválido no campo " + def.name + ".");
        // Only Text keeps its size: an Integer field given with size 10 is stored with 0.
        def.size = def.type == platform::FieldType::Text ? static_cast<int>(size) : 0;
        def.label = str(o.value("label").toString());
        def.hidden = o.value("hidden").toBool(false);
        def.readOnly = o.value("readOnly").toBool(false);
        def.origin = str(o.value("origin").toString());
        defs.push_back(std::move(def));
    }
    return defs;
}

platform::Date parseJsonDate(const QString& text, const std::string& where) {
    platform::Date out;
    if (!tryParseAnyDate(str(text), out))
        fail("Data inválida \"" + str(text) + "\" em " + where + " (use aaaa-mm-dd ou dd/mm/aaaa).");
    return out;
}

platform::Value parseValue(const QJsonValue& v, const platform::FieldDef& def, const std::string& where) {
    // Null is accepted for any type, before the type is looked at. An empty text is not null: it
    // stays an empty value in a Text field and is refused in a Date field.
    if (v.isNull() || v.isUndefined()) return std::monostate{};
    const std::string place = where + ", campo " + def.name;
    switch (def.type) {
    case platform::FieldType::Text: {
        if (!v.isString()) fail("Esperado texto em " + place + ".");
        // The limit counts characters, not UTF-8 bytes: "São" takes four bytes but fits a field of
        // size 3.
        std::string text = str(v.toString());
        // Refused rather than cut: input must not lose characters unnoticed.
        if (def.size > 0 && platform::utf8Length(text) > static_cast<std::size_t>(def.size))
            fail("Texto com mais de " + std::to_string(def.size) + " caracteres em " + place + ".");
        return text;
    }
    case platform::FieldType::Float:
        if (!v.isDouble()) fail("Esperado número em " + place + ".");
        return v.toDouble();
    case platform::FieldType::Integer: {
        // The double serves only for the checks: 3.0 passes, 3.5 does not, and the 9.2e18 bound
        // stays just under the int64 limit of about 9.223e18. The result comes from toInteger,
        // since a double cannot hold every integer above 2^53, such as 9007199254740993.
        const double d = v.toDouble();
        if (!v.isDouble() || d != std::floor(d) || std::fabs(d) > 9.2e18)
            fail("Esperado número inteiro em " + place + ".");
        return static_cast<std::int64_t>(v.toInteger());
    }
    case platform::FieldType::Date:
        if (!v.isString()) fail("Esperada data em texto em " + place + ".");
        return parseJsonDate(v.toString(), place);
    }
    return std::monostate{};
}

// A row object: values by field name; fields it does not name are taken from `base`.
std::vector<platform::Value> parseRow(const QJsonValue& v, const platform::FieldDefs& defs, const std::string& where,
                                      const std::vector<platform::Value>* base = nullptr) {
    if (!v.isObject()) fail("Esperado um objeto em " + where + ".");
    const QJsonObject o = v.toObject();
    // Unknown keys are refused first; otherwise a misspelt name would pass unnoticed as an absent
    // field.
    for (auto it = o.begin(); it != o.end(); ++it)
        if (platform::findFieldIndex(defs, str(it.key())) < 0)
            fail("Campo desconhecido \"" + str(it.key()) + "\" em " + where + ".");
    // One slot per definition, so row[c] belongs to defs[c] whatever the order of the keys in the
    // JSON.
    std::vector<platform::Value> row(defs.size());
    for (std::size_t c = 0; c < defs.size(); ++c) {
        const QString key = QString::fromStdString(defs[c].name);
        // Keys match field names without regard to case, like field lookups.
        auto it = o.constFind(key);
        // An exact spelling wins; the search without regard to case runs only when there is none.
        if (it == o.constEnd())
            for (auto j = o.constBegin(); j != o.constEnd(); ++j)
                if (j.key().compare(key, Qt::CaseInsensitive) == 0) it = j;
        // A key that is present replaces the base value even when it is null, so a modify can
        // clear a field; only an absent key keeps the old value. `base` must follow the same field
        // order as `defs`.
        if (it != o.constEnd()) row[c] = parseValue(it.value(), defs[c], where);
        else if (base) row[c] = (*base)[c];
    }
    return row;
}

// A missing "rows" means no rows, so fields alone make a valid document. An explicit null is not
// the same as missing and is refused.
QJsonArray rowsOf(const QJsonObject& root) {
    const QJsonValue v = root.value("rows");
    if (v.isUndefined()) return {};
    if (!v.isArray()) fail("\"rows\" deve ser uma lista.");
    return v.toArray();
}

}  // namespace

platform::Packet packetFromJson(std::string_view json) {
    const QJsonObject root = parseObject(json);
    const platform::FieldDefs defs = parseFields(root);
    const QJsonArray rows = rowsOf(root);
    platform::PacketBuilder builder(defs);
    builder.reserve(static_cast<std::size_t>(rows.size()));
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const auto values = parseRow(rows[r], defs, "linha " + std::to_string(r + 1));
        builder.addRow();
        // Null cells are not set and stay as addRow left them.
        for (std::size_t c = 0; c < defs.size(); ++c)
            if (!platform::isNull(values[c])) builder.setValue(c, values[c]);
    }
    // build is called on the moved builder, which must not be used afterwards.
    return std::move(builder).build();
}

// Changes keep their order from the JSON. An insert fills only `after` and a delete only `before`;
// a modify needs both objects, and a missing one is refused by parseRow.
platform::Delta deltaFromJson(std::string_view json) {
    const QJsonObject root = parseObject(json);
    platform::Delta delta;
    delta.fields = parseFields(root);
    const QJsonArray rows = rowsOf(root);
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const std::string where = "alteração " + std::to_string(r + 1);
        // Tested here because toObject would turn another value into an empty object, and the
        // error would then blame "kind".
        if (!rows[r].isObject()) fail("Esperado um objeto em " + where + ".");
        const QJsonObject change = rows[r].toObject();
        const QString kind = change.value("kind").toString().toLower();
        platform::DeltaRow row;
        if (kind == "insert") {
            row.kind = platform::ChangeKind::Insert;
            row.after = parseRow(change.value("after"), delta.fields, where + " (after)");
        } else if (kind == "delete") {
            row.kind = platform::ChangeKind::Delete;
            row.before = parseRow(change.value("before"), delta.fields, where + " (before)");
        } else if (kind == "modify") {
            row.kind = platform::ChangeKind::Modify;
            row.before = parseRow(change.value("before"), delta.fields, where + " (before)");
            // `before` must be parsed first, as it is the base here: before {"A": 1, "B": "x"}
            // with after {"B": "y"} gives an `after` row of 1 and "y".
            row.after = parseRow(change.value("after"), delta.fields, where + " (after)", &row.before);
        } else {
            fail("\"kind\" de " + where + " deve ser insert, modify ou delete.");
        }
        delta.rows.push_back(std::move(row));
    }
    return delta;
}

}  // namespace tools
