// The moment of issue of an NF-e (dhEmi) in the local time of the issuer: Brazil has four
// offsets (UTC-2 on Fernando de Noronha, UTC-3 in most states, UTC-4 in Amazonas, Mato
// Grosso and others, UTC-5 in Acre), taken from the system's time zone data (tzdata), so
// that a past change of a state's rules (daylight saving until 2019) comes from the data.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace server::nfe {

// The IANA zone of an issuer in state `uf` (IBGE municipality code `municipality`, which
// singles out Fernando de Noronha, a district of Pernambuco); empty for an unknown state.
std::string_view issuerTimeZone(std::string_view uf, std::string_view municipality);

// The offset from UTC, in seconds, of `zone` at the instant `unixSeconds`, read from
// $TZDIR (default /usr/share/zoneinfo); empty when the zone's file is missing or unreadable.
std::optional<int> utcOffsetSeconds(std::string_view zone, std::int64_t unixSeconds);

struct IssueMoment {
    int year = 0, month = 0, day = 0;
    std::string time;  // "hh:mm:ss-03:00"
};

// `now` in the issuer's local time. Throws LayoutError in Portuguese when the state has no
// zone or the system lacks its time zone data.
IssueMoment issueMoment(std::string_view uf, std::string_view municipality, std::chrono::system_clock::time_point now);

}  // namespace server::nfe
