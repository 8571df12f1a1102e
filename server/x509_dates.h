// Dates of X.509 certificates (the NF-e's A1 certificates, the server's TLS certificate)
// as the server reads and tells them.
#pragma once

#include <ctime>
#include <string>

typedef struct asn1_string_st ASN1_TIME;

namespace server {

// The moment an ASN.1 time names; 0 when it cannot be read.
std::time_t x509Time(const ASN1_TIME* t);

// "dd/mm/aaaa" (UTC), as messages give a certificate's dates.
std::string certificateDate(std::time_t t);

}  // namespace server
