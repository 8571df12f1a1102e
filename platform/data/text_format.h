// Text helpers of the data layer: UTF-8 widths, pt-BR numbers and dates.
#pragma once

#include "platform/data/data_export.h"

#include "platform/data/errors.h"
#include "platform/data/field_def.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Formats a number with a display format of the platform's numeric format language
// ('#', '0', ',' grouping, '.' decimal point, other characters literal; quoted text
// literal), using pt-BR separators: formatFloat("US$ ###,###,##0.00", 1234.5) is
// "US$ 1.234,50".
PLATFORM_DATA_EXPORT std::string formatFloat(std::string_view format, double value);

// Text helpers (UTF-8): width in characters, and the first n characters.
PLATFORM_DATA_EXPORT std::size_t utf8Length(std::string_view s);
PLATFORM_DATA_EXPORT std::string_view utf8Left(std::string_view s, std::size_t chars);
// `text` in double quotes for a message, cut to its first 30 characters ("…" after a cut):
// a pasted page quoted back stays one line that a message box shows whole.
PLATFORM_DATA_EXPORT std::string quotedStart(std::string_view text);

// Blanks are what texts and fixed-width codes are padded with: space, tab, carriage
// return, line feed. trimmed is the text without its leading and trailing blanks.
PLATFORM_DATA_EXPORT bool isBlank(char c);
PLATFORM_DATA_EXPORT std::string_view trimmed(std::string_view s);

// pt-BR dates: "dd/MM/yyyy" <-> Date. parseDate throws DataError on an invalid text.
PLATFORM_DATA_EXPORT std::string formatDate(Date d);
PLATFORM_DATA_EXPORT std::size_t formatDateTo(Date d,
                                              char* out);  // writes "dd/MM/yyyy" (10 chars, more for years past 9999)
PLATFORM_DATA_EXPORT Date parseDate(std::string_view text);
PLATFORM_DATA_EXPORT bool tryParseDate(std::string_view text, Date& out);
PLATFORM_DATA_EXPORT Date makeDate(int year, int month, int day);
PLATFORM_DATA_EXPORT void splitDate(Date d, int& year, int& month, int& day);

// Shortest decimal text of a double with a decimal comma ("12,5", "1", "0,1").
PLATFORM_DATA_EXPORT std::string shortestDecimal(double v);
// The same into `out` (at least 400 bytes); returns the length.
PLATFORM_DATA_EXPORT std::size_t shortestDecimalTo(double v, char* out, std::size_t capacity);

}  // namespace platform
