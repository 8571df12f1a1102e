// The signed NF-e XML of a fiscal note, built from the reference rows as they are now
// (issuer, recipient, products) when the note is made, and again when a rejected note is
// made anew with the same number and cNF.
#pragma once

#include "server/invoice_methods.h"
#include "server/nfe/nfe_note.h"
#include "server/storage/database.h"

#include <cstdint>
#include <string>
#include <vector>

namespace server {

struct NoteXmlFacts {
    std::string company, seriesCode, client;
    std::int64_t number = 0;
    std::string randomCode;  // cNF
    std::string shipment;  // the invoice's place of shipment, for a recipient abroad
    std::vector<nfe::Item> items;
    std::vector<std::string> messages;
};

struct SignedNote {
    std::string key, xml;
};

// Throws ServiceError naming what is missing, each text ending with `failure`
// (" A Nota Fiscal não foi gerada.").
SignedNote signedNoteXml(Database& db, const NoteXmlFacts& facts, const NoteIssuing& issuing, const std::string& failure);

// cNF: eight random digits, so that an access key cannot be guessed from its number.
std::string randomNoteCode(std::int64_t noteNumber);

}  // namespace server
