// The messages of the NF-e 4.00 web services: requests built with libxml2, answers read
// into one shape (every answer carries cStat and xMotivo; some a receipt, protocols or
// event registrations), and the nfeProc of an authorized note.
#pragma once

#include "server/nfe/xml_document.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server::nfe {

std::string consStatServXml(int tpAmb, int cUF);
// One signed NFe per lot, synchronous processing asked (indSinc 1). `lot`: 1 to 15 digits.
XmlDocument enviNFe(xmlDoc* signedNFe, std::string_view lot);
std::string enviNFeXml(std::string_view signedNFe, std::string_view lot);
std::string consReciNFeXml(int tpAmb, std::string_view receipt);
std::string consSitNFeXml(int tpAmb, std::string_view accessKey);

// A note's protocol (protNFe/infProt), or an event's registration (retEvento/infEvento).
struct Protocol {
    std::string accessKey, receivedAt, number;  // number: nProt, empty when refused
    int status = 0;
    std::string reason;
    std::string xml;  // the protNFe or retEvento element as a document of its own
};

struct AuthorityAnswer {
    int status = 0;  // cStat of the message
    std::string reason, receivedAt;
    std::string receipt;                // nRec (of a lot received for later processing)
    std::vector<Protocol> protocols;    // protNFe of each note; retEvento of each event
    std::vector<std::string> events;    // procEventoNFe a consultation lists
    std::string xml;                    // the whole answer
};

// Reads a message the answer schema accepted.
AuthorityAnswer readAnswer(xmlDoc* answer);

// The protocol of `accessKey` among the answer's; null when it has none.
const Protocol* protocolOf(const AuthorityAnswer& answer, std::string_view accessKey);

// nfeProc versao 4.00: the signed NFe and its protNFe, each copied whole.
std::string nfeProcXml(xmlDoc* signedNFe, std::string_view protNFe);
std::string nfeProcXml(std::string_view signedNFe, std::string_view protNFe);

}  // namespace server::nfe
