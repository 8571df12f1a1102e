// Writing a file whole or not at all: the bytes go to a file beside the target, which is
// then renamed over it, so a failed write never leaves a half file under the chosen name.
#pragma once

#include "platform/data/data_export.h"

#include <string>

namespace platform {

// False when the file could not be written or renamed (nothing is left behind then).
PLATFORM_DATA_EXPORT bool writeWholeFile(const std::string& path, const std::string& bytes);

}  // namespace platform
