// Encoding of field definitions, shared by packets and deltas.
#pragma once

#include "platform/data/data_export.h"

#include "platform/data/byte_io.h"
#include "platform/data/field_def.h"

namespace platform {

PLATFORM_DATA_EXPORT void writeFieldDefs(ByteWriter& w, const FieldDefs& defs);
// Checks names (non-empty, unique ignoring case), types and widths.
PLATFORM_DATA_EXPORT FieldDefs readFieldDefs(ByteReader& r);

// Widest Text field a packet may declare, in characters.
inline constexpr int kMaxTextWidth = 1 << 20;

}  // namespace platform
