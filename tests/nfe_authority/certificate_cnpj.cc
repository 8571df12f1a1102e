/*
 * Reads the 14-digit CNPJ out of a certificate with OpenSSL. The subject alternative names are
 * tried first, and the subject's common name only when they give nothing. Both helpers return
 * either exactly 14 digits or an empty string, so callers need not check the form again.
 */
#include "tests/nfe_authority/certificate_cnpj.h"

#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace standin {
namespace {

bool isCnpj(const std::string& s) {
    return s.size() == 14 && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string alternativeNameCnpj(X509* certificate) {
    // X509_get_ext_d2i gives a decoded copy that the caller must free, hence the deleter.
    std::unique_ptr<GENERAL_NAMES, void (*)(GENERAL_NAMES*)> names(static_cast<GENERAL_NAMES*>(
                                                                       X509_get_ext_d2i(certificate, NID_subject_alt_name,
                                                                                        nullptr, nullptr)),
                                                                   GENERAL_NAMES_free);
    if (!names) return {};
    for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
        if (name->type != GEN_OTHERNAME) continue;
        char oid[64] = {};
        // The final 1 asks for the dotted number even where OpenSSL knows a name for the
        // identifier; the comparison below depends on it.
        OBJ_obj2txt(oid, sizeof oid, name->d.otherName->type_id, 1);
        if (std::string(oid) != "2.16.76.1.3.3") continue;
        const ASN1_TYPE* value = name->d.otherName->value;
        // These types keep their content as an ASN1_STRING, which the read below relies on.
        if (value->type != V_ASN1_OCTET_STRING && value->type != V_ASN1_UTF8STRING &&
            value->type != V_ASN1_PRINTABLESTRING && value->type != V_ASN1_IA5STRING)
            continue;
        const ASN1_STRING* s = value->value.asn1_string;
        // The length is passed because the data need not end in a zero byte.
        std::string text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), ASN1_STRING_length(s));
        if (isCnpj(text)) return text;
    }
    return {};
}

std::string commonNameCnpj(X509* certificate) {
    const X509_NAME* subject = X509_get_subject_name(certificate);
    const int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (at < 0) return {};
    const ASN1_STRING* cn = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at));
    const std::string text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(cn)), ASN1_STRING_length(cn));
    // The last colon counts: "LOJA: CENTRO:12345678000195" gives "12345678000195".
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) return {};
    const std::string tail = text.substr(colon + 1);
    return isCnpj(tail) ? tail : std::string();
}

}  // namespace

std::string certificateCnpj(X509* certificate) {
    if (!certificate) return {};
    std::string cnpj = alternativeNameCnpj(certificate);
    return cnpj.empty() ? commonNameCnpj(certificate) : cnpj;
}

}  // namespace standin
