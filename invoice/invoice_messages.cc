/*
 * Holds the screen's Portuguese texts and fills in their placeholders. There are two separate
 * lists, both written as "key|text" lines: one is handed out as plain lines, the other as a
 * host::TMessages built from them. moduleText looks only in the second, takes the text of a key
 * and replaces %1 to %9 with the caller's values. Both lists are built on first use and then stay
 * unchanged for the life of the program, so the references handed out remain valid.
 */
#include "invoice/invoice_messages.h"

namespace cot {

// "Mensagem_Inf" and "Del" are asked for by no routine; they stay part of the list.
const std::vector<std::string>& invoiceMessageLines() {
    // These lines do not pass through moduleText, so a percent sign here, as in Inf_Imposto, is
    // plain text and %1 would not be replaced by it. A text that needs values belongs in the
    // module's list below.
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

// Some keys are never written out in full where they are used. The history view joins "hist_op_",
// "hist_reg_" and "hist_campo_" with codes from the audit rows, so a search for
// "hist_reg_NOTAFISCAL" finds no caller although the line is in use. A label for a further table,
// column or operation needs only a new line here. Without one the history shows the raw name, so a
// misspelt key gives no error, just an untranslated cell.
const host::TMessages& moduleMessages() {
    // A long text is split over several literals that the compiler joins, and only the comma ends
    // an entry. A comma lost between two entries would make the second key and its text part of
    // the first message. Some texts start with a space on purpose: hist_certificado is appended
    // directly to the user's name in the history.
    static const host::TMessages list(std::vector<std::string>{
        // Fiscal note: the invoice read back after a failure past the note's making.
        "nf_releitura|Não foi possível reler a invoice do servidor (%1). A Nota Fiscal pode ter sido gerada: "
        "feche e abra a tela para ver a invoice como está gravada.",
        "nf_nao_gravada|A invoice não tem Nota Fiscal gravada no servidor.",
        "nf_gravada|A Nota Fiscal %1 foi gerada e está gravada nesta invoice; a tela mostra a invoice como está "
        "gravada no servidor.",
        "nf_sem_invoice|a resposta do servidor não traz a invoice",
        "nf_invoice_apagada|a invoice não está mais gravada",
        "nf_invoice_fora_da_lista|a invoice não está mais na lista",
        "xml_nao_gravado|Não foi possível gravar o XML da NF-e em \"%1\". Verifique a pasta e as permissões e "
        "tente de novo.",
        "xml_gravado|XML da NF-e da Nota Fiscal %1 gravado em \"%2\".",
        "eventos_gravados|E os eventos da NF-e, na mesma pasta:",
        // The note with the tax authority: a command's outcome, the consultation, the texts refused.
        "nfe_enviando|Enviando a NF-e ao autorizador...",
        "nfe_situacao|Situação da NF-e %1: %2.",
        "nfe_protocolo|Protocolo %1 de %2.",
        "nfe_motivo|Último motivo do autorizador: %1 - %2",
        "nfe_consulta|NF-e %1 da Invoice %2/%3",
        "nfe_sem_chamadas|Nenhuma chamada ao autorizador ainda.",
        "nfe_chamadas|Chamadas ao autorizador:",
        "nfe_nada_enviado| Nada foi enviado ao autorizador.",
        "nfe_cancelando|Cancelando a NF-e no autorizador...",
        "cce_enviando|Enviando a carta de correção ao autorizador...",
        "cce_registrada|Carta de correção nº %1 registrada pelo autorizador, protocolo %2.",
        "inut_enviando|Inutilizando os números no autorizador...",
        "inut_resultado|Inutilização da série %1, números %2 a %3: %4 (%5 - %6). Protocolo: %7.",
        "inut_sem_faixa|Informe a série e os números inicial e final.",
        "inut_serie|A série deve ser de 0 a 999.",
        "inut_numeros|Os números devem ser de 1 a 999999999.",
        "inut_faixa_invertida|O número final (%1) é menor que o inicial (%2).",
        // Header and rows.
        "inscricao_sem_cliente|Nenhum cliente cadastrado tem a inscrição %1.",
        "vlr_max|O valor deve estar entre -%1 e %1.",
        "itens_max|O invoice não comporta mais itens (máximo de 9.999).",
        "mensagens_max|O invoice não comporta mais mensagens NF (máximo de 999).",
        "max_invalido|O maior número de invoice da filial (\"%1\") não é um número inteiro.",
        // History and printing.
        "hist_sem_invoice|Não há invoice gravada para mostrar o histórico.",
        "hist_vazio|A Invoice %1/%2 não tem alterações registradas.",
        "hist_titulo|Histórico da Invoice %1",
        "hist_col_quando|Data/hora",
        "hist_col_quem|Usuário",
        "hist_col_operacao|Operação",
        "hist_col_registro|Registro",
        "hist_col_campo|Campo",
        "hist_col_de|De",
        "hist_col_para|Para",
        "hist_sem_usuario|(não informado)",
        "hist_certificado| (certificado %1)",
        "hist_op_I|Inclusão",
        "hist_op_A|Alteração",
        "hist_op_E|Exclusão",
        // A record by its table, from the parts of its key: %1/%2/%3.
        "hist_reg_INVOICE|Invoice",
        "hist_reg_ITEMINVOICE|Item %1",
        "hist_reg_DADOSADICINV|Mensagem %1",
        "hist_reg_NOTAFISCAL|Nota Fiscal %2 (série %1)",
        "hist_reg_ITEMNOTAFISCAL|Item %3 da Nota Fiscal %2",
        "hist_reg_MENSAGEMNF|Mensagem %3 da Nota Fiscal %2",
        "hist_reg_NUMERONF|Numeração de Notas Fiscais (série %1)",
        // A stored column by its table.
        "hist_campo_INVOICE.CDCLIENTE|Cliente",
        "hist_campo_INVOICE.CDEMPRESA|Empresa",
        "hist_campo_INVOICE.CDINDICE|Índice",
        "hist_campo_INVOICE.DSLOCAEMBARQ|Embarque",
        "hist_campo_INVOICE.CDTPBAIXAREC|Baixa",
        "hist_campo_INVOICE.CDTPINDICE|Tipo do índice",
        "hist_campo_INVOICE.CDFILIALNF|Filial da Nota Fiscal",
        "hist_campo_INVOICE.IDGERNFINVOI|Nota Fiscal gerada",
        "hist_campo_INVOICE.NRLANCTONF|Nº Nota Fiscal",
        "hist_campo_INVOICE.DTRECINVOICE|Data Recebimento",
        "hist_campo_INVOICE.DTVENINVOICE|Data Vencimento",
        "hist_campo_INVOICE.DTINVOICE|Data Emissão",
        "hist_campo_INVOICE.VRPEACRINVOI|% de Imposto",
        "hist_campo_INVOICE.VRSUBTOTAL|Subtotal",
        "hist_campo_INVOICE.VRTOTAL|Total",
        "hist_campo_ITEMINVOICE.CDARVPROD|Árvore do produto",
        "hist_campo_ITEMINVOICE.CDPRODUTO|Produto",
        "hist_campo_ITEMINVOICE.VRUNITEINVOI|Vr. s/ Imposto",
        "hist_campo_ITEMINVOICE.VRITEM|Vr. c/ Imposto",
        "hist_campo_DADOSADICINV.CDMENSAGEM|Código",
        "hist_campo_DADOSADICINV.DSDADOADIINV|Descrição",
        "hist_campo_NOTAFISCAL.CDCLIENTE|Cliente",
        "hist_campo_NOTAFISCAL.CDINDICE|Índice",
        "hist_campo_NOTAFISCAL.VRINDICE|Valor do índice",
        "hist_campo_NOTAFISCAL.CDFILIALPROC|Filial de processamento",
        "hist_campo_NOTAFISCAL.DTEMISSAONF|Data de emissão",
        "hist_campo_NOTAFISCAL.VRTOTALNF|Total da nota",
        "hist_campo_ITEMNOTAFISCAL.CDPRODUTO|Produto",
        "hist_campo_ITEMNOTAFISCAL.CDARVPROD|Árvore do produto",
        "hist_campo_ITEMNOTAFISCAL.VRUNITARIO|Valor unitário",
        "hist_campo_ITEMNOTAFISCAL.VRITEM|Valor do item",
        "hist_campo_MENSAGEMNF.CDMENSAGEM|Código",
        "hist_campo_MENSAGEMNF.DSMENSAGEM|Mensagem",
        "hist_campo_NUMERONF.NRULTIMANF|Último número",
        "imp_pendente|Há alterações não gravadas na invoice. Confirme ou cancele antes de imprimir.",
        "imp_sem_invoice|Não há invoice para imprimir.",
        "imp_sem_numero|A invoice ainda não foi numerada. Confirme-a antes de imprimir.",
        // Saving: the outcome of a send, a number taken by another screen.
        "envio_sem_linhas|a alteração não tem linhas",
        "envio_nao_verificado|Não foi possível verificar no servidor se as alterações foram gravadas (%1).",
        "envio_nao_gravado|As alterações não foram gravadas no servidor.",
        "envio_divergente|O que está gravado no servidor não corresponde às alterações enviadas nem aos dados "
        "anteriores: outro usuário pode ter alterado a invoice.",
        "pendente_confirme| As alterações continuam pendentes: confirme de novo.",
        "pendente_verifica| As alterações continuam pendentes: ao confirmar de novo, a tela verifica o que está "
        "gravado antes de reenviá-las.",
        "numero_usado|O número %1 da filial %2 já foi usado por outra tela. Confirme de novo: a invoice receberá "
        "o próximo número livre da filial.",
        "gravada|Invoice %1/%2 gravada.",
        "gravada_com_numero|A invoice foi gravada com o número %1.",
        "exclusao_nao_feita| A invoice não foi excluída.",
        "exclusao_incerta| A tela mostra a invoice como estava; filtre a lista de novo para ver se ela ainda está "
        "gravada.",
        // Changes left unsent by a screen that ended.
        "pendentes_pergunta|Há alterações não enviadas %1. Recuperar?",
        "pendentes_de_uma|da invoice %1 feitas em %2",
        "pendentes_de_varias|das invoices %1 feitas em %2",
        "pendentes_sem_invoice|As alterações não enviadas não dizem de que invoice são.",
        "pendentes_sem_abrir|A invoice %1/%2 das alterações não enviadas não pôde ser aberta.",
        "pendentes_manter|Manter as alterações para enviar depois?",
    });
    return list;
}

// Values are matched by number, not by position in the text, so a text may reorder, repeat or omit
// them. With the values "1", "0000000007" and "2", "Nota Fiscal %2 (série %1)" becomes "Nota
// Fiscal 0000000007 (série 1)" and the third value goes unused. In vlr_max one value fills both
// places of %1. Rewording a text is therefore free as long as each number keeps its meaning for
// the callers.
std::string moduleText(std::string_view key, std::initializer_list<std::string_view> values) {
    const std::string text = moduleMessages().Msg(key);
    std::string out;
    // Works byte by byte, which suits accented UTF-8 text: the bytes of a multi-byte character are
    // never equal to a percent sign or a digit.
    for (std::size_t i = 0; i < text.size(); ++i) {
        // At the last character there is no next one; the zero byte used instead is no digit, so a
        // percent sign at the very end is copied as it is.
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        // Turns '1' into index 0 and '9' into 8. For a character below '1' the result wraps to a
        // huge number, which does no harm because the digit range is tested before the index is
        // used.
        const std::size_t n = static_cast<std::size_t>(next - '1');
        // A percent sign counts as a placeholder only before a digit from 1 to 9 that has a value.
        // "% de Imposto" stays as written, and so does %3 when two values are given, which leaves
        // a forgotten value visible in the message. Only one digit is read, so %10 means the first
        // value followed by a 0, and nine values are the most a text can use.
        if (text[i] == '%' && next >= '1' && next <= '9' && n < values.size()) {
            // The value goes straight to the output and is not scanned again, so a file path or a
            // reply that itself contains "%1" comes out unchanged.
            out += values.begin()[n];
            // Steps over the digit; the loop's own increment steps over the percent sign.
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace cot
