// The invoice screen's twelve reference queries: a single-row query and a pick list per
// subject (branch, client, index, settlement type, product, NF message).
#pragma once

#include "invoice/query_def.h"

#include <vector>

namespace cot {

const QueryDef& adqEmpresaDef();
const QueryDef& adqEmpresaAuxDef();
const QueryDef& adqClientesDef();
const QueryDef& adqClientesAuxDef();
const QueryDef& adqIndiceDef();
const QueryDef& adqIndiceAuxDef();
const QueryDef& adqTPBaixaRecDef();
const QueryDef& adqTPBaixaRecAuxDef();
const QueryDef& adqProdutosDef();
const QueryDef& adqProdutosAuxDef();
const QueryDef& adqMensagemDef();
const QueryDef& adqMensagemAuxDef();

// All twelve, single-row query before the pick list of each subject.
std::vector<const QueryDef*> invoiceScreenQueries();

}  // namespace cot
