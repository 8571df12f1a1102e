/*
 * Turns a list of row changes into one byte string and back. The bytes hold an identification, a
 * version, the field definitions and a row count, then for each row a kind byte, the old values
 * unless it is an Insert and the new values unless it is a Delete. Each value is a tag byte, 0 for
 * null or the field's type number, followed by its content. DeltaWriter emits this as it is
 * called, so callers must keep that order and call finish last; decode reads the same sequence and
 * throws at the first mismatch.
 */
#include "platform/data/delta.h"

#include "platform/data/delta_writer.h"

#include "platform/data/byte_io.h"
#include "platform/data/errors.h"
#include "platform/data/field_codec.h"
#include "platform/data/value_convert.h"

namespace platform {

namespace {
// There is no terminating zero, so the length 4 is passed wherever this is used.
constexpr char kMagic[4] = {'I', 'X', 'D', 'L'};
constexpr std::uint16_t kVersion = 1;
const char* const kWhat = "Delta inválido";

// Null matches no type here, so callers must deal with it first.
bool matchesType(const Value& v, FieldType t) {
    switch (t) {
    case FieldType::Text: return std::holds_alternative<std::string>(v);
    case FieldType::Float: return std::holds_alternative<double>(v);
    case FieldType::Integer: return std::holds_alternative<std::int64_t>(v);
    case FieldType::Date: return std::holds_alternative<Date>(v);
    }
    return false;
}

std::vector<Value> readValues(ByteReader& r, const FieldDefs& fields) {
    // Checked before the reserve below, so a truncated row fails without allocating for it.
    r.need(fields.size(), "valores da linha");  // at least one tag byte per field
    std::vector<Value> values;
    values.reserve(fields.size());
    for (const auto& f : fields) {
        const std::uint8_t tag = r.u8("tipo de valor");
        // Tag 0 means null, which works only while no FieldType has the number 0.
        if (tag == 0) {
            values.emplace_back(std::monostate{});
            continue;
        }
        // The tag must equal the declared type; an integer in a Float field is refused, not
        // converted. The switch can then rely on the definition.
        if (tag != std::uint8_t(f.type)) r.fail("valor de tipo incompatível no campo " + f.name);
        switch (f.type) {
        case FieldType::Text: values.emplace_back(std::string(r.str("texto"))); break;
        case FieldType::Float: values.emplace_back(r.f64("número")); break;
        case FieldType::Integer: values.emplace_back(r.i64("inteiro")); break;
        case FieldType::Date: values.emplace_back(Date{r.i32("data")}); break;
        }
    }
    return values;
}
}  // namespace

// Keeps a reference to `fields`, which must outlive the writer.
DeltaWriter::DeltaWriter(const FieldDefs& fields, std::size_t rows) : fields_(fields) {
    if (rows > 0xFFFFFFFFu) throw DataError("Delta com linhas demais.");
    w_.raw(kMagic, 4);
    w_.u16(kVersion);
    writeFieldDefs(w_, fields);
    // The count goes out before the rows, so the caller must begin exactly this many: decode stops
    // after that number and refuses leftover bytes.
    w_.u32(std::uint32_t(rows));
}

void DeltaWriter::beginRow(ChangeKind kind) {
    if (kind != ChangeKind::Insert && kind != ChangeKind::Modify && kind != ChangeKind::Delete)
        throw DataError("Delta: tipo de alteração desconhecido.");
    w_.u8(std::uint8_t(kind));
}

void DeltaWriter::value(std::size_t field, const Value& v) {
    if (isNull(v)) {
        w_.u8(0);
        return;
    }
    const FieldDef& f = fields_[field];
    if (!matchesType(v, f.type)) throw DataError("Delta: valor de tipo incompatível no campo " + f.name + ".");
    w_.u8(std::uint8_t(f.type));
    // The visitor has no branch for null because it was written above, and the type check ensures
    // that the content agrees with the tag.
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::string>) w_.str(x);
            else if constexpr (std::is_same_v<T, double>) w_.f64(x);
            else if constexpr (std::is_same_v<T, std::int64_t>) w_.i64(x);
            else if constexpr (std::is_same_v<T, Date>) w_.i32(x.days);
        },
        v);
}

// Takes the tag from the column itself, without consulting the field definitions, so columns must
// be passed in field order.
void DeltaWriter::cell(const Column& c, std::size_t row) {
    if (c.isNull(row)) {
        w_.u8(0);
        return;
    }
    w_.u8(std::uint8_t(c.type));
    switch (c.type) {
    case FieldType::Text: w_.str(c.text(row)); break;
    case FieldType::Float: w_.f64(c.floats[row]); break;
    case FieldType::Integer: w_.i64(c.ints[row]); break;
    case FieldType::Date: w_.i32(c.dates[row]); break;
    }
}

void DeltaWriter::values(const std::vector<Value>& row) {
    // A row's encoding carries no value count of its own, so one value too few or too many would
    // put the reader out of step for the rest.
    if (row.size() != fields_.size())
        throw DataError("Delta: linha com " + std::to_string(row.size()) + " valores para " +
                        std::to_string(fields_.size()) + " campos.");
    for (std::size_t i = 0; i < row.size(); ++i) value(i, row[i]);
}

std::string Delta::encode() const {
    DeltaWriter w(fields, rows.size());
    for (const auto& row : rows) {
        w.beginRow(row.kind);
        if (row.kind != ChangeKind::Insert) w.values(row.before);
        if (row.kind != ChangeKind::Delete) w.values(row.after);
    }
    return std::move(w).finish();
}

std::size_t Delta::decodedBytes(std::string_view bytes) {
    try {
        ByteReader r(bytes, kWhat);
        if (r.bytes(4, "identificação") != std::string_view(kMagic, 4) || r.u16("versão") != kVersion) return 0;
        const std::size_t fields = readFieldDefs(r).size();
        const std::uint32_t count = r.u32("número de linhas");
        // For 10 rows of 3 fields this is 10 times a DeltaRow plus 6 Values, plus the input size.
        // The count is taken as declared; decode compares it with the bytes present.
        return count * (sizeof(DeltaRow) + 2 * fields * sizeof(Value)) + bytes.size();
    } catch (const DataError&) {
        return 0;
    }
}

Delta Delta::decode(std::string_view bytes) {
    ByteReader r(bytes, kWhat);
    if (r.bytes(4, "identificação") != std::string_view(kMagic, 4)) r.fail("identificação ausente (não é um delta)");
    const std::uint16_t version = r.u16("versão");
    if (version != kVersion) r.fail("versão " + std::to_string(version) + " não suportada");
    Delta d;
    d.fields = readFieldDefs(r);
    const std::uint32_t count = r.u32("número de linhas");
    // A row takes at least its kind byte and one tag per field. With 3 fields that is 4 bytes, so
    // 40 remaining bytes allow at most 10 rows. Testing this before the reserve keeps a false
    // count from causing a huge allocation, and dividing avoids an overflowing product.
    const std::size_t minRowBytes = 1 + d.fields.size();
    if (count > r.remaining() / minRowBytes) r.fail("número de linhas maior que os dados");
    d.rows.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        DeltaRow row;
        const std::uint8_t kind = r.u8("tipo de alteração");
        // Checked as a plain number before the cast, so no ChangeKind outside the enumeration is
        // created. The message counts rows from 1.
        if (kind < 1 || kind > 3) r.fail("tipo de alteração desconhecido na linha " + std::to_string(i + 1));
        row.kind = ChangeKind(kind);
        if (row.kind != ChangeKind::Insert) row.before = readValues(r, d.fields);
        if (row.kind != ChangeKind::Delete) row.after = readValues(r, d.fields);
        d.rows.push_back(std::move(row));
    }
    if (!r.atEnd()) r.fail("dados excedentes após a última linha");
    return d;
}

}  // namespace platform
