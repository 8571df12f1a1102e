// The official NF-e layout schemas (nfe_v4.00.xsd, or another file of the same folder such
// as enviNFe_v4.00.xsd, and what it includes), parsed once and used by any number of
// validations, on any thread.
#pragma once

#include <libxml/xmlschemas.h>

#include <memory>
#include <string>
#include <string_view>

namespace server::nfe {

// $INVOICE_NFE_SCHEMAS, else the cache folder scripts/nfe-schemas fills
// (${XDG_CACHE_HOME:-~/.cache}/invoice/nfe-schemas/PL_010b_V1.30).
std::string defaultSchemaFolder();

class NFeSchema {
public:
    // Reads `folder`/`file`. Throws std::runtime_error (Portuguese) when it is absent or
    // does not load.
    explicit NFeSchema(const std::string& folder, const std::string& file = "nfe_v4.00.xsd");
    ~NFeSchema();
    NFeSchema(const NFeSchema&) = delete;
    NFeSchema& operator=(const NFeSchema&) = delete;

    // The schema's messages about `xml` ("linha N: ..."), one per line; empty when valid.
    std::string problems(std::string_view xml) const;
    // The same for a document already parsed, which is not parsed again.
    std::string problems(xmlDoc* doc) const;

private:
    xmlSchema* schema_ = nullptr;
};

}  // namespace server::nfe
