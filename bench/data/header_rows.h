// Deterministic invoice header rows with realistic text lengths, for the benchmark.
#pragma once

#include "platform/data/field_def.h"

#include <cstddef>
#include <vector>

namespace bench {

// Row `row` of the header dataset, one value per field of invoice::headerFields().
std::vector<platform::Value> headerRow(const platform::FieldDefs& fields, std::size_t row);

}  // namespace bench
