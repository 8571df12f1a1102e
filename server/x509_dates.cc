/*
 * Converts certificate times to time_t and to text, both in UTC, so the machine's time zone never
 * shifts a date.
 */
#include "server/x509_dates.h"

#include <openssl/asn1.h>

#include <cstdio>

namespace server {

std::time_t x509Time(const ASN1_TIME* t) {
    std::tm tm{};
    // ASN1_TIME_to_tm takes null as the current time, hence the test first.
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return 0;
    return timegm(&tm);
}

std::string certificateDate(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
    return text;
}

}  // namespace server
