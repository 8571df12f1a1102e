/*
 * Converts between a day count from 1970-01-01 and 'yyyy-MM-dd' text. Writing goes through
 * civilFromDays; reading checks the text's shape, digits and calendar ranges before daysFromCivil
 * computes the count. storableDate tests the same range of years on the count itself.
 */
#include "server/storage/sql_date.h"

#include <cstdio>

namespace server {
namespace {

// Days since 1970-01-01 of a civil date, and back (H. Hinnant's algorithms).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // The year is taken to start in March, so a leap day falls last: 2024-02-29 becomes day 365
    // (doy) of year 2023. For 2024-03-01, era is 5, yoe 24, doy 0 and doe 8766, giving 730485 +
    // 8766 - 719468 = 19783.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts from March as 0, so 10 and 11 are January and February, which belong to the next
    // civil year.
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

unsigned daysInMonth(std::int64_t y, unsigned m) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

// Has no overflow check: the caller passes two or four characters. Empty text would read as 0.
bool readNumber(std::string_view s, unsigned& out) {
    out = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

}  // namespace

std::string toSqlDate(platform::Date d) {
    std::int64_t y;
    unsigned m, day;
    civilFromDays(d.days, y, m, day);
    char buf[32];
    // Year 10000 would print five digits, which fromSqlDate refuses and which sort before 9999.
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, day);
    return buf;
}

bool fromSqlDate(std::string_view text, platform::Date& out) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    unsigned y, m, d;
    if (!readNumber(text.substr(0, 4), y) || !readNumber(text.substr(5, 2), m) || !readNumber(text.substr(8, 2), d))
        return false;
    // The month range is tested first because daysInMonth indexes its table with m - 1.
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) return false;
    out.days = static_cast<std::int32_t>(daysFromCivil(y, m, d));
    return true;
}

bool storableDate(platform::Date d) {
    static const std::int64_t first = daysFromCivil(1, 1, 1), last = daysFromCivil(9999, 12, 31);
    return d.days >= first && d.days <= last;
}

}  // namespace server
