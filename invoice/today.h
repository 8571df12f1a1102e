// Today's date on the workstation, without time of day.
#pragma once

#include "platform/data/field_def.h"

namespace cot {

platform::Date today();

}  // namespace cot
