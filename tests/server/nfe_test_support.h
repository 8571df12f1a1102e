// What NF-e tests share: validation against the official layout schemas (nfe_v4.00.xsd,
// fetched by scripts/nfe-schemas, parsed once per process) and a self-signed test
// certificate (made once per process).
#pragma once

#include "server/nfe/certificate.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace nfetest {

// $INVOICE_NFE_SCHEMAS, else the cache folder scripts/nfe-schemas fills.
std::string schemaFolder();

// Succeeds when `xml` is valid against nfe_v4.00.xsd; fails with the schema's messages,
// or with how to fetch the schemas when they are absent.
::testing::AssertionResult isValidNFe(std::string_view xml);

struct TestPkcs12 {
    std::string bytes, password;
};
// A PKCS#12 of a self-signed certificate valid from yesterday for a year, and its
// certificate loaded.
const TestPkcs12& testPkcs12();
const server::nfe::Certificate& testCertificate();

}  // namespace nfetest
