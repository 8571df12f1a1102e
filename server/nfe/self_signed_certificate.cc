/*
 * Makes an RSA key, a certificate signed with that same key, and a password-protected PKCS#12
 * holding both. The subject, validity and public key go in before X509_sign, since the signature
 * covers them. The OpenSSL objects sit in unique_ptrs, so a throw from fail at a later step still
 * frees them.
 */
#include "server/nfe/self_signed_certificate.h"

#include "server/nfe/certificate.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>

namespace server::nfe {
namespace {

// Turns an OpenSSL free function into a deleter type with no state.
template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* p) const {
        Free(p);
    }
};

[[noreturn]] void fail(const std::string& step) {
    // Reports the thread's latest OpenSSL error, then empties the queue so a later failure does
    // not pick it up.
    const unsigned long code = ERR_peek_last_error();
    char text[256] = {};
    if (code != 0) ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    throw CertificateError("Não foi possível gerar o certificado de teste (" + step + "): " + text);
}

void addNameEntry(X509_NAME* name, const char* field, const std::string& value) {
    if (X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value.c_str()),
                                   -1, -1, 0) != 1)
        fail(std::string("nome ") + field);
}

}  // namespace

std::string makeSelfSignedPkcs12(const SelfSignedRequest& r) {
    std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>> key(EVP_RSA_gen(static_cast<unsigned>(r.keyBits)));
    if (!key) fail("chave RSA");
    std::unique_ptr<X509, Deleter<X509_free>> cert(X509_new());
    if (!cert) fail("certificado");
    // The version field counts from zero: 2 means X.509 v3.
    X509_set_version(cert.get(), 2);

    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) fail("número de série");
    serial[0] &= 0x7f;  // a positive serial
    std::unique_ptr<BIGNUM, Deleter<BN_free>> serialNumber(BN_bin2bn(serial, sizeof serial, nullptr));
    if (!serialNumber || !BN_to_ASN1_INTEGER(serialNumber.get(), X509_get_serialNumber(cert.get())))
        fail("número de série");

    // The cast makes the product a time_t: 365 days are 31,536,000 seconds.
    if (!ASN1_TIME_set(X509_getm_notBefore(cert.get()), r.validFrom) ||
        !ASN1_TIME_set(X509_getm_notAfter(cert.get()), r.validFrom + static_cast<std::time_t>(r.validDays) * 86400))
        fail("validade");

    X509_NAME* name = X509_get_subject_name(cert.get());
    addNameEntry(name, "C", "BR");
    addNameEntry(name, "O", "Certificado de teste - sem validade fiscal");
    addNameEntry(name, "CN", r.holderName + ":" + r.cnpj);
    // Issuer equal to subject is what makes the certificate self-signed.
    if (X509_set_issuer_name(cert.get(), name) != 1) fail("emissor");
    if (X509_set_pubkey(cert.get(), key.get()) != 1) fail("chave pública");
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) fail("assinatura");

    std::unique_ptr<PKCS12, Deleter<PKCS12_free>> p12(
        PKCS12_create(r.password.c_str(), r.holderName.c_str(), key.get(), cert.get(), nullptr, 0, 0, 0, 0, 0));
    if (!p12) fail("PKCS#12");
    // A null pointer makes i2d_PKCS12 allocate the buffer, which is therefore released with
    // OPENSSL_free after the copy.
    unsigned char* der = nullptr;
    const int length = i2d_PKCS12(p12.get(), &der);
    if (length <= 0) fail("PKCS#12");
    std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return out;
}

}  // namespace server::nfe
