// Where a company's signing certificate lives: a PKCS#12 (A1) file and the file holding
// its password. Settings name files only, so no secret sits in a configuration or a
// command line.
#pragma once

#include <map>
#include <string>

namespace server::nfe {

struct CertificateSetting {
    std::string file;  // PKCS#12
    std::string passwordFile;  // its first line is the password; empty: no password
};

// By company code, in the host's code form (proto/code_form.h).
using CompanyCertificates = std::map<std::string, CertificateSetting>;

inline constexpr int kCompanyCodeWidth = 2;

}  // namespace server::nfe
