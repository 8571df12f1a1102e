/*
 * Loads PEM files for TLS and refuses, with a SettingsError, what can be found wrong before the
 * server listens. Both loaders read the file whole, parse it through an in-memory BIO only to
 * check it, and return the original text. OpenSSL objects live in unique_ptrs, so a throw at any
 * check frees them.
 */
#include "server/tls_key_pair.h"

#include "server/settings.h"
#include "server/x509_dates.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>

namespace server {
namespace {

// An empty file gives an empty string, which the PEM checks of the callers then refuse.
std::string readFile(const std::string& path, std::string_view what) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SettingsError("não foi possível ler " + std::string(what) + " " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

// The BIO reads the string's own bytes without copying them, so `pem` must outlive it.
std::unique_ptr<BIO, BioFree> memoryBio(const std::string& pem) {
    return std::unique_ptr<BIO, BioFree>(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
}

}  // namespace

// Only the first certificate is parsed, but the whole text is returned, with any others it holds.
std::string loadAuthority(const std::string& path, std::string_view what) {
    std::string pem = readFile(path, what);
    std::unique_ptr<X509, X509Free> cert(PEM_read_bio_X509(memoryBio(pem).get(), nullptr, nullptr, nullptr));
    // OpenSSL's error queue belongs to the thread; an entry left here could be taken for the
    // failure of a later TLS call.
    ERR_clear_error();
    if (!cert) throw SettingsError(std::string(what) + " " + path + " não é um certificado PEM válido");
    return pem;
}

KeyPair loadKeyPair(const std::string& certificatePath, const std::string& keyPath) {
    KeyPair pair{readFile(certificatePath, "o certificado TLS"), readFile(keyPath, "a chave TLS")};
    // The first certificate of the chain is the server's own; the key must be its key.
    std::unique_ptr<X509, X509Free> cert(
        PEM_read_bio_X509(memoryBio(pair.certificatePem).get(), nullptr, nullptr, nullptr));
    ERR_clear_error();
    if (!cert) throw SettingsError("o certificado TLS " + certificatePath + " não é um certificado PEM válido");
    // Every workstation would refuse an expired certificate, each with a message of its own.
    const std::time_t now = std::time(nullptr), notAfter = x509Time(X509_get0_notAfter(cert.get()));
    // A 0 means the date could not be read, and doesn't count as expired.
    if (notAfter != 0 && notAfter < now)
        throw SettingsError("o certificado TLS " + certificatePath + " venceu em " + certificateDate(notAfter) +
                            ": configure um certificado válido (tls_cert e tls_key)");
    std::unique_ptr<EVP_PKEY, KeyFree> key(
        PEM_read_bio_PrivateKey(memoryBio(pair.keyPem).get(), nullptr, nullptr, nullptr));
    ERR_clear_error();
    if (!key)
        throw SettingsError("a chave TLS " + keyPath +
                            " não é uma chave privada PEM válida (ou está protegida por senha)");
    // Compares the certificate's public key with the private key's public part.
    const bool matches = X509_check_private_key(cert.get(), key.get()) == 1;
    ERR_clear_error();
    if (!matches)
        throw SettingsError("o certificado TLS " + certificatePath + " não corresponde à chave " + keyPath +
                            ": configure a chave privada deste certificado");
    return pair;
}

}  // namespace server
