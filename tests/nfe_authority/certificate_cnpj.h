// The CNPJ a certificate was issued to: the ICP-Brasil alternative
// name 2.16.76.1.3.3, else 14 digits after the common name's last ':' (the test
// certificates' "NAME:CNPJ").
#pragma once

#include <string>

typedef struct x509_st X509;

namespace standin {

// Empty when the certificate names no CNPJ.
std::string certificateCnpj(X509* certificate);

}  // namespace standin
