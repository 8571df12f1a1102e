// The messages of the NF-e 4.00 web services: requests built with libxml2, answers read
// into one shape (every answer carries cStat and xMotivo; some a receipt, protocols or
// event registrations), and the nfeProc of an authorized note.
#pragma once

#include "server/nfe/xml_document.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server::nfe {

std::string consStatServXml(int tpAmb, int cUF);
// One signed NFe per lot, synchronous processing asked (indSinc 1). `lot`: 1 to 15 digits.
// The NFe goes in as the bytes it was signed in.
std::string enviNFeXml(std::string_view signedNFe, std::string_view lot);
std::string consReciNFeXml(int tpAmb, std::string_view receipt);
std::string consSitNFeXml(int tpAmb, std::string_view accessKey);

// The condition of use every correction letter carries, as the layout fixes it.
extern const std::string_view kCorrectionConditionOfUse;

// An event of a note (evento versao 1.00), unsigned: its infEvento Id is "ID" + type + key +
// the sequence in two digits; cOrgao the state of the key.
struct EventFields {
    int tpAmb = 2;
    std::string cnpj, accessKey;
    std::string time;  // dhEvento, "2027-01-03T10:00:00-03:00"
    std::string type;  // "110111" cancellation, "110110" correction letter
    int sequence = 1;
    std::string protocol;  // cancellation: the authorization's nProt
    std::string text;  // cancellation: xJust; correction letter: xCorrecao
};
std::string eventoXml(const EventFields& e);
// One signed evento per lot.
std::string envEventoXml(std::string_view signedEvento, std::string_view lot);
// procEventoNFe: the signed evento and the retEvento the authority answered.
std::string procEventoNFeXml(std::string_view signedEvento, std::string_view retEvento);

// The voiding of numbers nNFIni..nNFFin of a series (inutNFe versao 4.00, model 55), unsigned:
// its infInut Id is "ID" + cUF + year (2 digits) + CNPJ + model + series (3) + first (9) + last (9).
struct VoidingFields {
    int tpAmb = 2, cUF = 0, year = 0;  // year: two digits
    std::string cnpj;
    int series = 0;
    std::int64_t first = 0, last = 0;
    std::string justification;
};
std::string inutNFeXml(const VoidingFields& v);
// ProcInutNFe: the signed inutNFe and the retInutNFe the authority answered.
std::string procInutNFeXml(std::string_view signedInutNFe, std::string_view retInutNFe);

// A note's protocol (protNFe/infProt), or an event's registration (retEvento/infEvento).
struct Protocol {
    std::string accessKey, receivedAt, number;  // number: nProt, empty when refused
    int status = 0;
    std::string reason;
    std::string xml;  // the protNFe or retEvento element as a document of its own
};

// An event a consultation lists (procEventoNFe): its type, sequence and registration.
struct ListedEvent {
    std::string type;  // tpEvento
    int sequence = 0;
    Protocol registration;  // its retEvento
};

struct AuthorityAnswer {
    int status = 0;  // cStat of the message
    std::string reason, receivedAt;
    std::string accessKey;  // chNFe of a consultation's answer: the note it speaks of
    std::string receipt;  // nRec (of a lot received for later processing)
    std::vector<Protocol> protocols;  // protNFe of each note; retEvento of each event
    std::vector<ListedEvent> events;  // the note's events a consultation lists
    std::string xml;  // the whole answer
};

// The access key a consSitNFe asks about.
std::string consultedKey(xmlDoc* consSitNFe);

// Reads a message the answer schema accepted.
AuthorityAnswer readAnswer(xmlDoc* answer);

// The protocol of `accessKey` among the answer's; null when it has none.
const Protocol* protocolOf(const AuthorityAnswer& answer, std::string_view accessKey);

// nfeProc versao 4.00: the signed NFe and its protNFe, each as the bytes given.
std::string nfeProcXml(std::string_view signedNFe, std::string_view protNFe);

}  // namespace server::nfe
