// The process's open-file limit: every connection holds a descriptor, so the soft limit
// (1,024 by default) is raised to the hard one before the server listens.
#pragma once

#include <string>

namespace server {

// Raises the soft RLIMIT_NOFILE to the hard limit; returns a line for the log saying
// what the limit now is (or why it could not be raised).
std::string raiseOpenFileLimit();

}  // namespace server
