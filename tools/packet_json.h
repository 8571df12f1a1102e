// Data packets and deltas as JSON, for operators and scripts.
//
// Packet: {"fields": [FIELD, ...], "rows": [{"NAME": VALUE, ...}, ...]}
//   FIELD: {"name": "CDFILIAL", "type": "Text"|"Float"|"Integer"|"Date", "size": 4,
//           optional "label", "hidden", "readOnly", "origin"}
//   VALUE: a string (Text), a number (Float, Integer), "yyyy-MM-dd" (Date; "dd/MM/yyyy" is
//          read too), or null. A field missing from a row object is null.
// Delta:  {"fields": [FIELD, ...], "rows": [CHANGE, ...]}
//   CHANGE: {"kind": "insert", "after": ROW} | {"kind": "delete", "before": ROW} |
//           {"kind": "modify", "before": ROW, "after": ROW}; a field missing from a
//           modify's "after" keeps its "before" value.
#pragma once

#include "platform/data/delta.h"
#include "platform/data/packet.h"

#include <string>
#include <string_view>

namespace tools {

std::string packetToJson(const platform::Packet& packet);
void appendPacketJson(std::string& out, const platform::Packet& packet);

// Raise platform::DataError with a message naming the offending place.
platform::Packet packetFromJson(std::string_view json);
platform::Delta deltaFromJson(std::string_view json);

}  // namespace tools
