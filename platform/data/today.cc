/*
 * Reads the system clock and breaks it down in the machine's time zone to build a date.
 */
#include "platform/data/today.h"

#include "platform/data/text_format.h"

#include <ctime>

namespace platform {

Date today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, so 2024 in March arrives as 124 and 2.
    return makeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

}  // namespace platform
