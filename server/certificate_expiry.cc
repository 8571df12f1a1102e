/*
 * Compares a certificate's end date with a given time and words the warning; the company's version
 * loads the certificate first and adapts that text for the screen.
 */
#include "server/certificate_expiry.h"

#include "server/nfe/certificate.h"
#include "server/x509_dates.h"

namespace server {

std::string expiryWarning(const std::string& company, std::time_t notAfter, std::time_t now) {
    // Exactly 30 days left (2,592,000 seconds) gives no warning yet; one second less does.
    if (notAfter - now >= static_cast<std::time_t>(kCertificateExpiryWarningDays) * 24 * 3600) return {};
    return "o certificado da empresa " + company + " vence em " + certificateDate(notAfter) +
           ": renove-o antes disso, ou as Notas Fiscais da empresa serão recusadas";
}

std::string companyCertificateWarning(const nfe::CompanyCertificates& certificates, const std::string& company,
                                      std::time_t now) {
    if (certificates.find(company) == certificates.end()) return {};
    std::string warning;
    try {
        warning = expiryWarning(company, nfe::loadCompanyCertificate(certificates, company, now).notAfter(), now);
    } catch (const nfe::CertificateError&) {
        return {};
    }
    if (warning.empty()) return {};
    // The warning starts with a one-byte "o", so replacing one char capitalizes it.
    warning[0] = 'O';
    return warning + ".";
}

}  // namespace server
