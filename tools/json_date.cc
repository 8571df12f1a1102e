/*
 * Writes dates as ISO text and reads ISO or pt-BR text, leaving the calendar check for both forms
 * to platform::tryParseDate.
 */
#include "tools/json_date.h"

#include "platform/data/client_dataset.h"

#include <cstdio>

namespace tools {

std::string isoDate(platform::Date d) {
    int y, m, day;
    platform::splitDate(d, y, m, day);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, day);
    return buf;
}

bool tryParseAnyDate(std::string_view text, platform::Date& out) {
    const std::string s(text);
    int y, m, d;
    char tail;
    // The tail must stay unread: "2024-3-011" gives day 01 and a fourth conversion, so it is not
    // taken as ISO.
    if (s.size() == 10 && std::sscanf(s.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) == 3) {
        // Read back through the pt-BR parser, which checks the calendar.
        char br[16];
        std::snprintf(br, sizeof br, "%02d/%02d/%04d", d, m, y);
        return platform::tryParseDate(br, out);
    }
    return platform::tryParseDate(s, out);
}

}  // namespace tools
