/*
 * Turns an instant into the local date, time and UTC offset of an issuer. issueMoment() picks a
 * zone from the state and municipality, has utcOffsetSeconds() read that zone's file, and ZoneFile
 * finds the offset in force at the instant. The offset is then added to the UTC seconds and the
 * sum split into date and time by plain arithmetic, so the process's own time zone plays no part.
 * A failed lookup travels up as an empty value until issueMoment() makes it a LayoutError.
 */
#include "server/nfe/issue_time.h"

#include "platform/data/text_format.h"
#include "server/nfe/layout_text.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

namespace server::nfe {
namespace {

constexpr std::string_view kNoronha = "2605459";  // Fernando de Noronha (PE)

// A TZif file (RFC 8536): the transitions and the offsets they switch to. Version 2 and
// later repeat the data with 64-bit times after the 32-bit block; that block is the one read.
class ZoneFile {
public:
    explicit ZoneFile(std::string bytes) : b_(std::move(bytes)) {}

    std::optional<int> offsetAt(std::int64_t t) {
        if (b_.size() < 44 || b_.compare(0, 4, "TZif") != 0) return std::nullopt;
        std::size_t at = 0;
        Counts c = counts(at);
        if (!c.ok) return std::nullopt;
        int timeSize = 4;
        // The version is a character, so a version 1 file, with a zero byte here, stays on the
        // 32-bit block. Later versions have a second header right after the first block, with
        // counts of its own.
        if (b_[4] >= '2') {  // skip the 32-bit block to the 64-bit one
            at = 44 + blockSize(c, 4);
            c = counts(at);
            if (!c.ok) return std::nullopt;
            timeSize = 8;
        }
        std::size_t p = at + 44;
        // u32() and u64() do not check bounds; this test covers the reads that follow and must
        // stay ahead of them.
        if (p + blockSize(c, timeSize) > b_.size() || c.types == 0) return std::nullopt;
        const std::size_t times = p, indexes = times + c.transitions * timeSize, infos = indexes + c.transitions;
        std::size_t type = 0;  // before the first transition: the first type
        // Transitions are in ascending order, and one at exactly `t` already applies: with
        // transitions at 100 and 200, t = 99 keeps the first type and t = 200 takes the second
        // one's. After the last transition its type stays in force.
        for (std::size_t i = 0; i < c.transitions; ++i) {
            const std::int64_t when = timeSize == 8 ? static_cast<std::int64_t>(u64(times + 8 * i))
                                                    : static_cast<std::int32_t>(u32(times + 4 * i));
            if (when > t) break;
            type = static_cast<unsigned char>(b_[indexes + i]);
        }
        if (type >= c.types) return std::nullopt;
        // Each type record has 6 bytes and begins with the offset as a signed 32-bit number:
        // 0xFFFFD5D0 is -10800, or UTC-3.
        return static_cast<std::int32_t>(u32(infos + 6 * type));
    }

private:
    struct Counts {
        bool ok = false;
        std::size_t utLocal = 0, stdWall = 0, leaps = 0, transitions = 0, types = 0, chars = 0;
    };

    Counts counts(std::size_t header) const {
        Counts c;
        if (header + 44 > b_.size() || b_.compare(header, 4, "TZif") != 0) return c;
        c.utLocal = u32(header + 20);
        c.stdWall = u32(header + 24);
        c.leaps = u32(header + 28);
        c.transitions = u32(header + 32);
        c.types = u32(header + 36);
        c.chars = u32(header + 40);
        // A transition names its type in one byte, and the other limits turn away counts no real
        // zone file would have.
        c.ok = c.transitions < 100000 && c.types < 256 && c.leaps < 10000 && c.chars < 10000;
        return c;
    }
    static std::size_t blockSize(const Counts& c, int timeSize) {
        // A transition takes its time plus a one-byte type index, a leap second its time plus a
        // 4-byte correction. Two transitions, two types and 8 characters make 10 + 12 + 8 = 30
        // bytes with 4-byte times, 38 with 8-byte ones.
        return c.transitions * (timeSize + 1) + c.types * 6 + c.chars + c.leaps * (timeSize + 4) + c.stdWall + c.utLocal;
    }
    std::uint32_t u32(std::size_t p) const {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(b_[p + i]);
        return v;
    }
    std::uint64_t u64(std::size_t p) const { return static_cast<std::uint64_t>(u32(p)) << 32 | u32(p + 4); }

    std::string b_;
};

std::string twoDigits(long v) {
    char text[8];
    std::snprintf(text, sizeof text, "%02ld", v);
    return text;
}

}  // namespace

std::string_view issuerTimeZone(std::string_view uf, std::string_view municipality) {
    // Must come before the table, where PE alone gives the Recife zone.
    if (uf == "PE" && municipality == kNoronha) return "America/Noronha";
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 27> zones{{
        {"AC", "America/Rio_Branco"}, {"AL", "America/Maceio"},    {"AM", "America/Manaus"},
        {"AP", "America/Belem"},      {"BA", "America/Bahia"},     {"CE", "America/Fortaleza"},
        {"DF", "America/Sao_Paulo"},  {"ES", "America/Sao_Paulo"}, {"GO", "America/Sao_Paulo"},
        {"MA", "America/Fortaleza"},  {"MG", "America/Sao_Paulo"}, {"MS", "America/Campo_Grande"},
        {"MT", "America/Cuiaba"},     {"PA", "America/Belem"},     {"PB", "America/Fortaleza"},
        {"PE", "America/Recife"},     {"PI", "America/Fortaleza"}, {"PR", "America/Sao_Paulo"},
        {"RJ", "America/Sao_Paulo"},  {"RN", "America/Fortaleza"}, {"RO", "America/Porto_Velho"},
        {"RR", "America/Boa_Vista"},  {"RS", "America/Sao_Paulo"}, {"SC", "America/Sao_Paulo"},
        {"SE", "America/Maceio"},     {"SP", "America/Sao_Paulo"}, {"TO", "America/Araguaina"},
    }};
    for (const auto& [state, zone] : zones)
        if (state == uf) return zone;
    return {};
}

std::optional<int> utcOffsetSeconds(std::string_view zone, std::int64_t unixSeconds) {
    // An empty TZDIR counts as unset. The file is read on each call, so updated zone data takes
    // effect without a restart.
    const char* dir = std::getenv("TZDIR");
    std::ifstream in(std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + "/" + std::string(zone), std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ZoneFile(std::move(bytes)).offsetAt(unixSeconds);
}

IssueMoment issueMoment(std::string_view uf, std::string_view municipality, std::chrono::system_clock::time_point now) {
    const std::string_view zone = issuerTimeZone(uf, municipality);
    if (zone.empty())
        throw LayoutError("A UF da empresa (\"" + std::string(uf) + "\") não tem fuso horário conhecido.");
    const std::int64_t utc = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    const auto offset = utcOffsetSeconds(zone, utc);
    if (!offset)
        throw LayoutError("O fuso horário " + std::string(zone) + " da UF " + std::string(uf) +
                          " não está nos dados de fuso do sistema (pacote tzdata).");
    const std::int64_t local = utc + *offset;
    std::int64_t days = local / 86400, inDay = local % 86400;
    // Division truncates toward zero, so a local time before 1970 needs a step back: -10800 gives
    // day 0 and -10800 seconds, corrected to day -1 and 75600, which is 21:00 on 31 December 1969.
    if (inDay < 0) inDay += 86400, --days;
    IssueMoment m;
    platform::splitDate(platform::Date{static_cast<std::int32_t>(days)}, m.year, m.month, m.day);
    // The sign is set aside and written separately, so that hours and minutes divide as positive
    // numbers: -12600 gives 210 minutes, "-03:30".
    const int minutes = (*offset < 0 ? -*offset : *offset) / 60;
    m.time = twoDigits(inDay / 3600) + ":" + twoDigits(inDay / 60 % 60) + ":" + twoDigits(inDay % 60) +
             (*offset < 0 ? "-" : "+") + twoDigits(minutes / 60) + ":" + twoDigits(minutes % 60);
    return m;
}

}  // namespace server::nfe
