/*
 * Builds the SQL and column definitions behind the lookups of a branch, client, index, settlement
 * type, product and NF message. For a subject, one QueryDef filters by code through a parameter,
 * and its Aux twin drops the filter and leaves the parameter name empty; both take their columns
 * from the same helper. The definitions are function-local statics, built on the first call and
 * alive until the program ends, so references and pointers to them can be kept. A column added to
 * a subject has to go into its helper and into both SELECT lists.
 */
#include "invoice/lookup_queries.h"

namespace cot {
namespace {

// Both queries of one subject declare the same fields.
std::vector<QueryField> branchFields() {
    // The order follows the SELECT lists. Columns without a label are the ones passed true as the
    // last argument, here CDEMPRESA and NMEMPRESA; the other helpers keep the same pairing
    // wherever they pass true.
    return {textField("CDFILIAL", 4, "Código"), textField("CDEMPRESA", 2, {}, true), textField("NMFILIAL", 30, "Nome"),
            textField("NMEMPRESA", 40, {}, true)};
}

// The labelled code is NRINSJURCLIE, while the single-row query filters on CDCLIENTE, which has no
// label. The two are not interchangeable.
std::vector<QueryField> clientFields() {
    return {textField("NRINSJURCLIE", 20, "Inscrição"), textField("CDCLIENTE", 21, {}, true),
            textField("NMFANTCLIE", 50, "Nome"), textField("IDTPIJURCLIE", 1, {}, true)};
}

std::vector<QueryField> indexFields() {
    return {textField("CDINDICE", 4, "Código"), textField("NMINDICE", 50, "Nome"), textField("IDPERVALOR", 1, "% Valor"),
            textField("CDTPINDICE", 1, "Tipo"), textField("SGINDICE", 5, {}, true)};
}

std::vector<QueryField> settlementFields() {
    return {textField("CDTPBAIXAREC", 2, "Código"), textField("NMTPBAIXAREC", 50, "Descrição")};
}

// The items grid reads CDPRODUTO and NMPRODUTO by name from both product queries, when it checks a
// typed code and when it takes a pick, so neither may be dropped or renamed here alone.
std::vector<QueryField> productFields() {
    return {textField("CDARVPROD", 20, {}, true), textField("CDPRODUTO", 20, "Código"),
            textField("NMPRODUTO", 50, "Nome")};
}

// The messages grid copies DSMENSAGEM into the row's DSDADOADIINV, so a change of the 120 width
// has to be weighed against that field too.
std::vector<QueryField> messageFields() {
    return {textField("CDMENSAGEM", 3, "Código"), textField("DSMENSAGEM", 120, "Descrição")};
}

}  // namespace

// SERIENF gives no column; joining it limits the result to branches whose CDEMPRESA and CDSERIE
// pair exists there. A branch without such a row, or with a null CDSERIE, is not returned even
// though FILIAL holds it. The parameter is written with a colon in the SQL and without it after
// the SQL, and the two names must match.
const QueryDef& adqEmpresaDef() {
    static const QueryDef q{"adqEmpresa",
                            "dtsEmpresa",
                            {"SELECT", "  F.CDFILIAL,", "  F.CDEMPRESA,", "  F.NMFILIAL,", "  E.NMEMPRESA", "FROM",
                             "  FILIAL  F,", "  EMPRESA E,", "  SERIENF N", "WHERE", "  F.CDEMPRESA = E.CDEMPRESA AND",
                             "  F.CDEMPRESA = N.CDEMPRESA AND", "  F.CDSERIE   = N.CDSERIE   AND",
                             "  F.CDFILIAL  = :P_FILIAL", "ORDER BY", "  F.CDFILIAL", " "},
                            "P_FILIAL",
                            branchFields()};
    return q;
}

// Keeps the joins of the filtered query, so a branch offered in the list is one that adqEmpresa
// also finds by its code. Loosening them here alone would offer branches the other query does not
// return.
const QueryDef& adqEmpresaAuxDef() {
    static const QueryDef q{"adqEmpresaAux",
                            "dtsEmpresaAux",
                            {"SELECT", "  F.CDFILIAL,", "  F.CDEMPRESA,", "  F.NMFILIAL,", "  E.NMEMPRESA", "FROM",
                             "  FILIAL  F,", "  EMPRESA E,", "  SERIENF N", "WHERE", "  F.CDEMPRESA = E.CDEMPRESA AND",
                             "  F.CDEMPRESA = N.CDEMPRESA AND", "  F.CDSERIE   = N.CDSERIE", "ORDER BY", "  F.CDFILIAL"},
                            {},
                            branchFields()};
    return q;
}

// P_CLIENTE takes a CDCLIENTE, not the labelled NRINSJURCLIE. The data source is dtsCliente,
// singular, so its name cannot be derived from the query's.
const QueryDef& adqClientesDef() {
    static const QueryDef q{"adqClientes",
                            "dtsCliente",
                            {"SELECT", "  NRINSJURCLIE,", "  CDCLIENTE,", "  NMFANTCLIE,", "  IDTPIJURCLIE", "FROM",
                             "  CLIENTE", "WHERE", "  CDCLIENTE = :P_CLIENTE", "ORDER BY", "  CDCLIENTE"},
                            "P_CLIENTE",
                            clientFields()};
    return q;
}

// Sorted by CDCLIENTE although NRINSJURCLIE is the first column, so the rows may look unordered by
// the labelled code.
const QueryDef& adqClientesAuxDef() {
    static const QueryDef q{"adqClientesAux",
                            "dtsClienteAux",
                            {"SELECT", "  NRINSJURCLIE,", "  CDCLIENTE,", "  NMFANTCLIE,", "  IDTPIJURCLIE", "FROM",
                             "  CLIENTE", "ORDER BY", "  CDCLIENTE"},
                            {},
                            clientFields()};
    return q;
}

const QueryDef& adqIndiceDef() {
    static const QueryDef q{"adqIndice",
                            "dtsIndice",
                            {"SELECT", "  CDINDICE,", "  NMINDICE,", "  IDPERVALOR,", "  CDTPINDICE,", "  SGINDICE",
                             "FROM", "  INDICE", "WHERE", "  CDINDICE = :P_INDICE", "ORDER BY", "  CDINDICE"},
                            "P_INDICE",
                            indexFields()};
    return q;
}

const QueryDef& adqIndiceAuxDef() {
    static const QueryDef q{"adqIndiceAux",
                            "dtsIndiceAux",
                            {"SELECT", "  CDINDICE,", "  NMINDICE,", "  IDPERVALOR,", "  CDTPINDICE,", "  SGINDICE",
                             "FROM", "  INDICE", "ORDER BY", "  CDINDICE"},
                            {},
                            indexFields()};
    return q;
}

const QueryDef& adqTPBaixaRecDef() {
    static const QueryDef q{"adqTPBaixaRec",
                            "dtsTpBaixaRec",
                            {"SELECT", "  CDTPBAIXAREC,", "  NMTPBAIXAREC", "FROM", "  TIPOBAIXAREC", "WHERE",
                             "  CDTPBAIXAREC = :P_CDTPBAIXAREC", "ORDER BY", "  CDTPBAIXAREC"},
                            "P_CDTPBAIXAREC",
                            settlementFields()};
    return q;
}

const QueryDef& adqTPBaixaRecAuxDef() {
    static const QueryDef q{"adqTPBaixaRecAux",
                            "dtsTPBaixaRecAux",
                            {"SELECT", "  CDTPBAIXAREC,", "  NMTPBAIXAREC", "FROM", "  TIPOBAIXAREC", "ORDER BY",
                             "  CDTPBAIXAREC"},
                            {},
                            settlementFields()};
    return q;
}

// The parameter bears the column's own name, without the P_ prefix of the queries above.
// vd_cdproduto passes that name to checkRowCode, so renaming it means changing that call too.
const QueryDef& adqProdutosDef() {
    static const QueryDef q{"adqProdutos",
                            "dtsProdutos",
                            {"SELECT", "  CDARVPROD, ", "  CDPRODUTO,", "  NMPRODUTO", "FROM", "  PRODUTO", "WHERE",
                             "  CDPRODUTO = :CDPRODUTO", "ORDER BY", "  CDPRODUTO", " "},
                            "CDPRODUTO",
                            productFields()};
    return q;
}

// The items grid closes and reopens this query before a pick, so the unfiltered PRODUTO table is
// read again each time.
const QueryDef& adqProdutosAuxDef() {
    static const QueryDef q{"adqProdutosAux",
                            "dtsProdutosAux",
                            {"SELECT", "  CDARVPROD,", "  CDPRODUTO,", "  NMPRODUTO", "FROM", "  PRODUTO", "ORDER BY",
                             "  CDPRODUTO", " "},
                            {},
                            productFields()};
    return q;
}

// vd_cdmensagem sets CDMENSAGEM to the code as typed, and the comparison is a plain equality: a
// typed "5" does not find a code stored as "005".
const QueryDef& adqMensagemDef() {
    static const QueryDef q{"adqMensagem",
                            "dtsMensagem",
                            {"SELECT", "  CDMENSAGEM,", "  DSMENSAGEM", "FROM ", "  MENSAGEM", "WHERE",
                             "  CDMENSAGEM = :CDMENSAGEM ", "ORDER BY", "  CDMENSAGEM"},
                            "CDMENSAGEM",
                            messageFields()};
    return q;
}

const QueryDef& adqMensagemAuxDef() {
    static const QueryDef q{"adqMensagemAux",
                            "dtsMensagemAux",
                            {"SELECT", "  CDMENSAGEM,", "  DSMENSAGEM", "FROM ", "  MENSAGEM", "ORDER BY", "  CDMENSAGEM"},
                            {},
                            messageFields()};
    return q;
}

// The pointers refer to the statics above, so the caller must not delete them. The list is kept by
// hand: a new definition reaches the callers of this function only once it is entered here.
std::vector<const QueryDef*> invoiceScreenQueries() {
    return {&adqEmpresaDef(),  &adqEmpresaAuxDef(),  &adqClientesDef(),   &adqClientesAuxDef(),
            &adqIndiceDef(),   &adqIndiceAuxDef(),   &adqTPBaixaRecDef(), &adqTPBaixaRecAuxDef(),
            &adqProdutosDef(), &adqProdutosAuxDef(), &adqMensagemDef(),   &adqMensagemAuxDef()};
}

}  // namespace cot
