/*
 * Gathers warnings about the TLS key and each company's certificate into one list, in Portuguese
 * for the operator. File permissions and the certificate's usability are checked separately, so
 * one company can add several lines. A certificate that cannot be loaded becomes a line too, and
 * the loop goes on to the next company.
 */
#include "server/secret_files.h"

#include "server/certificate_expiry.h"
#include "server/nfe/certificate.h"

#include <sys/stat.h>
#include <unistd.h>

namespace server {
namespace {

// Readable by users other than the server's: by everyone, or by a group that is not the
// server's own (the service's group may read its TLS key).
bool readableByOthers(const std::string& path) {
    struct stat st {};
    // A file that cannot be examined is not reported as exposed; for a certificate, the loading
    // step reports that it is missing.
    if (stat(path.c_str(), &st) != 0) return false;
    return (st.st_mode & S_IROTH) || ((st.st_mode & S_IRGRP) && st.st_gid != getegid());
}

void warnIfExposed(std::vector<std::string>& out, const std::string& path, const std::string& what) {
    // An empty path means the file is not configured, as with the TLS key when TLS is off.
    if (!path.empty() && readableByOthers(path))
        out.push_back(what + " " + path +
                      " pode ser lido por outros usuários: restrinja-o ao usuário do servidor (chmod 600)");
}

}  // namespace

std::vector<std::string> secretFileWarnings(const ServerSettings& s, std::time_t now) {
    std::vector<std::string> out;
    warnIfExposed(out, s.tlsKey, "a chave TLS");
    for (const auto& [company, setting] : s.nfeCertificates) {
        warnIfExposed(out, setting.file, "o certificado da empresa " + company);
        warnIfExposed(out, setting.passwordFile, "o arquivo de senha do certificado da empresa " + company);
        try {
            // Loading throws before the expiry check, so a company gets either the refusal line or
            // the expiry line, never both.
            const nfe::Certificate c = nfe::loadCompanyCertificate(s.nfeCertificates, company, now);
            const std::string expiring = expiryWarning(company, c.notAfter(), now);
            if (!expiring.empty()) out.push_back(expiring + " (" + setting.file + ")");
        } catch (const nfe::CertificateError& e) {
            out.push_back(std::string("as Notas Fiscais da empresa ") + company + " serão recusadas: " + e.what());
        }
    }
    return out;
}

}  // namespace server
