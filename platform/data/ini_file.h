// Settings files in INI form, read strictly: every line is a comment (";" or "#"), a
// section ("[name]"), a "key = value" pair or blank; anything else is refused with the
// file and line. A value in double quotes keeps its blanks and ';' and loses the quotes.
// Texts from the file are quoted in messages with invalid UTF-8 bytes written as "\xHH".
#pragma once

#include "platform/data/data_export.h"

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct PLATFORM_DATA_EXPORT IniEntry {
    std::string section;  // empty before the first section
    std::string key;
    std::string value;
    int line = 0;
};

struct PLATFORM_DATA_EXPORT IniFile {
    std::string path;
    std::vector<IniEntry> entries;
    std::vector<std::pair<std::string, int>> sections;  // every section header, with its line

    // "PATH:LINE" of a line, escaped, for messages.
    std::string where(int line) const;
};

// Raises platform::Error (Portuguese, naming the file and line) when the file cannot be
// read or a line is malformed.
PLATFORM_DATA_EXPORT IniFile readIniFile(const std::string& path);
PLATFORM_DATA_EXPORT IniFile parseIni(std::string_view text, const std::string& path);

}  // namespace platform
