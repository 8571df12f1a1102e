// invoice_cli's work, callable in-process: parses the arguments, makes the call and writes
// the JSON answer to `out` and errors to `err`. Returns the exit code (see the help text).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tools {

enum ExitCode { kExitOk = 0, kExitRefused = 1, kExitUnavailable = 2, kExitUsage = 3 };

int runInvoiceCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tools
