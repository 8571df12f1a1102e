/*
 * Writes the bytes to a temporary name next to the target, then renames it into place, removing
 * the temporary on failure.
 */
#include "platform/data/whole_file.h"

#include <cstdio>
#include <fstream>

namespace platform {

bool writeWholeFile(const std::string& path, const std::string& bytes) {
    const std::string partial = path + ".parcial";
    {
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        file << bytes;
        // Closing flushes the buffer, so a full disk may show only now; the stream is tested
        // afterwards.
        file.close();
        if (!file) {
            std::remove(partial.c_str());
            return false;
        }
    }
    if (std::rename(partial.c_str(), path.c_str()) == 0) return true;
    std::remove(partial.c_str());
    return false;
}

}  // namespace platform
