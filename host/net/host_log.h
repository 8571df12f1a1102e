// The host's log: what the user is not shown but whoever looks after the workstation needs,
// such as the transport's own (English) detail of a failed call, or the embedded server
// ending and being started again. One line per event, on standard error by default.
#pragma once

#include "host/net/net_export.h"

#include <functional>
#include <string>

namespace host {

using HostLogSink = std::function<void(const std::string& line)>;

// Replaces where the lines go (tests capture them); an empty sink restores standard error.
// Returns the sink in force before.
HOST_NET_EXPORT HostLogSink setHostLogSink(HostLogSink sink);

// Writes one line; safe from any thread.
HOST_NET_EXPORT void logHostLine(const std::string& line);

}  // namespace host
