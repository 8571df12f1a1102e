// Dates as stored: TEXT 'yyyy-MM-dd' (proleptic Gregorian), which sorts and compares
// as a date on every engine.
#pragma once

#include "platform/data/field_def.h"

#include <string>
#include <string_view>

namespace server {

std::string toSqlDate(platform::Date d);
// False for anything but a valid 'yyyy-MM-dd' (years 0001 to 9999).
bool fromSqlDate(std::string_view text, platform::Date& out);
// A date of the years 0001 to 9999: one that fromSqlDate reads back.
bool storableDate(platform::Date d);

}  // namespace server
