/*
 * Makes invoice rows from the row number and the column's position alone, so the same arguments
 * give the same row again. headerRow picks a value by field type and leaves texts to textFor,
 * which hashes row and column. The field's width then decides between a zero-filled code, a run of
 * digits and a string of words.
 */
#include "bench/data/header_rows.h"

#include "platform/data/text_format.h"

#include <string>

namespace bench {

namespace {
const char* const kWords[] = {"São",     "Paulo",  "Comércio",  "Exportação", "Ltda", "Rua",    "das",  "Flores",
                              "Avenida", "Brasil", "Indústria", "Têxtil",     "Café", "Açúcar", "Norte"};

// Text of about 45% of the width (codes fill theirs), built from words.
std::string textFor(const platform::FieldDef& f, std::size_t row, std::size_t col) {
    std::uint64_t h = (row + 1) * 2654435761u + col * 40503u;
    if (f.size <= 4) {
        std::string code = std::to_string(h % 10000);
        return std::string(std::size_t(f.size) > code.size() ? std::size_t(f.size) - code.size() : 0, '0') + code;
    }
    if (f.size <= 21) return std::to_string(h % 100000000000ull).substr(0, std::size_t(f.size));
    std::string s;
    // A width of 60 gives 60 * 45 / 100 = 27 characters.
    const std::size_t target = std::size_t(f.size) * 45 / 100;
    while (platform::utf8Length(s) < target) {
        if (!s.empty()) s += ' ';
        s += kWords[h % 15];
        // Steps the hash so the next word differs; unsigned overflow wraps, which is well defined.
        h = h * 6364136223846793005ull + 1442695040888963407ull;
    }
    // The last word may pass the width, so the text is cut.
    return std::string(platform::utf8Left(s, std::size_t(f.size)));
}
}  // namespace

std::vector<platform::Value> headerRow(const platform::FieldDefs& fields, std::size_t row) {
    std::vector<platform::Value> v;
    v.reserve(fields.size());
    for (std::size_t c = 0; c < fields.size(); ++c) {
        switch (fields[c].type) {
        case platform::FieldType::Text: v.emplace_back(textFor(fields[c], row, c)); break;
        case platform::FieldType::Float: v.emplace_back(double(row % 100000) * 1.25 + double(c)); break;
        case platform::FieldType::Integer: v.emplace_back(std::int64_t(row)); break;
        case platform::FieldType::Date: v.emplace_back(platform::Date{std::int32_t(19000 + row % 700)}); break;
        }
    }
    return v;
}

}  // namespace bench
