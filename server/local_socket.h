// The Unix-domain socket a server on one machine listens on (the embedded default): kept in
// a folder only its owner may enter, itself writable by its owner only, so that no other
// account of the machine can reach the server.
#pragma once

#include <cstddef>
#include <string>

namespace server {

// The longest path a socket address holds (sun_path, its terminating byte excluded).
std::size_t maxLocalSocketPathBytes();

// Throws SettingsError for a path that is not absolute or is longer than a socket address holds.
void requireLocalSocketPath(const std::string& path);

// Before the bind: the folder is created owner-only when missing and refused when others may
// enter it; a socket left by a server that ended is removed, one a server still listens on
// is refused. Throws SettingsError.
void prepareLocalSocket(const std::string& path);

// After the bind: the socket itself read and written by its owner only.
void restrictLocalSocket(const std::string& path);

}  // namespace server
