/*
 * Holds the filter dialog's texts as "key|text" lines and words the sentences about its kept
 * lists. Each table is built on first use and handed out by reference, so callers share one copy.
 */
#include "filter/filter_messages.h"

namespace cot {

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

// The keys have to differ from those above, as the dialog uses this table as a fallback for them.
const std::vector<std::string>& filterPickTitleLines() {
    static const std::vector<std::string> lines{
        "Filial|Filial",
        "Cliente|Cliente",
        "not_cli|Não há cliente cadastrado.",
    };
    return lines;
}

namespace {

// The number picks the wording: no names give the fixed sentence alone, one gives "1 cliente na
// lista: ACME", two give "2 clientes na lista: ACME, BETA".
std::string keptListText(const std::vector<std::string>& names, const char* none, const char* one, const char* many) {
    if (names.empty()) return none;
    std::string text = std::to_string(names.size()) + (names.size() == 1 ? one : many);
    for (std::size_t i = 0; i < names.size(); ++i) text += (i == 0 ? ": " : ", ") + names[i];
    return text;
}

}  // namespace

std::string keptClientsText(const std::vector<std::string>& names) {
    return keptListText(names, "Nenhum cliente na lista.", " cliente na lista", " clientes na lista");
}

std::string keptBranchesText(const std::vector<std::string>& names) {
    return keptListText(names, "Nenhuma filial na lista.", " filial na lista", " filiais na lista");
}

}  // namespace cot
