// An NF-e certificate that still signs but expires soon: told in the log at start and on
// the screen before a note is made, so that it is renewed before notes are refused.
#pragma once

#include "server/nfe/certificate_setting.h"

#include <ctime>
#include <string>

namespace server {

inline constexpr int kCertificateExpiryWarningDays = 30;

// "o certificado da empresa 01 vence em dd/mm/aaaa: ..." when `notAfter` falls within the
// warning days of `now`; empty otherwise.
std::string expiryWarning(const std::string& company, std::time_t notAfter, std::time_t now);

// The expiry warning of the company's configured certificate, with a capital first letter
// for the screen. Empty for a good certificate and for one that cannot sign or is not
// configured: the note's generation refuses those, naming the reason.
std::string companyCertificateWarning(const nfe::CompanyCertificates& certificates, const std::string& company,
                                      std::time_t now);

}  // namespace server
