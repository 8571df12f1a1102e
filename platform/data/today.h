// Today's date on this machine (local time), without time of day. The one source of
// "today" for the client, the server and the tools.
#pragma once

#include "platform/data/data_export.h"

#include "platform/data/field_def.h"

namespace platform {

PLATFORM_DATA_EXPORT Date today();

}  // namespace platform
