// Writing a file whole or not at all: the bytes go to a file beside the target, which is
// then renamed over it, so a failed write never leaves a half file under the chosen name.
#pragma once

#include <string>

namespace platform {

// False when the file could not be written or renamed (nothing is left behind then).
bool writeWholeFile(const std::string& path, const std::string& bytes);

}  // namespace platform
