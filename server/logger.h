// The server's log: one line per event on stderr, with a level filter. Lines never carry
// data values or connection secrets.
#pragma once

#include <string>
#include <string_view>

namespace server {

enum class LogLevel { Error = 0, Warning = 1, Info = 2, Debug = 3 };

// "error", "warning", "info", "debug"; false for anything else.
bool parseLogLevel(std::string_view text, LogLevel& out);

void setLogLevel(LogLevel level);
LogLevel logLevel();
// Warnings and errors of one kind (the text with its numbers blanked) are written at most
// once a second; the next one written says how many were held back.
void logLine(LogLevel level, std::string_view text);

// Routes protobuf's own messages (for example a string field that is not UTF-8) to the log.
void installProtobufLogHandler();

}  // namespace server
