// What the authority would refuse and can be seen before sending: read from the signed
// note itself, so the check is of what is sent.
#pragma once

#include "server/nfe/certificate.h"
#include "server/nfe/xml_document.h"

#include <ctime>
#include <string>
#include <string_view>

namespace server::nfe {

// The fields of a signed NFe that sending needs.
struct SentNoteFacts {
    std::string accessKey;  // from infNFe's Id
    std::string state;  // emit/enderEmit/UF
    std::string municipality;  // emit/enderEmit/cMun
    std::string issuerCnpj, recipientName, issueTime;
    int tpAmb = 2, cUF = 0;
    int tpEmis = 1;  // 6, 7: made in contingency, sent to the virtual authorizer
    bool production() const { return tpAmb == 1; }
    bool contingency() const { return tpEmis != 1; }
};

// Of a signed NFe, a lot (enviNFe) or an authorized note's nfeProc. Throws std::runtime_error (Portuguese)
// for a document that is not a note.
SentNoteFacts readSentNoteFacts(xmlDoc* signedNFe);

// dhEmi ("2027-01-03T01:25:00-03:00") as Unix time; -1 when it does not read.
std::time_t issueMoment(std::string_view dhEmi);

// Why the authority would refuse the note, in Portuguese; empty when nothing is seen:
// a homologation note without the fixed recipient name, a certificate of another company,
// an issue time in the future (beyond 5 minutes of clock difference) or more than 30 days old.
std::string sendRefusal(const SentNoteFacts& note, const Certificate& certificate, std::time_t now);

}  // namespace server::nfe
