/*
 * Defines the two SELECTs behind the filter dialog's pick lists, each with its data source name
 * and displayed columns. Neither has a WHERE clause, so opening one reads the whole table. Each
 * definition is built once and shared.
 */
#include "filter/filter_queries.h"

namespace cot {

// Reads FILIAL alone: unlike the screen's branch queries it offers branches whose
// fiscal-note series is not registered.
const QueryDef& adqFilialDef() {
    static const QueryDef q{"adqFilial",
                            "dtsFilial",
                            {"SELECT", "  CDFILIAL,", "  NMFILIAL", "FROM", "  FILIAL", "ORDER BY", "  CDFILIAL", " "},
                            {},
                            {textField("CDFILIAL", 4, "Código"), textField("NMFILIAL", 30, "Nome")}};
    return q;
}

// Rows come in the order of the inscription, not of the name. The dialog looks up CDCLIENTE,
// NRINSJURCLIE and NMFANTCLIE by name, so these columns have to stay in the SELECT.
const QueryDef& adqClienteDef() {
    static const QueryDef q{"adqCliente",
                            "dtsCliente",
                            {"SELECT ", "   CDCLIENTE, ", "   IDTPIJURCLIE, ", "   NRINSJURCLIE,  ", "   NMFANTCLIE",
                             "FROM ", "   CLIENTE", "ORDER BY ", "   NRINSJURCLIE"},
                            {},
                            {textField("CDCLIENTE", 21, "Código", true), textField("IDTPIJURCLIE", 1, "Tipo ", true),
                             textField("NRINSJURCLIE", 20, "Inscrição", false, 30), textField("NMFANTCLIE", 50, "Nome")}};
    return q;
}

}  // namespace cot
