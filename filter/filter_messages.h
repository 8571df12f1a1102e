// The filter dialog's message list: "key|text" entries in stored order.
#pragma once

#include <string>
#include <vector>

namespace cot {

const std::vector<std::string>& filterMessageLines();

}  // namespace cot
