/*
 * Writes a list of field definitions to a byte stream and reads it back with checks. Both
 * functions go through the same sequence of name, type, size, label, flags and origin, so a change
 * to one must be made in the other. The reader fails at the first bad entry, so a returned list
 * has unique, non-empty names and known types.
 */
#include "platform/data/field_codec.h"

#include <string>
#include <unordered_set>

namespace platform {

namespace {
enum FieldFlags : std::uint8_t { kHidden = 1, kReadOnly = 2 };
// name length, type, size, label length, flags, origin length
constexpr std::size_t kMinFieldBytes = 4 + 1 + 4 + 4 + 1 + 4;

std::string upperName(std::string_view s) {
    std::string u(s);
    for (char& c : u)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return u;
}
}  // namespace

void writeFieldDefs(ByteWriter& w, const FieldDefs& defs) {
    w.u32(std::uint32_t(defs.size()));
    for (const auto& f : defs) {
        w.str(f.name);
        w.u8(std::uint8_t(f.type));
        // Other types write 0, because readFieldDefs rejects any other size for them.
        w.i32(f.type == FieldType::Text ? f.size : 0);
        w.str(f.label);
        w.u8(std::uint8_t((f.hidden ? kHidden : 0) | (f.readOnly ? kReadOnly : 0)));
        w.str(f.origin);
    }
}

FieldDefs readFieldDefs(ByteReader& r) {
    const std::uint32_t count = r.u32("número de campos");
    // Each field takes at least 18 bytes, so 100 remaining bytes can hold no more than 5 fields.
    // The check comes before the reserve, which would otherwise allocate for whatever count was
    // read.
    if (count > r.remaining() / kMinFieldBytes) r.fail("número de campos maior que os dados");
    FieldDefs defs;
    defs.reserve(count);
    std::unordered_set<std::string> names;
    for (std::uint32_t i = 0; i < count; ++i) {
        FieldDef f;
        f.name = std::string(r.str("nome de campo"));
        if (f.name.empty()) r.fail("campo " + std::to_string(i + 1) + " sem nome");
        if (!names.insert(upperName(f.name)).second) r.fail("campo repetido " + f.name);
        const std::uint8_t type = r.u8("tipo de campo");
        if (type < 1 || type > 4) r.fail("tipo desconhecido no campo " + f.name);
        f.type = FieldType(type);
        f.size = r.i32("tamanho de campo");
        if (f.size < 0 || f.size > kMaxTextWidth || (f.type != FieldType::Text && f.size != 0))
            r.fail("tamanho inválido no campo " + f.name);
        f.label = std::string(r.str("rótulo de campo"));
        const std::uint8_t flags = r.u8("atributos de campo");
        // Bits other than the two known flags are refused: 3 sets both, 4 fails.
        if (flags & ~(kHidden | kReadOnly)) r.fail("atributos inválidos no campo " + f.name);
        f.hidden = flags & kHidden;
        f.readOnly = flags & kReadOnly;
        f.origin = std::string(r.str("origem de campo"));
        defs.push_back(std::move(f));
    }
    return defs;
}

}  // namespace platform
