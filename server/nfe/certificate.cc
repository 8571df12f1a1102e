/*
 * Opens a PKCS#12 file or a base64 DER certificate into a Certificate, and reads from it the
 * holder's CNPJ and the validity period. A company's certificate goes from its setting through the
 * password file and the PKCS#12 bytes to key and X.509 objects, and its dates are checked before
 * it is returned. Whether it belongs to a given CNPJ is a separate check, left to the caller.
 * OpenSSL's error queue is shared by the thread, so the opening steps clear it and failures leave
 * as CertificateError.
 */
#include "server/nfe/certificate.h"

#include "server/x509_dates.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace server::nfe {
namespace {

struct Pkcs12Free {
    void operator()(PKCS12* p) const { PKCS12_free(p); }
};

// Takes the newest entry of the queue, then empties the queue so that a later failure does not
// report this one. Gives an empty text when nothing was queued.
std::string lastOpenSslError() {
    const unsigned long code = ERR_peek_last_error();
    char text[256] = {};
    if (code != 0) ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return text;
}

// Older A1 files protect their certificates with RC2 or DES, which OpenSSL 3 keeps in its
// legacy provider; loaded once, and only when a file needs it.
// Both stay loaded for the process's life.
void loadLegacyProvider() {
    static OSSL_PROVIDER* const legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    // Loading any provider explicitly stops OpenSSL from loading the default one by itself, so
    // without this line the ordinary algorithms would be lost once the legacy provider is in.
    static OSSL_PROVIDER* const standard = OSSL_PROVIDER_load(nullptr, "default");
    (void)legacy;
    (void)standard;
}

// PKCS#12 files made with no password use either an empty or an absent one.
bool macMatches(PKCS12* p12, const std::string& password) {
    // Without a MAC there is nothing to test the password against, so the file passes here and
    // PKCS12_parse decides.
    if (!PKCS12_mac_present(p12)) return true;
    if (PKCS12_verify_mac(p12, password.c_str(), static_cast<int>(password.size())) == 1) return true;
    // An empty and an absent password derive different MAC keys in PKCS#12, so the absent form
    // needs its own attempt.
    return password.empty() && PKCS12_verify_mac(p12, nullptr, 0) == 1;
}

std::string readWhole(const std::string& path, const std::string& what) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // errno is copied at once, before building the message can change it.
        const int err = errno;
        if (err == ENOENT) throw CertificateError(what + " não encontrado: " + path + ".");
        throw CertificateError(what + " ilegível: " + path + " (" + std::strerror(err) + ").");
    }
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string capitalized(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

}  // namespace

Certificate Certificate::fromPkcs12(std::string_view bytes, const std::string& password, const std::string& owner,
                                    const std::string& source) {
    ERR_clear_error();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::unique_ptr<PKCS12, Pkcs12Free> p12(d2i_PKCS12(nullptr, &p, static_cast<long>(bytes.size())));
    if (!p12) {
        ERR_clear_error();
        throw CertificateError("O arquivo " + source + " do certificado " + owner + " não é um certificado PKCS#12 (A1).");
    }
    // Checking the MAC before parsing separates a wrong password from a file whose encryption is
    // unavailable. Only the first becomes CertificatePasswordError, which openPkcs12File catches
    // by type.
    if (!macMatches(p12.get(), password)) {
        ERR_clear_error();
        throw CertificatePasswordError("Senha do certificado " + owner + " incorreta (" + source + ").");
    }
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    int parsed = PKCS12_parse(p12.get(), password.c_str(), &key, &cert, nullptr);
    if (parsed != 1) {
        // The first failure may only mean that the file uses an old cipher. Its errors are dropped
        // so that the message below, if the second attempt fails too, tells of that attempt.
        ERR_clear_error();
        loadLegacyProvider();
        parsed = PKCS12_parse(p12.get(), password.c_str(), &key, &cert, nullptr);
    }
    if (parsed != 1)
        throw CertificateError("Não foi possível abrir o certificado " + owner + " (" + source +
                               "): " + lastOpenSslError() + ".");
    ERR_clear_error();
    Certificate c;
    // Ownership is taken before the checks below, so each throw also frees whatever the parse
    // returned. Either pointer may still be null here.
    c.key_.reset(key, EVP_PKEY_free);
    c.cert_.reset(cert, X509_free);
    c.owner_ = owner;
    if (!key) throw CertificateError("O certificado " + owner + " (" + source + ") não contém a chave privada.");
    if (!cert) throw CertificateError("O arquivo " + source + " não contém o certificado " + owner + ".");
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA)
        throw CertificateError("O certificado " + owner + " não tem chave RSA, exigida na assinatura da NF-e.");
    if (X509_check_private_key(cert, key) != 1) {
        ERR_clear_error();
        throw CertificateError("A chave privada de " + source + " não corresponde ao certificado " + owner + ".");
    }
    c.notBefore_ = x509Time(X509_get0_notBefore(cert));
    c.notAfter_ = x509Time(X509_get0_notAfter(cert));
    return c;
}

Certificate Certificate::fromPkcs12File(const std::string& path, const std::string& password, const std::string& owner) {
    return fromPkcs12(readWhole(path, "Certificado " + owner), password, owner, path);
}

Certificate Certificate::fromDerBase64(std::string_view base64, const std::string& owner) {
    std::string text(base64);
    // Base64 inside XML is often wrapped over lines, and inner whitespace would make the decoding
    // fail.
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; });
    std::string der(3 * (text.size() / 4) + 3, '\0');
    const int decoded =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(der.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (text.empty() || text.size() % 4 != 0 || decoded < 0)
        throw CertificateError("O certificado " + owner + " não está em base64.");
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    // EVP_DecodeBlock counts padding as zero bytes: 8 characters ending in "==" hold 4 bytes but
    // decode to 6. The surplus does no harm, because d2i_X509 takes the certificate's length from
    // its DER header.
    X509* cert = d2i_X509(nullptr, &p, decoded);
    ERR_clear_error();
    if (!cert) throw CertificateError("O certificado " + owner + " não é um certificado X.509.");
    Certificate c;
    c.cert_.reset(cert, X509_free);
    c.owner_ = owner;
    c.notBefore_ = x509Time(X509_get0_notBefore(cert));
    c.notAfter_ = x509Time(X509_get0_notAfter(cert));
    return c;
}

std::string Certificate::derBase64() const {
    unsigned char* der = nullptr;
    const int length = i2d_X509(cert_.get(), &der);
    if (length <= 0) throw CertificateError("Não foi possível codificar o certificado " + owner_ + ".");
    // Four characters for each started group of 3 bytes, plus the NUL that EVP_EncodeBlock writes:
    // 1000 bytes need 4 * 334 + 1 = 1337. The resize below then drops the NUL.
    std::string out(4 * ((static_cast<std::size_t>(length) + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), der, length);
    OPENSSL_free(der);
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::string Certificate::subjectCommonName() const {
    const X509_NAME* name = X509_get_subject_name(cert_.get());
    // Starting from -1 searches from the beginning of the name, so the first common name is the
    // one used.
    const int at = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (at < 0) return {};
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at));
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, data);
    if (length < 0) return {};
    std::string out(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return out;
}

// Takes the first non-empty alternative name with the CNPJ's OID, and turns to the common name
// only when there is none. Either source must then pass the same test of 14 digits.
std::string Certificate::holderCnpj() const {
    std::string found;
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert_.get(), NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names) && found.empty(); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
        if (name->type != GEN_OTHERNAME) continue;
        char oid[64] = {};
        // The final 1 asks for the dotted number even when OpenSSL knows a name for the OID, which
        // the comparison below relies on.
        OBJ_obj2txt(oid, sizeof oid, name->d.otherName->type_id, 1);
        const ASN1_TYPE* value = name->d.otherName->value;
        if (std::string_view(oid) != "2.16.76.1.3.3" || !value) continue;
        if (value->type != V_ASN1_OCTET_STRING && value->type != V_ASN1_UTF8STRING &&
            value->type != V_ASN1_PRINTABLESTRING && value->type != V_ASN1_IA5STRING)
            continue;
        const ASN1_STRING* text = value->value.asn1_string;
        found.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                     static_cast<std::size_t>(ASN1_STRING_length(text)));
    }
    GENERAL_NAMES_free(names);
    ERR_clear_error();
    if (found.empty()) {
        const std::string cn = subjectCommonName();
        const auto colon = cn.rfind(':');
        if (colon != std::string::npos) found = cn.substr(colon + 1);
    }
    // The text after the colon may be another number, such as an 11-digit CPF, and that yields an
    // empty result.
    const bool cnpj = found.size() == 14 && found.find_first_not_of("0123456789") == std::string::npos;
    return cnpj ? found : std::string();
}

void Certificate::requireIssuedTo(const std::string& cnpj) const {
    const std::string holder = holderCnpj();
    // Holder 12345678000195 passes for 12345678000276, since both start with 12345678. The holder
    // is either empty or 14 digits long, so comparing its first 8 is always in range.
    if (holder.empty() || cnpj.size() != 14 || holder.compare(0, 8, cnpj, 0, 8) == 0) return;
    throw CertificateError("O certificado " + owner_ + " foi emitido para o CNPJ " + holder +
                           ", de outra empresa que a do CNPJ " + cnpj + ".");
}

void Certificate::requireValidAt(std::time_t now) const {
    // Both limits are inclusive: a certificate is still accepted at the very second of notBefore_
    // or notAfter_.
    if (now > notAfter_)
        throw CertificateError("Certificado " + owner_ + " vencido em " + certificateDate(notAfter_) + ".");
    if (now < notBefore_)
        throw CertificateError("Certificado " + owner_ + " válido somente a partir de " + certificateDate(notBefore_) +
                               ".");
}

std::string readPasswordFile(const std::string& path, const std::string& owner) {
    std::string text = readWhole(path, capitalized("arquivo da senha do certificado " + owner));
    // Cuts at the first CR or LF, so files with either line ending give the same password. Spaces
    // are kept as part of it.
    const auto end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.resize(end);
    return text;
}

Certificate loadCompanyCertificate(const CompanyCertificates& settings, const std::string& company, std::time_t now) {
    const std::string owner = "da empresa " + company;
    const auto found = settings.find(company);
    // An entry with an empty file name counts as not configured, the same as a company with no
    // entry.
    if (found == settings.end() || found->second.file.empty())
        throw CertificateError("Certificado " + owner +
                               " não configurado: informe o arquivo PKCS#12 (A1) em nfe_certificate no servidor.");
    const CertificateSetting& s = found->second;
    Certificate c = openPkcs12File(s.file, s.passwordFile, owner, "nfe_certificate_password_file no servidor");
    c.requireValidAt(now);
    return c;
}

Certificate openPkcs12File(const std::string& path, const std::string& passwordFile, const std::string& owner,
                           const std::string& howToGivePassword) {
    std::string password = passwordFile.empty() ? std::string() : readPasswordFile(passwordFile, owner);
    // Declared after the password, so it is destroyed first and overwrites the characters while
    // the string still owns them, on a return as well as on a throw.
    struct Wipe {
        std::string& text;
        ~Wipe() { OPENSSL_cleanse(text.data(), text.size()); }
    } wipe{password};
    try {
        return Certificate::fromPkcs12File(path, password, owner);
    } catch (const CertificatePasswordError&) {
        // With a password file given, the password really was wrong and the error stands. Without
        // one, the message is replaced by one telling how to supply it. Other CertificateErrors
        // pass through untouched.
        if (!passwordFile.empty()) throw;
        throw CertificatePasswordError("O certificado " + owner + " (" + path +
                                       ") exige senha e nenhum arquivo de senha foi informado: informe " +
                                       howToGivePassword + ".");
    }
}

}  // namespace server::nfe
