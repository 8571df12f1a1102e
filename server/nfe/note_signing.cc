/*
 * Builds the function that signs a note's XML. Each call loads the company's certificate against
 * the current time, checks that it was issued to the note's CNPJ and only then signs. Certificate
 * and signature errors both leave as ServiceError with their text unchanged.
 */
#include "server/nfe/note_signing.h"

#include "server/nfe/certificate.h"
#include "server/nfe/nfe_signature.h"
#include "server/service_error.h"

#include <ctime>

namespace server::nfe {

NoteSigner companySigner(CompanyCertificates certificates) {
    return [certificates = std::move(certificates)](const std::string& company, const std::string& cnpj,
                                                    const std::string& xml) {
        try {
            const Certificate certificate = loadCompanyCertificate(certificates, company, std::time(nullptr));
            certificate.requireIssuedTo(cnpj);
            return signInfNFe(xml, certificate);
        } catch (const CertificateError& e) {
            throw ServiceError(e.what());
        } catch (const SignatureError& e) {
            throw ServiceError(e.what());
        }
    };
}

}  // namespace server::nfe
