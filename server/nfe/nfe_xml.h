// The XML of an NF-e (layout 4.00) for an export sale, built with libxml2: every text goes
// in as a text node (escaped on output), the document is UTF-8.
#pragma once

#include "server/nfe/nfe_note.h"

#include <string>
#include <string_view>

namespace server::nfe {

inline constexpr const char* kNFeNamespace = "http://www.portalfiscal.inf.br/nfe";
// The recipient's name every note issued in homologation must carry.
inline constexpr std::string_view kHomologationRecipient = "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";

struct BuiltNFe {
    std::string accessKey;  // 44 digits; infNFe's Id is "NFe" followed by it
    std::string xml;  // unsigned: the signature goes after infNFe
};

// Throws LayoutError (Portuguese, naming the field) for a value the layout cannot carry.
BuiltNFe buildNFeXml(const Note& note);

}  // namespace server::nfe
