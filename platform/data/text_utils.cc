// UTF-8 widths, pt-BR dates and shortest decimal texts.
#include "platform/data/text_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {
// Bytes after the first of a UTF-8 character have the form 10xxxxxx.
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

// Counts character starts; stray continuation bytes of malformed text count as nothing.
std::size_t utf8Length(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if (!isContinuation(c)) ++n;
    return n;
}

std::string_view utf8Left(std::string_view s, std::size_t chars) {
    if (s.size() <= chars) return s;  // never more characters than bytes
    std::size_t seen = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (!isContinuation(static_cast<unsigned char>(s[i]))) {
            // Cuts at the start of the first character too many, which keeps the last one whole:
            // "éa" cut to 1 stops at byte 2, after both bytes of the é.
            if (seen == chars) return s.substr(0, i);
            ++seen;
        }
    }
    return s;
}

// Civil calendar <-> day number (proleptic Gregorian), days since 1970-01-01.
Date makeDate(int year, int month, int day) {
    // The year is counted from March, which puts the leap day at its very end; January and
    // February belong to the year before.
    const int y = year - (month <= 2 ? 1 : 0);
    // Eras are blocks of 400 years, 146097 days each. Division truncates toward zero, so negative
    // years are shifted to round down and yoe stays in 0..399.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned mp = unsigned(month + (month > 2 ? -3 : 9));
    // Days before month mp, with March as 0: April gives (153 + 2) / 5 = 31.
    const unsigned doy = (153 * mp + 2) / 5 + unsigned(day) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 2000-03-01 the era is 5 and
    // doe 0, so the result is 730485 - 719468 = 11017.
    return Date{std::int32_t(era * 146097 + int(doe) - 719468)};
}

// Undoes makeDate step by step. The sum is 64 bits wide because adding the shift could overflow
// the 32-bit day number.
void splitDate(Date d, int& year, int& month, int& day) {
    const std::int64_t z = std::int64_t(d.days) + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Takes the leap days out before dividing by 365. On the last day of an era, 146096, this
    // gives 145999 / 365 = 399 and not 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(std::int64_t(yoe) + era * 400 + (month <= 2 ? 1 : 0));
}

std::size_t formatDateTo(Date d, char* out) {
    int y, m, day;
    splitDate(d, y, m, day);
    // The digit arithmetic below works for four-digit years. Here snprintf may use up to 32 bytes,
    // so callers need a buffer of that size.
    if (y < 0 || y > 9999) return std::size_t(std::snprintf(out, 32, "%02d/%02d/%04d", day, m, y));
    out[0] = char('0' + day / 10);
    out[1] = char('0' + day % 10);
    out[2] = '/';
    out[3] = char('0' + m / 10);
    out[4] = char('0' + m % 10);
    out[5] = '/';
    out[6] = char('0' + y / 1000);
    out[7] = char('0' + y / 100 % 10);
    out[8] = char('0' + y / 10 % 10);
    out[9] = char('0' + y % 10);
    return 10;
}

std::string formatDate(Date d) {
    char buf[32];
    return std::string(buf, formatDateTo(d, buf));
}

namespace {
// Consumes digits from the front of s and leaves the rest: with a maximum of 2, "123/" yields 12
// and leaves "3/", which fails the caller's test for a slash. The maximum also keeps out from
// overflowing.
bool readNumber(std::string_view& s, int minDigits, int maxDigits, int& out) {
    int digits = 0;
    out = 0;
    while (!s.empty() && s.front() >= '0' && s.front() <= '9' && digits < maxDigits) {
        out = out * 10 + (s.front() - '0');
        s.remove_prefix(1);
        ++digits;
    }
    return digits >= minDigits;
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table; tryParseDate tests it earlier in the same
// condition.
int daysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

}  // namespace

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Accepts "d/M/yyyy" with one or two digits for day and month and four for the year.
std::string quotedStart(std::string_view text) {
    constexpr std::size_t kQuotedChars = 30;
    const std::string_view shown = utf8Left(text, kQuotedChars);
    // The view is shorter in bytes exactly when something was cut, so the ellipsis needs no second
    // count.
    return "\"" + std::string(shown) + (shown.size() < text.size() ? "…\"" : "\"");
}

// Blanks around the date are accepted, other text is not. out is written on success alone.
bool tryParseDate(std::string_view text, Date& out) {
    std::string_view s = trimmed(text);
    int d, m, y;
    if (!readNumber(s, 1, 2, d) || s.empty() || s.front() != '/') return false;
    s.remove_prefix(1);
    if (!readNumber(s, 1, 2, m) || s.empty() || s.front() != '/') return false;
    s.remove_prefix(1);
    if (!readNumber(s, 4, 4, y) || !s.empty()) return false;
    // The calendar has no year 0: 1 BC is followed by AD 1.
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) return false;
    out = makeDate(y, m, d);
    return true;
}

Date parseDate(std::string_view text) {
    Date d;
    if (!tryParseDate(text, d)) throw DataError("\"" + std::string(text) + "\" não é uma data válida (dd/mm/aaaa).");
    return d;
}

namespace {
// Values below 1e9 with at most six decimals (money, percentages): the nearest six-decimal
// number is unique there, so when it reads back as v, it without its trailing zeros is
// the shortest text. Returns 0 for every other value.
std::size_t fewDecimalsTo(double v, char* out) {
    const double a = std::fabs(v);
    // Written as a negation so that NaN, which fails every comparison, leaves here along with
    // infinity and large values.
    if (!(a < 1e9)) return 0;
    const auto scaled = std::uint64_t(std::llround(a * 1e6));  // below 2^53: exact as a double
    // The sum 0.1 + 0.2 scales to 300000, which reads back as 0.3 and not as the same double, so
    // it goes the general way.
    if (double(scaled) / 1e6 != a) return 0;
    char digits[24];
    std::size_t n = std::size_t(std::to_chars(digits, digits + sizeof digits, scaled).ptr - digits);
    std::size_t decimals = 6;
    // Drops zeros from the decimals, not from the whole part: 12.5 goes from 12500000 with 6
    // decimals to 125 with 1, written as "12,5".
    while (decimals > 0 && digits[n - 1] == '0') {
        --n;
        --decimals;
    }
    std::size_t len = 0;
    if (v < 0) out[len++] = '-';
    // 0.05 is left as the digit 5 with 2 decimals, so one zero goes between the comma and the 5.
    if (n <= decimals) {  // "0,05": zeros before the first digit
        out[len++] = '0';
        out[len++] = ',';
        for (std::size_t i = n; i < decimals; ++i) out[len++] = '0';
        std::memcpy(out + len, digits, n);
        return len + n;
    }
    std::memcpy(out + len, digits, n - decimals);
    len += n - decimals;
    if (decimals > 0) {
        out[len++] = ',';
        std::memcpy(out + len, digits + n - decimals, decimals);
        len += decimals;
    }
    return len;
}
}  // namespace

std::size_t shortestDecimalTo(double v, char* out, std::size_t capacity) {
    // Must come before fewDecimalsTo, whose zero stripping relies on a nonzero digit to stop at.
    if (v == 0) {  // also -0
        out[0] = '0';
        return 1;
    }
    if (const std::size_t n = fewDecimalsTo(v, out)) return n;
    // Without a precision, to_chars gives the shortest digits that read back as v, with a point
    // whatever the locale.
    auto res = std::to_chars(out, out + capacity, v, std::chars_format::fixed);
    for (char* p = out; p != res.ptr; ++p)
        if (*p == '.') *p = ',';
    return std::size_t(res.ptr - out);
}

std::string shortestDecimal(double v) {
    char buf[400];
    return std::string(buf, shortestDecimalTo(v, buf, sizeof buf));
}

}  // namespace platform
