// gRPC's own log lines (a port it cannot bind, a handshake that failed, a connection cut)
// go into the server's log at its level filter: those known said in Portuguese, any other
// named as gRPC's, cut short and escaped. gRPC's lines carry causes and header names,
// never a request's bytes.
#pragma once

#include "server/logger.h"

#include <grpc/support/log.h>

#include <string>
#include <string_view>

namespace server {

struct GrpcLogLine {
    LogLevel level;
    std::string text;
};

// The server's line for one of gRPC's.
GrpcLogLine grpcLogLine(gpr_log_severity severity, std::string_view file, std::string_view message);

// Sends gRPC's lines to the server's log from now on; gRPC's detail follows the log level.
void installGrpcLogHandler(LogLevel level);

}  // namespace server
