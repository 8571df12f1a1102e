// The requests a client sends the stand-in, built for its tests and the
// benchmark: an export NF-e of a demo company signed with its certificate, the
// lot, the queries, the events and the voiding, each signed where the layout
// asks.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace standin {

struct Signer {
    std::string p12File, password, cnpj;
};

struct NoteFields {
    std::string cnpj;  // issuer
    std::int64_t number = 1;
    int series = 1;
    std::string randomCode = "12345678";
    std::time_t issued = 0;  // 0: now
    std::string recipientName = "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";
    std::string environment = "2";
};

struct SignedNote {
    std::string key, xml;  // the NFe element, signed, no XML declaration
};

// Signs the element whose local name is `part` (it has an Id) with an enveloped
// signature appended to its parent, as the layout asks: C14N, RSA-SHA1, SHA-1,
// the certificate in KeyInfo. Returns the document without its XML declaration.
std::string signPart(const std::string& xml, const std::string& part, const Signer& signer);

SignedNote signedNote(const NoteFields& fields, const Signer& signer);
std::string authorizationLot(const std::string& signedNfe, bool synchronous, const std::string& lotId = "1");
std::string receiptQuery(const std::string& receipt, const std::string& environment = "2");
std::string keyQuery(const std::string& key, const std::string& environment = "2");
std::string statusQuery(const std::string& environment = "2");
std::string cancellation(const std::string& key, const std::string& protocol, const std::string& justification,
                         const Signer& signer, std::time_t at = 0);
std::string correctionLetter(const std::string& key, int sequence, const std::string& text, const Signer& signer);
std::string voidingRequest(const std::string& cnpj, int series, std::int64_t first, std::int64_t last,
                           const Signer& signer);

// A 44-digit key with its check digit over the 43 digits given.
std::string withCheckDigit(const std::string& fortyThree);

}  // namespace standin
