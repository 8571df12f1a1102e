// A self-signed RSA certificate in a PKCS#12 file, for demonstrations and tests only: a
// note signed with it is no valid fiscal document. Production uses the company's A1
// certificate issued under the Brazilian public-key infrastructure.
#pragma once

#include <ctime>
#include <string>

namespace server::nfe {

struct SelfSignedRequest {
    std::string holderName;  // the company's name
    std::string cnpj;  // 14 digits, written into the common name as "NAME:CNPJ"
    std::string password;
    std::time_t validFrom = 0;
    int validDays = 365;
    int keyBits = 2048;
};

// The DER bytes of the PKCS#12. Throws CertificateError when OpenSSL fails.
std::string makeSelfSignedPkcs12(const SelfSignedRequest& request);

}  // namespace server::nfe
