// The filter dialog's message list: "key|text" entries in stored order.
#pragma once

#include <string>
#include <vector>

namespace cot {

const std::vector<std::string>& filterMessageLines();
// What the list yields for the pick-list keys it does not hold ("Filial", "Cliente",
// "not_cli"): the lookup buttons' own titles and empty-list texts.
const std::vector<std::string>& filterPickTitleLines();

// The line under the criteria that tells what a kept list holds, from the names of its
// picked rows: "Nenhum cliente na lista." or "2 clientes na lista: ACME, BETA".
std::string keptClientsText(const std::vector<std::string>& names);
std::string keptBranchesText(const std::vector<std::string>& names);

}  // namespace cot
