/*
 * Chooses the nature and destination of a note from the kind of recipient and the two states, then
 * the CFOP each item carries under it. operationOf comes first, because itemCfop needs its idDest.
 */
#include "server/nfe/operation.h"

#include "server/nfe/layout_text.h"

namespace server::nfe {

Operation operationOf(const Note& n) {
    switch (n.recipient.kind) {
    case RecipientKind::Foreign: return {"Exportação de mercadorias", 3};
    case RecipientKind::Company:
        return {"Remessa com fim específico de exportação", n.recipient.address.state == n.issuer.address.state ? 1 : 2};
    case RecipientKind::Person: break;
    }
    throw LayoutError(
        "O cliente é pessoa física (CPF): uma Nota Fiscal de exportação vai a um cliente no "
        "exterior ou a uma empresa (CNPJ) que exporta, nunca a uma pessoa física.");
}

std::string itemCfop(const Item& it, const Operation& op) {
    // A dotted "7.101" is refused by its length.
    if (it.cfop.size() != 4 || it.cfop[0] != '7' || digitsOf(it.cfop) != it.cfop)
        throw LayoutError("O CFOP do produto " + it.code + " (\"" + it.cfop + "\") não é um CFOP de exportação (7xxx).");
    if (op.abroad()) return it.cfop;
    // 7.101 own production, 7.102 goods bought from others: the same split at home.
    if (it.cfop != "7101" && it.cfop != "7102")
        throw LayoutError("O CFOP do produto " + it.code + " (\"" + it.cfop +
                          "\") não tem remessa com fim específico de exportação: cadastre 7101 (produção do"
                          " estabelecimento) ou 7102 (mercadoria adquirida de terceiros).");
    // The last digit carries the split over: 7101 becomes 5501 when idDest is 1 and 6501 when it
    // is 2, and 7102 becomes 5502 or 6502.
    return std::string(op.idDest == 1 ? "5" : "6") + "50" + it.cfop.substr(3);
}

}  // namespace server::nfe
