// Decodes arbitrary bytes as a delta; accepted deltas must re-encode stably.
#include "platform/data/delta.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    platform::Delta d;
    try {
        d = platform::Delta::decode(bytes);
    } catch (const platform::DataError&) {
        return 0;
    }
    const std::string once = d.encode();
    if (once != bytes) std::abort();  // the delta encoding is canonical
    return 0;
}
