// The NF-e's moment of issue in the issuer's own time zone, from the system's tz data.
#include "server/nfe/issue_time.h"
#include "server/nfe/layout_text.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace server::nfe;

std::chrono::system_clock::time_point utc(std::int64_t unixSeconds) {
    return std::chrono::system_clock::time_point(std::chrono::seconds(unixSeconds));
}

// Joins the two halves of the moment: the date comes as numbers, while m.time already carries the
// offset, as in "00:00:00-03:00".
std::string text(const IssueMoment& m) {
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", m.year, m.month, m.day);
    return std::string(date) + "T" + m.time;
}

TEST(IssueTime, EachStateIssuesInItsOwnZone) {
    // At this instant the date itself depends on the zone: São Paulo is already in 2027 while
    // Manaus, an hour behind, is still in 2026.
    const std::int64_t newYear = 1798772400;  // 2027-01-01T03:00:00Z: midnight in Brasília
    const struct {
        const char* uf;
        const char* municipality;
        const char* expected;
    } cases[] = {
        {"SP", "3550308", "2027-01-01T00:00:00-03:00"}, {"AM", "1302603", "2026-12-31T23:00:00-04:00"},  // Manaus
        {"MT", "5103403", "2026-12-31T23:00:00-04:00"},  // Cuiabá
        {"AC", "1200401", "2026-12-31T22:00:00-05:00"},  // Rio Branco
        {"PE", "2611606", "2027-01-01T00:00:00-03:00"},  // Recife
        {"PE", "2605459", "2027-01-01T01:00:00-02:00"},  // Fernando de Noronha
        {"RR", "1400100", "2026-12-31T23:00:00-04:00"}, {"BA", "2927408", "2027-01-01T00:00:00-03:00"},
    };
    // The two PE rows differ only in the municipality and expect offsets an hour apart, so the
    // state alone cannot decide the zone.
    for (const auto& c : cases) EXPECT_EQ(text(issueMoment(c.uf, c.municipality, utc(newYear))), c.expected) << c.uf;
}

TEST(IssueTime, PastRulesComeFromTheTimeZoneData) {
    // São Paulo kept daylight saving time until February 2019; Mato Grosso too.
    const std::int64_t summer2018 = 1545134400;  // 2018-12-18T12:00:00Z
    // 12:00 UTC is 10:00 here at -02:00, an hour ahead of the -03:00 expected in the test above.
    // Cuiabá moves by an hour too and Manaus does not, so a fixed offset for each state would
    // fail.
    EXPECT_EQ(text(issueMoment("SP", "3550308", utc(summer2018))), "2018-12-18T10:00:00-02:00");
    EXPECT_EQ(text(issueMoment("MT", "5103403", utc(summer2018))), "2018-12-18T09:00:00-03:00");
    EXPECT_EQ(text(issueMoment("AM", "1302603", utc(summer2018))), "2018-12-18T08:00:00-04:00");
}

TEST(IssueTime, AnUnknownStateOrMissingZoneDataIsAPortugueseRefusal) {
    try {
        issueMoment("EX", "9999999", utc(0));
        // Reached only if nothing was thrown.
        ADD_FAILURE() << "a zone for EX";
    } catch (const LayoutError& e) {
        EXPECT_STREQ(e.what(), "A UF da empresa (\"EX\") não tem fuso horário conhecido.");
    }
    const char* before = std::getenv("TZDIR");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string kept = before ? before : "";
    ::setenv("TZDIR", "/nonexistent", 1);
    try {
        // Tests run earlier in this process may have resolved Manaus already, so this passes only
        // if the zone data is looked up afresh.
        issueMoment("AM", "1302603", utc(0));
        ADD_FAILURE() << "a zone without its data";
    } catch (const LayoutError& e) {
        EXPECT_STREQ(e.what(),
                     "O fuso horário America/Manaus da UF AM não está nos dados de fuso do sistema (pacote tzdata).");
    }
    // A variable that was unset is removed again rather than left empty, so that later tests find
    // the environment as it was.
    if (before) ::setenv("TZDIR", kept.c_str(), 1);
    else ::unsetenv("TZDIR");
}

}  // namespace
