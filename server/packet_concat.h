// Joins packets of the same fields, read in parts, into one packet: the rows of each part
// in order, column by column (no per-row work for numbers and dates).
#pragma once

#include "platform/data/packet.h"

#include <vector>

namespace server {

platform::Packet concatPackets(std::vector<platform::Packet> parts);

}  // namespace server
