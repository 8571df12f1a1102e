// Loading packets into a ClientDataSet: field matching, type widening, width cuts.
#include "platform/data/dataset_impl.h"
#include "platform/data/text_format.h"
#include "platform/data/value_convert.h"

#include <algorithm>
#include <cctype>
#include <numeric>

namespace platform {

namespace {
// Slots of null rows are converted along with the rest; the null flags, taken over from the source
// column, still mark them as null.
Column widenToFloat(Column&& ints, std::size_t rows) {
    Column c(FieldType::Float);
    c.nulls = std::move(ints.nulls);
    c.floats.resize(rows);
    for (std::size_t i = 0; i < rows; ++i) c.floats[i] = double(ints.ints[i]);
    return c;
}

// Rebuilds a text column only when some value is wider than `width` characters.
void cutTexts(Column& c, std::size_t rows, int width) {
    // A width of zero or less means the field has no limit.
    if (width <= 0) return;
    const std::size_t w = std::size_t(width);
    std::uint32_t longest = 0;  // bytes; a text within `width` bytes is within width characters
    for (std::size_t i = 0; i < rows; ++i) longest = std::max(longest, c.offsets[i + 1] - c.offsets[i]);
    if (longest <= w) return;
    bool needed = false;
    // Characters are counted only for texts whose byte length exceeds the width. With width 5,
    // "ação" has 6 bytes but 4 characters, so it alone causes no rebuild.
    for (std::size_t i = 0; i < rows && !needed; ++i)
        needed = c.offsets[i + 1] - c.offsets[i] > w && utf8Length(c.text(i)) > w;
    if (!needed) return;
    Column cut(FieldType::Text);
    cut.nulls = c.nulls;
    cut.reserve(rows, c.bytes.size());
    for (std::size_t i = 0; i < rows; ++i) {
        cut.bytes += utf8Left(c.text(i), w);
        // Each entry is the end of one text and the start of the next, so null rows need one too
        // or later rows would shift. With width 3, "Maria" and "Jo" are stored as "MarJo" with
        // ends 3 and 5.
        cut.offsets.push_back(std::uint32_t(cut.bytes.size()));
    }
    c = std::move(cut);
}

// Widening goes one way only: a declared Integer refuses a Float column, whose fractions it could
// not hold.
bool compatible(FieldType declared, FieldType got) {
    return declared == got || (declared == FieldType::Float && got == FieldType::Integer);
}

// The packet's columns in the order of the declared fields, undeclared ones after them.
// Throws before touching anything when a declared field is missing or incompatible.
PacketColumns matchDeclared(const FieldDefs& declared, PacketColumns&& in) {
    std::vector<int> source(declared.size());
    for (std::size_t i = 0; i < declared.size(); ++i) {
        const FieldDef& d = declared[i];
        const int idx = findFieldIndex(in.fields, d.name);
        if (idx < 0) throw DataError("O pacote de dados não contém o campo " + d.name + ".");
        const FieldType got = in.fields[std::size_t(idx)].type;
        if (!compatible(d.type, got))
            throw DataError("O campo " + d.name + " do pacote de dados é do tipo " + typeName(got) +
                            ", incompatível com o tipo " + typeName(d.type) + " declarado.");
        source[i] = idx;
    }
    PacketColumns out(FieldDefs{});
    out.rows = in.rows;
    std::vector<bool> used(in.cols.size(), false);
    for (std::size_t i = 0; i < declared.size(); ++i) {
        const std::size_t s = std::size_t(source[i]);
        used[s] = true;
        // The declared definition replaces the packet's, so its size is the one loadPacket later
        // cuts texts to.
        out.fields.push_back(declared[i]);
        if (declared[i].type == FieldType::Float && in.cols[s].type == FieldType::Integer)
            out.cols.push_back(widenToFloat(std::move(in.cols[s]), in.rows));
        else out.cols.push_back(std::move(in.cols[s]));
    }
    for (std::size_t s = 0; s < in.cols.size(); ++s) {
        if (used[s]) continue;
        out.fields.push_back(std::move(in.fields[s]));
        out.cols.push_back(std::move(in.cols[s]));
    }
    return out;
}
}  // namespace

// The whole list is checked before Close, so a rejected declaration leaves the data set as it was.
// An empty list removes the declaration, and loadPacket then takes the packet's fields as they
// come.
void ClientDataSet::setFieldDefs(FieldDefs defs) {
    auto sameName = [](const std::string& a, const std::string& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
        });
    };
    // Names differing only in case count as repeated. Two declarations of one name would find the
    // same packet column in matchDeclared, which can move it out only once.
    for (std::size_t i = 0; i < defs.size(); ++i)
        if (defs[i].name.empty() ||
            std::any_of(defs.begin(), defs.begin() + std::ptrdiff_t(i),
                        [&](const FieldDef& earlier) { return sameName(earlier.name, defs[i].name); }))
            throw DataError("Declaração de campos inválida em " + name() + ": campo \"" + defs[i].name +
                            "\" vazio ou repetido.");
    Close();
    d_->declared = std::move(defs);
    d_->base = PacketColumns(d_->declared);
    d_->rebuildFields();
}

// After a load these are the fields in use, including packet fields that were never declared.
const FieldDefs& ClientDataSet::fieldDefs() const { return d_->defs(); }

void ClientDataSet::SetData(std::string_view packetBytes) { loadPacket(Packet::decode(packetBytes)); }

void ClientDataSet::loadPacket(Packet packet) {
    PacketColumns& in = packet.columns();
    // Matching and cutting work on local columns, so a mismatch throws while the current rows are
    // still in place.
    PacketColumns cols = d_->declared.empty() ? std::move(in) : matchDeclared(d_->declared, std::move(in));
    for (std::size_t i = 0; i < cols.cols.size(); ++i)
        if (cols.fields[i].type == FieldType::Text) cutTexts(cols.cols[i], cols.rows, cols.fields[i].size);
    // Read before install, which empties the log.
    const bool logged = !d_->log.empty();
    d_->install(std::move(cols));
    // install has emptied the edit buffer, so state and cursor must be reset before observers read
    // any field.
    d_->state = DataSetState::Browse;
    d_->cur = d_->rowCount() > 0 ? 0 : -1;
    d_->bof = true;
    d_->eof = d_->rowCount() == 0;
    d_->notify([](DataSetObserver& o) {
        o.dataSetChanged();
        o.stateChanged();
    });
    if (logged) d_->logCleared();
    d_->fire(AfterScroll);
}

void ClientDataSet::Impl::install(PacketColumns cols) {
    base = std::move(cols);
    order.resize(base.rows);
    std::iota(order.begin(), order.end(), 0u);
    overlay.clear();
    log.clear();
    // Must precede sortRows, which sizes its key table by nextId. Three rows get ids 0 to 2, and
    // the next insert starts at 3.
    nextId = std::uint32_t(base.rows);
    buffer.clear();
    modified = false;
    rebuildFields();
    // Ids left from the previous rows would otherwise be sorted instead of the new order. A chosen
    // index survives the load and is applied again here.
    natural.clear();
    sortRows();
}

// Keeps the Field objects (and their handlers and formats) of fields that remain.
void ClientDataSet::Impl::rebuildFields() {
    std::vector<std::unique_ptr<Field>> next;
    std::vector<std::string> names;
    next.reserve(base.fields.size());
    for (std::size_t i = 0; i < base.fields.size(); ++i) {
        std::unique_ptr<Field> f;
        // A Field already moved out is null and gets skipped, so it is never handed out twice.
        // Going from A, B to B, C keeps B with index 0, creates C and destroys A.
        for (std::size_t k = 0; k < fields.size(); ++k)
            if (fields[k] && fieldNames[k] == base.fields[i].name) {
                f = std::move(fields[k]);
                break;
            }
        if (!f) f = std::make_unique<Field>(ds, int(i));
        f->index_ = int(i);
        next.push_back(std::move(f));
        names.push_back(base.fields[i].name);
    }
    fields = std::move(next);
    fieldNames = std::move(names);
}

}  // namespace platform
