// The demo companies' signing certificates: self-signed test certificates (PKCS#12, each
// with its password file) made in a folder beside the demo store, so that the demo's notes
// can be signed. They have no fiscal validity: production uses each company's A1.
#pragma once

#include "server/nfe/certificate_setting.h"

#include <ctime>
#include <filesystem>
#include <string>

namespace demo {

// "certificados-teste" beside an SQLite store; beside the server's default store for a
// PostgreSQL one.
std::filesystem::path demoCertificateFolder(const std::string& storeLocation);

// Makes, in `folder`, a test certificate for every demo company that has none there, or
// whose file no longer opens with its password or ends within 30 days of `now`; keeps the
// others. Points `certificates` at them for the companies it has no setting for.
// Throws CertificateError (or std::filesystem errors) when the folder cannot be written.
void useDemoCertificates(const std::filesystem::path& folder, server::nfe::CompanyCertificates& certificates,
                         std::time_t now);

}  // namespace demo
