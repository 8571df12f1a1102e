// What the recipient makes of a note of this module:
// - abroad: an export (idDest 3, the product's export CFOP 7.101 or 7.102, the exporta group);
// - a Brazilian company (a trading company that exports): the sale with the specific
//   purpose of export, CFOP 5.501 (own production) or 5.502 (goods bought from others) in
//   the issuer's state and 6.501 or 6.502 in another (idDest 1 or 2), no exporta group;
// - a person (CPF) cannot receive either: refused.
#pragma once

#include "server/nfe/nfe_note.h"

#include <string>

namespace server::nfe {

struct Operation {
    std::string natOp;
    int idDest = 3;  // 1 within the issuer's state, 2 to another state, 3 abroad
    bool abroad() const { return idDest == 3; }
};

// Throws LayoutError in Portuguese for a recipient that cannot receive the note.
Operation operationOf(const Note& n);

// The item's CFOP under the operation, from the product's export CFOP (7101 or 7102 for a
// domestic recipient, any 7xxx abroad). Throws LayoutError naming the product.
std::string itemCfop(const Item& it, const Operation& op);

}  // namespace server::nfe
