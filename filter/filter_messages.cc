/*
 * Supplies the filter dialog's texts as two constant lists, one for its messages and one for the
 * fallbacks, both handed to msgPadrao when the form is built.
 */
#include "filter/filter_messages.h"

namespace cot {

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const std::vector<std::string>& filterMessageLines() {
    static const std::vector<std::string> lines{
        "dtfim|O vencimento final deve ser informado.",
        "dtini|O vencimento inicial deve ser informado.",
        "not_fil|Filial não cadastrada.",
        "dterr|O vencimento inicial deve ser menor ou igual ao vencimento final.",
        "lst_cli|Cliente deve ser informado.",
        "lst_fil|Filial deve ser informada.",
    };
    return lines;
}

const std::vector<std::string>& filterPickTitleLines() {
    static const std::vector<std::string> lines{
        "Filial|Filial",
        "Cliente|Cliente",
        "not_cli|Não há cliente cadastrado.",
    };
    return lines;
}

}  // namespace cot
