// The filter dialog's message list: "key|text" entries in stored order.
#pragma once

#include <string>
#include <vector>

namespace cot {

const std::vector<std::string>& filterMessageLines();
// What the list yields for the pick-list keys it does not hold ("Filial", "Cliente",
// "not_cli"): the lookup buttons' own titles and empty-list texts.
const std::vector<std::string>& filterPickTitleLines();

}  // namespace cot
