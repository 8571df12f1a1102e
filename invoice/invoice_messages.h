// The invoice screen's message lists: "key|text" entries in stored order. The first is
// msgPadrao's, as catalogued; the second holds the module's texts for what those entries do
// not cover (its own commands, limits, the outcome of sends and notes), "%1", "%2", ... in
// a text standing for the values put in.
#pragma once

#include "host/messages.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace cot {

const std::vector<std::string>& invoiceMessageLines();

const host::TMessages& moduleMessages();
// The module text of `key` with %1, %2, ... replaced by `values` in order.
std::string moduleText(std::string_view key, std::initializer_list<std::string_view> values = {});

}  // namespace cot
