// Fiscal note generation from the invoice screen: the pieces that do not need the screen.
#pragma once

#include "platform/data/packet.h"

#include <cstddef>

namespace cot {

// The header list with its row `row` replaced by row `storedRow` of `stored` (fields are
// matched by name; a field `stored` lacks keeps the list's value).
platform::Packet listWithStoredRow(const platform::Packet& list, std::size_t row, const platform::Packet& stored,
                                   std::size_t storedRow);

}  // namespace cot
