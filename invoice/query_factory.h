// Builds the host query component from a reference query's declaration.
#pragma once

#include "host/adoib_query.h"
#include "invoice/query_def.h"

#include <memory>

namespace cot {

// A closed query with the declared SQL lines and result fields.
std::unique_ptr<host::TADOIBQuery> makeQuery(const QueryDef& def);

}  // namespace cot
