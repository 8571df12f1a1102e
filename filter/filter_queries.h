// The filter dialog's two pick lists: every branch, and every client by inscription.
#pragma once

#include "invoice/query_def.h"

namespace cot {

const QueryDef& adqFilialDef();
const QueryDef& adqClienteDef();

}  // namespace cot
