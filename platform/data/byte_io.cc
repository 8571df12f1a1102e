/*
 * Writes length-prefixed text, refusing one too long for the 32-bit length before any output, and
 * raises the reader's DataError.
 */
#include "platform/data/byte_io.h"

#include <limits>

namespace platform {

void ByteWriter::str(std::string_view s) {
    if (s.size() > std::numeric_limits<std::uint32_t>::max())
        throw DataError("Texto grande demais para o pacote de dados.");
    u32(std::uint32_t(s.size()));
    raw(s.data(), s.size());
}

void ByteReader::fail(const std::string& why) const { throw DataError(what_ + ": " + why + "."); }

}  // namespace platform
