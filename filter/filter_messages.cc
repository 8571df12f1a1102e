#include "filter/filter_messages.h"

namespace cot {

// "Filial", "Cliente" and "not_cli" are asked for but not held: the pick-list titles are
// joined from whatever the lookup yields for them.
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

}  // namespace cot
