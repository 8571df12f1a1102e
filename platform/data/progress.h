// How far a long operation has come: called now and then with the work done out of the
// total. Returning false asks the operation to stop, where it can stop (an export can, a
// sort runs to its end).
#pragma once

#include <cstddef>
#include <functional>

namespace platform {

using ProgressFn = std::function<bool(std::size_t done, std::size_t total)>;

}  // namespace platform
