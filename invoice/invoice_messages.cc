/*
 * Supplies the screen's message texts as a fixed list of lines, each a key, a bar and the
 * Portuguese text shown to the user. The list is built on the first call and shared by reference
 * after that.
 */
#include "invoice/invoice_messages.h"

namespace cot {

// "Mensagem_Inf" and "Del" are asked for by no routine; they stay part of the list.
const std::vector<std::string>& invoiceMessageLines() {
    // Callers do not always spell a key as it stands here: the product check asks for "prod_Cad"
    // and the list has "Prod_cad". The two match only when letter case is ignored, so no two keys
    // should differ by case alone. Renaming a key means changing the routines that ask for it.
    static const std::vector<std::string> lines{
        "Indice_Inf|Índice deve ser informado.",
        "Filial_Inf|Filial deve ser informada.",
        "Cliente_Inf|Cliente deve ser informado.",
        "Indice_Cad|Indíce não cadastrado.",
        "Cliente_Cad|Cliente não cadastrado.",
        "Filial_Cad|Filial não cadastrada.",
        "DtEmiss_Inf|Data de emissão deve ser informada.",
        "DtReceb_Inf|Data de Recebimento deve ser informada.",
        "DtVenc_Inf|Data de vencimento deve ser informada.",
        "DtVenc_mai|Data de Vencimento deve ser maior ou igual a data de emissão.",
        "Mensagem_Inf|A mensagem da NF deve ser informada.",
        "Canc|Cancelar operação?",
        "Del|Confirma exclusão?",
        "Prod_Inf|No mínimo 1 (um) produto deve ser informado.",
        "Prod_inf_s|O produto deve ser informado.",
        "Prod_cad|Produto não cadastrado.",
        "Msg_cad|Mensagem não cadastrada.",
        "Msg_inf|Mensagem deve ser informada.",
        "Bai_inf|Tipo de Baixa deve ser informada.",
        "bai_cad|Tipo de Baixa não cadastrada.",
        "vlr_inf|O valor deve ser informado.",
        "dtreceb|Data de Recebimento deve ser igual ou maior do que a Data de Emissão.",
        "SetInvoice|Atualizando registros no servidor...",
        "Inf_Imposto|% de Imposto deve ser Informado.",
        "inf_imposto_err|Imposto deve ser maior ou igual a zero.",
        "ng|Nota Fiscal gerada com sucesso!",
        "dt_receb_nf|A Data de Recebimento deve ser informada.",
        "ndolar|Não existe valor do índice para a data cadastrada.",
    };
    return lines;
}

}  // namespace cot
