// The reference rows an NF-e needs, read from storage: the issuing company of a branch,
// the client, and the place of shipment written on the invoice. Every gap is a
// ServiceError naming the row and the column to fill in (the caller says what was not done).
#pragma once

#include "server/nfe/nfe_note.h"
#include "server/storage/database.h"

#include <string>
#include <string_view>

namespace server {

// IBGE code of a state's abbreviation ("SP" 35); 0 for anything else.
int ibgeStateCode(std::string_view uf);

nfe::Issuer readIssuer(Database& db, const std::string& company);
nfe::Recipient readRecipient(Database& db, const std::string& client);

struct Shipment {
    std::string state, place;
};
// "Porto de Santos – SP" (also "Santos/SP", "Paranaguá (PR), berço 5"): the state is the
// last state abbreviation after a dash, slash or parenthesis; the place is the rest of the
// text. Throws ServiceError when the text names no state.
Shipment shipmentOf(std::string_view text);

}  // namespace server
