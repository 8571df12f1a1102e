/*
 * Encodes columns of typed values to bytes and back, and builds them row by row. The layout is a
 * head (mark, version, field definitions, row count) followed by each column in field order, so
 * writeHead, writeColumn, decode and JoinedEncoding must change together. decode checks that
 * structure while reading and raises an error instead of returning a partial packet. PacketBuilder
 * adds a row of nulls and then fills it in, while JoinedEncoding puts several column sets out as
 * one packet, mostly by pointing at their memory.
 */
#include "platform/data/packet.h"

#include "platform/data/byte_io.h"
#include "platform/data/field_codec.h"
#include "platform/data/packet_columns.h"
#include "platform/data/text_format.h"
#include "platform/data/value_convert.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace platform {

namespace {
constexpr char kMagic[4] = {'I', 'X', 'P', 'K'};
constexpr std::uint16_t kVersion = 1;
const char* const kWhat = "Pacote de dados inválido";

// The row count is written as 32 bits, so more rows are refused here instead of being cut short.
void writeHead(ByteWriter& w, const FieldDefs& fields, std::size_t rows) {
    w.raw(kMagic, 4);
    w.u16(kVersion);
    writeFieldDefs(w, fields);
    if (rows > 0xFFFFFFFFu) throw DataError("Pacote de dados com linhas demais.");
    w.u32(std::uint32_t(rows));
}

// A column is a null flag, the bitmap if the flag is 1, then the values. The bitmap has one bit
// per row rounded up to whole bytes, so 9 rows take 2. Null rows still occupy a slot among the
// values, which keeps row numbers usable as indexes.
void writeColumn(ByteWriter& w, const Column& c, std::size_t rows) {
    const bool nulls = c.hasNulls();
    w.u8(nulls ? 1 : 0);
    if (nulls) w.array(c.nulls.data(), (rows + 7) / 8);
    switch (c.type) {
    case FieldType::Text:
        // Text has rows + 1 offsets: row i spans offsets[i] to offsets[i + 1], and the last offset
        // is the total number of bytes. "abc" and "de" give 0, 3, 5.
        w.u32(c.offsets[rows]);
        w.array(c.offsets.data(), rows + 1);
        w.raw(c.bytes.data(), c.offsets[rows]);
        break;
    case FieldType::Float: w.array(c.floats.data(), rows); break;
    case FieldType::Integer: w.array(c.ints.data(), rows); break;
    case FieldType::Date: w.array(c.dates.data(), rows); break;
    }
}

void readTextColumn(ByteReader& r, Column& c, std::size_t rows, const std::string& name) {
    const std::uint32_t total = r.u32("tamanho do texto");
    r.array(c.offsets, rows + 1, "posições de texto");
    // Starting at 0, ending at the total and never descending together guarantee that every row's
    // slice lies inside the text bytes.
    if (c.offsets[0] != 0 || c.offsets[rows] != total) r.fail("posições de texto incoerentes no campo " + name);
    bool descending = false;  // one branch-free pass (vectorised), not an early exit per row
    for (std::size_t i = 0; i < rows; ++i) descending |= c.offsets[i] > c.offsets[i + 1];
    if (descending) r.fail("posições de texto fora de ordem no campo " + name);
    const std::string_view bytes = r.bytes(total, "texto");
    c.bytes.assign(bytes.data(), bytes.size());
    if (c.nulls.empty()) return;
    // A null must have an empty slice; PacketBuilder::setValue keeps the same rule when it writes
    // a null.
    for (std::size_t i = 0; i < rows; ++i)
        if (c.isNull(i) && c.offsets[i] != c.offsets[i + 1]) r.fail("texto em valor nulo no campo " + name);
}

void readColumn(ByteReader& r, Column& c, std::size_t rows, const std::string& name) {
    const std::uint8_t hasNulls = r.u8("marca de nulos");
    // Only 0 and 1 are accepted, so any other flag is an error rather than a bitmap of doubtful
    // meaning.
    if (hasNulls > 1) r.fail("marca de nulos inválida no campo " + name);
    if (hasNulls) r.array(c.nulls, (rows + 7) / 8, "mapa de nulos");
    switch (c.type) {
    case FieldType::Text: readTextColumn(r, c, rows, name); break;
    case FieldType::Float: r.array(c.floats, rows, "valores numéricos"); break;
    case FieldType::Integer: r.array(c.ints, rows, "valores inteiros"); break;
    case FieldType::Date: r.array(c.dates, rows, "datas"); break;
    }
}

// Guards cell access: the position is checked first because the type check and its message index
// the column and field lists.
void checkCell(const PacketColumns& c, std::size_t col, std::size_t row, FieldType type) {
    if (col >= c.cols.size() || row >= c.rows)
        throw DataError("Pacote de dados: posição fora dos limites (campo " + std::to_string(col) + ", linha " +
                        std::to_string(row) + ").");
    if (c.cols[col].type != type)
        throw DataError("Pacote de dados: o campo " + c.fields[col].name + " é do tipo " + typeName(c.cols[col].type) +
                        ", não " + typeName(type) + ".");
}
}  // namespace

Packet::Packet() : c_(std::make_unique<PacketColumns>()) {}
Packet::Packet(FieldDefs fields) : c_(std::make_unique<PacketColumns>(std::move(fields))) {}
// The source gets a fresh empty store, so c_ is not null after a move and the accessors can
// dereference it without a test.
Packet::Packet(Packet&& o) noexcept : c_(std::move(o.c_)) { o.c_ = std::make_unique<PacketColumns>(); }
// Swapping hands this packet's old contents to the source, which releases them when it is
// destroyed or reassigned.
Packet& Packet::operator=(Packet&& o) noexcept {
    std::swap(c_, o.c_);
    return *this;
}
Packet::Packet(const Packet& o) : c_(std::make_unique<PacketColumns>(*o.c_)) {}
Packet& Packet::operator=(const Packet& o) {
    // The copy is complete before the old columns are released, so a failed allocation leaves this
    // packet as it was.
    if (this != &o) c_ = std::make_unique<PacketColumns>(*o.c_);
    return *this;
}
Packet::~Packet() = default;

Packet Packet::decode(std::string_view bytes) {
    ByteReader r(bytes, kWhat);
    const std::string_view magic = r.bytes(4, "identificação");
    if (magic != std::string_view(kMagic, 4)) r.fail("identificação ausente (não é um pacote de dados)");
    const std::uint16_t version = r.u16("versão");
    if (version != kVersion) r.fail("versão " + std::to_string(version) + " não suportada");
    Packet p(readFieldDefs(r));
    PacketColumns& c = *p.c_;
    const std::uint32_t rows = r.u32("número de linhas");
    // Without fields no column data would back the row count, so any number could be claimed; only
    // 0 is accepted.
    if (c.fields.empty() && rows != 0) r.fail("linhas sem campos");
    c.rows = rows;
    for (std::size_t i = 0; i < c.cols.size(); ++i) readColumn(r, c.cols[i], rows, c.fields[i].name);
    // Leftover bytes mean that the head and the data disagree, so the packet is refused even
    // though every column was read.
    if (!r.atEnd()) r.fail("dados excedentes após o último campo");
    return p;
}

std::string encodeColumns(const PacketColumns& c) {
    std::string out;
    // The sum of the column sizes plus a little for the head is only a reservation, meant to spare
    // regrowth; the output can still grow.
    std::size_t estimate = 64;
    for (const auto& col : c.cols) estimate += col.memoryBytes();
    out.reserve(estimate);
    ByteWriter w(out);
    writeHead(w, c.fields, c.rows);
    for (const auto& col : c.cols) writeColumn(w, col, c.rows);
    return out;
}

namespace {

// The null bitmap of column `c` over every part, or empty when no part has a null.
std::vector<std::uint8_t> joinedNulls(const std::vector<PacketColumns*>& parts, std::size_t c, std::size_t rows) {
    std::vector<std::uint8_t> bits;
    std::size_t first = 0;
    for (const PacketColumns* p : parts) {
        const Column& col = p->cols[c];
        if (col.hasNulls()) {
            // Sized for all rows at the first null found, so rows of parts without nulls keep a 0
            // bit.
            bits.resize((rows + 7) / 8, 0);
            if (first % 8 == 0) {  // a part that starts on a byte copies its bitmap as it is
                const std::size_t n = std::min(col.nulls.size(), (p->rows + 7) / 8);
                std::copy_n(col.nulls.begin(), n, bits.begin() + static_cast<std::ptrdiff_t>(first / 8));
            } else {
                // A part that starts inside a byte has its bits shifted into place one at a time.
                // After parts of 8 and 5 rows, the third starts at row 13, which is bit 5 of byte
                // 1.
                for (std::size_t r = 0; r < p->rows; ++r)
                    if (col.isNull(r)) bits[(first + r) >> 3] |= std::uint8_t(1u << ((first + r) & 7));
            }
        }
        first += p->rows;
    }
    return bits;
}

}  // namespace

// Only the head and the null marks are written anew; the values are borrowed, so the parts must
// outlive this object and stay unchanged. The fields come from the first part, and the others must
// have the same columns in the same order. Text offsets are rebased inside the parts themselves,
// which leaves those of later parts no longer starting their text at 0.
JoinedEncoding::JoinedEncoding(const std::vector<PacketColumns*>& parts) {
    if (parts.empty()) {
        write(encodeColumns(PacketColumns{}));
        return;
    }
    const PacketColumns& head = *parts.front();
    std::size_t rows = 0;
    for (const PacketColumns* p : parts) rows += p->rows;
    std::string start;
    ByteWriter w(start);
    writeHead(w, head.fields, rows);
    write(std::move(start));
    for (std::size_t c = 0; c < head.cols.size(); ++c) {
        const std::vector<std::uint8_t> nulls = joinedNulls(parts, c, rows);
        std::string mark;
        ByteWriter m(mark);
        m.u8(nulls.empty() ? 0 : 1);
        m.array(nulls.data(), nulls.size());
        // Borrows one fixed-width array from each part, in order, so the ranges read as a single
        // column.
        const auto each = [&](const auto& values) {
            for (const PacketColumns* p : parts) borrow(values(p->cols[c]), p->rows * sizeof(*values(p->cols[c])));
        };
        switch (head.cols[c].type) {
        case FieldType::Text: {
            std::size_t total = 0;
            for (const PacketColumns* p : parts) total += p->cols[c].offsets[p->rows];
            if (total > std::numeric_limits<std::uint32_t>::max())
                throw DataError("Pacote de dados grande demais: coluna de texto acima de 4 GB.");
            m.u32(std::uint32_t(total));
            // The leading 0 of the joined offsets is written once here, and each part then adds
            // its offsets from index 1 on. Parts with 0, 3, 5 and 0, 4 come out as 0, 3, 5, 9.
            m.u32(0);
            write(std::move(mark));
            std::vector<std::uint32_t> sizes;
            std::uint32_t base = 0;
            for (PacketColumns* p : parts) {
                std::vector<std::uint32_t>& offsets = p->cols[c].offsets;
                // The part's own text size must be saved before the loop below raises its offsets,
                // because the text bytes are borrowed afterwards with these sizes.
                sizes.push_back(offsets[p->rows]);
                if (base > 0)
                    for (std::size_t r = 1; r <= p->rows; ++r) offsets[r] += base;
                borrow(offsets.data() + 1, p->rows * sizeof(std::uint32_t));
                base += sizes.back();
            }
            for (std::size_t i = 0; i < parts.size(); ++i) borrow(parts[i]->cols[c].bytes.data(), sizes[i]);
            break;
        }
        case FieldType::Float:
            write(std::move(mark));
            each([](const Column& col) { return col.floats.data(); });
            break;
        case FieldType::Integer:
            write(std::move(mark));
            each([](const Column& col) { return col.ints.data(); });
            break;
        case FieldType::Date:
            write(std::move(mark));
            each([](const Column& col) { return col.dates.data(); });
            break;
        }
    }
}

// The range points into the stored string, so the strings in written_ must not move or change
// while ranges_ is in use.
void JoinedEncoding::write(std::string bytes) {
    written_.push_back(std::move(bytes));
    borrow(written_.back().data(), written_.back().size());
}

void JoinedEncoding::borrow(const void* data, std::size_t size) {
    // Empty ranges are left out, as an empty vector may have no data pointer to offer.
    if (size == 0) return;
    ranges_.emplace_back(static_cast<const char*>(data), size);
    size_ += size;
}

std::string JoinedEncoding::bytes() const {
    std::string out;
    out.reserve(size_);
    for (std::string_view r : ranges_) out.append(r);
    return out;
}

std::string Packet::encode() const { return encodeColumns(*c_); }

const FieldDefs& Packet::fields() const { return c_->fields; }
std::size_t Packet::rowCount() const { return c_->rows; }
int Packet::fieldIndex(std::string_view name) const { return findFieldIndex(c_->fields, name); }

bool Packet::isNull(std::size_t col, std::size_t row) const {
    // Passing the column's own type leaves only the bounds to check; the fallback type avoids
    // indexing with a bad column before checkCell can throw.
    checkCell(*c_, col, row, col < c_->cols.size() ? c_->cols[col].type : FieldType::Text);
    return c_->cols[col].isNull(row);
}
std::string_view Packet::text(std::size_t col, std::size_t row) const {
    checkCell(*c_, col, row, FieldType::Text);
    return c_->cols[col].text(row);
}
double Packet::number(std::size_t col, std::size_t row) const {
    checkCell(*c_, col, row, FieldType::Float);
    return c_->cols[col].isNull(row) ? 0.0 : c_->cols[col].floats[row];
}
std::int64_t Packet::integer(std::size_t col, std::size_t row) const {
    checkCell(*c_, col, row, FieldType::Integer);
    return c_->cols[col].isNull(row) ? 0 : c_->cols[col].ints[row];
}
Date Packet::date(std::size_t col, std::size_t row) const {
    checkCell(*c_, col, row, FieldType::Date);
    return c_->cols[col].isNull(row) ? Date{} : Date{c_->cols[col].dates[row]};
}
Value Packet::value(std::size_t col, std::size_t row) const {
    checkCell(*c_, col, row, col < c_->cols.size() ? c_->cols[col].type : FieldType::Text);
    return c_->cols[col].value(row);
}

const PacketColumns& Packet::columns() const { return *c_; }
PacketColumns& Packet::columns() { return *c_; }

// ---- PacketBuilder ----

PacketBuilder::PacketBuilder(FieldDefs fields) : p_(std::move(fields)) {}
PacketBuilder::~PacketBuilder() = default;

void PacketBuilder::reserve(std::size_t rows) {
    // The 8 bytes of text per row are only a starting guess, and longer text makes the buffer
    // grow.
    for (auto& col : p_.columns().cols) col.reserve(rows, col.type == FieldType::Text ? rows * 8 : 0);
}

// Every column gets a value before the row is counted, so all columns stay equally long even if
// the caller sets only some fields.
void PacketBuilder::addRow() {
    PacketColumns& c = p_.columns();
    for (auto& col : c.cols) col.append(std::monostate{});
    ++c.rows;
}

namespace {
// Shared by the typed setters: checks the cell and clears its null bit, leaving the caller to
// store the value. With no rows it throws before rows - 1 can wrap around.
Column& lastRowColumn(Packet& p, std::size_t col, FieldType type) {
    PacketColumns& c = p.columns();
    if (c.rows == 0) throw DataError("PacketBuilder: nenhuma linha adicionada.");
    checkCell(c, col, c.rows - 1, type);
    Column& column = c.cols[col];
    column.setNull(c.rows - 1, false);
    return column;
}
}  // namespace

void PacketBuilder::setText(std::size_t col, std::string_view v) {
    Column& c = lastRowColumn(p_, col, FieldType::Text);
    const int width = p_.fields()[col].size;
    if (width > 0) v = utf8Left(v, std::size_t(width));
    const std::size_t row = p_.rowCount() - 1;
    // Cuts back to where this row's text begins, so setting the same cell twice replaces the text
    // instead of appending to it.
    c.bytes.resize(c.offsets[row]);
    if (c.bytes.size() + v.size() > 0xFFFFFFFFu)
        throw DataError("Pacote de dados grande demais: coluna de texto acima de 4 GB.");
    c.bytes.append(v.data(), v.size());
    c.offsets[row + 1] = std::uint32_t(c.bytes.size());
}

void PacketBuilder::setFloat(std::size_t col, double v) { lastRowColumn(p_, col, FieldType::Float).floats.back() = v; }
void PacketBuilder::setInteger(std::size_t col, std::int64_t v) {
    lastRowColumn(p_, col, FieldType::Integer).ints.back() = v;
}
void PacketBuilder::setDate(std::size_t col, Date v) { lastRowColumn(p_, col, FieldType::Date).dates.back() = v.days; }

void PacketBuilder::setValue(std::size_t col, const Value& v) {
    PacketColumns& c = p_.columns();
    // Has to come before convertValue, which is given c.fields[col].
    if (col >= c.cols.size()) checkCell(c, col, 0, FieldType::Text);  // throws
    const Value conv = convertValue(c.fields[col], v);
    if (isNull(conv)) {
        if (c.rows == 0) throw DataError("PacketBuilder: nenhuma linha adicionada.");
        Column& column = c.cols[col];
        const std::size_t row = c.rows - 1;
        // Drops any text already set in this row, since decode refuses a null with text. Other
        // types keep their old slot value, which the accessors hide behind the null bit.
        if (column.type == FieldType::Text) {
            column.bytes.resize(column.offsets[row]);
            column.offsets[row + 1] = column.offsets[row];
        }
        column.setNull(row, true);
        return;
    }
    // Picks the setter by the type of the converted value; that setter checks it against the
    // column again. Null has no branch because it was handled above.
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::string>) setText(col, x);
            else if constexpr (std::is_same_v<T, double>) setFloat(col, x);
            else if constexpr (std::is_same_v<T, std::int64_t>) setInteger(col, x);
            else if constexpr (std::is_same_v<T, Date>) setDate(col, x);
        },
        conv);
}

std::size_t PacketBuilder::rowCount() const { return p_.rowCount(); }
// Callable only on an rvalue, as in std::move(builder).build(), because the packet is moved out
// and the builder is left without its rows.
Packet PacketBuilder::build() && { return std::move(p_); }
std::string PacketBuilder::encode() && { return p_.encode(); }

}  // namespace platform
