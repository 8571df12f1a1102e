// A company's A1 certificate: the private key and X.509 certificate of a PKCS#12 file,
// checked before anything is signed with it. Every refusal is a CertificateError whose
// text is meant for the user (Portuguese); a password never appears in one.
#pragma once

#include "server/nfe/certificate_setting.h"

#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace server::nfe {

class CertificateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The password does not open the PKCS#12 file.
class CertificatePasswordError : public CertificateError {
public:
    using CertificateError::CertificateError;
};

class Certificate {
public:
    // `owner` names the certificate in messages, e.g. "da empresa 01".
    static Certificate fromPkcs12(std::string_view bytes, const std::string& password, const std::string& owner,
                                  const std::string& source);
    static Certificate fromPkcs12File(const std::string& path, const std::string& password, const std::string& owner);
    // A certificate without its private key (DER in base64, as X509Certificate carries it):
    // verifies, never signs.
    static Certificate fromDerBase64(std::string_view base64, const std::string& owner);

    EVP_PKEY* privateKey() const { return key_.get(); }  // borrowed; null for a public certificate
    X509* x509() const { return cert_.get(); }  // borrowed
    std::string derBase64() const;  // the certificate, DER in base64, one line
    std::string subjectCommonName() const;
    // The CNPJ the certificate was issued to: the ICP-Brasil alternative name 2.16.76.1.3.3,
    // else 14 digits after the common name's last ':'; empty when it carries neither.
    std::string holderCnpj() const;
    std::time_t notBefore() const { return notBefore_; }
    std::time_t notAfter() const { return notAfter_; }

    // Refuses a certificate that is not valid at `now` ("vencido em dd/mm/aaaa").
    void requireValidAt(std::time_t now) const;
    // Refuses a certificate issued to another company than the CNPJ `cnpj` (14 digits):
    // their bases (the first 8 digits) must match, so a branch may sign with the head
    // office's certificate. One that names no CNPJ is not refused.
    void requireIssuedTo(const std::string& cnpj) const;

private:
    std::shared_ptr<EVP_PKEY> key_;
    std::shared_ptr<X509> cert_;
    std::string owner_;
    std::time_t notBefore_ = 0, notAfter_ = 0;
};

// The password a password file holds: its first line, without the line end.
std::string readPasswordFile(const std::string& path, const std::string& owner);

// A PKCS#12 file opened with the first line of `passwordFile`, or with no password when
// none is given; a file that needs one is then refused as such, with `howToGivePassword`
// (the setting or option that names the password file).
Certificate openPkcs12File(const std::string& path, const std::string& passwordFile, const std::string& owner,
                           const std::string& howToGivePassword);

// The certificate configured for `company` (code form), valid at `now`.
Certificate loadCompanyCertificate(const CompanyCertificates& settings, const std::string& company, std::time_t now);

}  // namespace server::nfe
