// Field: typed reads and writes on the dataset's current (or scoped) row.
#include "platform/data/client_dataset.h"

#include "platform/data/dataset_impl.h"
#include "platform/data/value_convert.h"

#include <charconv>
#include <cmath>

namespace platform {

namespace {
// A Text field read as another type parses its text as a field of that type would.
FieldDef parseDef(const std::string& name, FieldType type) {
    // The real field's size and readOnly are not carried over; only its name and the wanted type
    // are.
    FieldDef d;
    d.name = name;
    d.type = type;
    return d;
}
}  // namespace

// Holds only the owner's address and a column index. Definition and row are looked up at each
// access, so a Field follows the cursor but must not outlive its dataset.
Field::Field(ClientDataSet& owner, int index) : owner_(&owner), index_(index) {}

const FieldDef& Field::def() const { return owner_->d_->defs()[std::size_t(index_)]; }
const std::string& Field::FieldName() const { return def().name; }
FieldType Field::DataType() const { return def().type; }
int Field::Size() const { return def().size; }

bool Field::IsNull() const { return isNull(value()); }

Value Field::value() const {
    const auto& d = *owner_->d_;
    return d.cellValue(d.readRow(), index_);
}

// Writes to the edit buffer, not to the posted row. The typed setters and Clear all end here and
// so share its checks.
void Field::setValue(const Value& v) {
    auto& d = *owner_->d_;
    if (!d.editing())
        throw DataError("O conjunto de dados " + owner_->name() + " não está em edição: o campo " + FieldName() +
                        " não pode ser alterado.");
    if (def().readOnly) throw DataError("O campo " + FieldName() + " é somente leitura.");
    // Conversion comes before any change of state: if it throws, the buffer and the modified flag
    // stay as they were. Observers are told last, even when the new value equals the old.
    d.buffer[std::size_t(index_)] = convertValue(def(), v);
    d.modified = true;
    const int idx = index_;
    d.notify([idx](DataSetObserver& o) { o.recordChanged(idx); });
}

std::string Field::AsString() const { return std::string(AsStringView()); }

// The view points into the stored text or, for numbers and dates, into this field's scratch
// buffer. The next number or date formatted by the same Field overwrites it, so use AsString to
// keep a copy.
std::string_view Field::readView() const {
    const auto& d = *owner_->d_;
    const auto c = d.fieldCell(d.readRow(), index_);
    return formatCell(c.column, c.baseRow, c.value);
}

// Numbers and dates are written straight into the field's own buffer (sized once: the
// longest fixed-notation double has some 330 characters).
std::string_view Field::formatCell(const Column* column, std::uint32_t row, const Value* value) const {
    constexpr std::size_t kBuffer = 400;
    if (scratch_.size() < kBuffer) scratch_.resize(kBuffer);
    char* out = scratch_.data();
    if (column) {
        // Null gives an empty view, just like an empty text; IsNull tells them apart.
        if (column->isNull(row)) return {};
        switch (column->type) {
        case FieldType::Text: return column->text(row);
        case FieldType::Float: return {out, shortestDecimalTo(column->floats[row], out, kBuffer)};
        case FieldType::Integer:
            // The to_chars result needs no error check: a 64-bit integer takes at most 20
            // characters.
            return {out, std::size_t(std::to_chars(out, out + kBuffer, column->ints[row]).ptr - out)};
        case FieldType::Date: return {out, formatDateTo(Date{column->dates[row]}, out)};
        }
        return {};
    }
    if (!value || isNull(*value)) return {};
    if (auto s = std::get_if<std::string>(value)) return *s;
    if (auto f = std::get_if<double>(value)) return {out, shortestDecimalTo(*f, out, kBuffer)};
    if (auto i = std::get_if<std::int64_t>(value))
        return {out, std::size_t(std::to_chars(out, out + kBuffer, *i).ptr - out)};
    // Null, text, float and integer have been handled, so only a Date can be left.
    return {out, formatDateTo(std::get<Date>(*value), out)};
}

void Field::SetAsString(std::string_view text) { setValue(std::string(text)); }

// Null reads as 0, and so does text that converts to null. A date throws instead of giving its day
// number.
double Field::AsFloat() const {
    const Value v = value();
    if (isNull(v)) return 0;
    if (auto f = std::get_if<double>(&v)) return *f;
    // Beyond 2^53 a double cannot hold each integer: 9007199254740993 reads as 9007199254740992.
    if (auto i = std::get_if<std::int64_t>(&v)) return double(*i);
    if (auto s = std::get_if<std::string>(&v)) {
        const Value parsed = convertValue(parseDef(FieldName(), FieldType::Float), *s);
        return isNull(parsed) ? 0 : std::get<double>(parsed);
    }
    throw DataError("O campo de data " + FieldName() + " não pode ser lido como número.");
}

void Field::SetAsFloat(double v) { setValue(v); }

std::int64_t Field::AsInteger() const {
    const Value v = value();
    if (isNull(v)) return 0;
    if (auto i = std::get_if<std::int64_t>(&v)) return *i;
    if (auto f = std::get_if<double>(&v)) {  // a number read as an integer is rounded
        // Written as a negated "less than" so that NaN is refused too. The limit lies just under
        // the largest 64-bit integer, about 9.223e18, keeping llround in range; it rounds halves
        // away from zero, so 2.5 gives 3 and -2.5 gives -3.
        if (!(std::fabs(*f) < 9.2e18)) throw DataError("O valor do campo " + FieldName() + " não cabe em um inteiro.");
        return std::llround(*f);
    }
    if (std::holds_alternative<Date>(v))
        throw DataError("O campo de data " + FieldName() + " não pode ser lido como inteiro.");
    // Only text reaches this point, and it is parsed by the rules for an Integer field, not
    // rounded like a stored double.
    const Value parsed = convertValue(parseDef(FieldName(), FieldType::Integer), v);
    return isNull(parsed) ? 0 : std::get<std::int64_t>(parsed);
}

void Field::SetAsInteger(std::int64_t v) { setValue(v); }

// Null comes back as a default Date, so callers that must recognise a missing date should ask
// IsNull. Numbers are not taken as day counts; they throw.
Date Field::AsDate() const {
    const Value v = value();
    if (isNull(v)) return Date{};
    if (auto d = std::get_if<Date>(&v)) return *d;
    if (auto s = std::get_if<std::string>(&v)) {
        const Value parsed = convertValue(parseDef(FieldName(), FieldType::Date), *s);
        return isNull(parsed) ? Date{} : std::get<Date>(parsed);
    }
    throw DataError("O campo numérico " + FieldName() + " não pode ser lido como data.");
}

void Field::SetAsDate(Date d) { setValue(d); }

void Field::Clear() { setValue(std::monostate{}); }

// A handler takes precedence over DisplayFormat, and its second argument tells display (true) from
// editing (false).
std::string Field::DisplayText() const {
    if (OnGetText) return OnGetText(*this, true);
    if (DataType() == FieldType::Float && !DisplayFormat.empty()) {
        const Value v = value();
        // The null test must come first, because std::get would throw on an empty value.
        return isNull(v) ? std::string() : formatFloat(DisplayFormat, std::get<double>(v));
    }
    return AsString();
}

// DisplayFormat is left out on purpose of editing: a 1.2345 shown with two decimals is still
// edited as 1.2345, so posting it back loses no digits.
std::string Field::EditText() const {
    if (OnGetText) return OnGetText(*this, false);
    return AsString();
}

void Field::SetText(std::string_view text) {
    // With a handler set nothing is stored here; the handler has to write the value itself.
    if (OnSetText) OnSetText(*this, std::string(text));
    else SetAsString(text);
}

void Field::FocusControl() { owner_->focusField(index_); }

}  // namespace platform
