// One line of the stand-in's base file: a flat JSON object whose values are all
// strings.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace standin {

using FlatRecord = std::map<std::string, std::string>;

// {"a":"1","b":"x"} with the fields in the map's order, on one line.
std::string writeFlatJson(const FlatRecord& record);

// Nothing when the line is not such an object (a line cut short by a kill,
// say).
std::optional<FlatRecord> readFlatJson(std::string_view line);

// A JSON string literal of `text`, quotes included.
std::string jsonString(std::string_view text);

}  // namespace standin
