/*
 * Formats numbers for JSON with std::to_chars, which ignores the locale, so the decimal mark is a
 * dot everywhere.
 */
#include "tools/json_writer.h"

#include <charconv>
#include <cmath>

namespace tools {

void appendJsonNumber(std::string& out, double v) {
    // JSON has no number for these.
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void appendJsonNumber(std::string& out, std::int64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

}  // namespace tools
