/*
 * Converts role sets to and from comma-separated text. parseRoles and formatRoles both walk kRoles
 * and take the spelling from roleName, so a new role needs its name there and its place in kRoles.
 */
#include "server/access/roles.h"

#include "platform/data/text_format.h"
#include "proto/code_form.h"
#include "server/service_error.h"

namespace server {

std::string_view roleName(Role r) {
    switch (r) {
    case Role::Consulta: return "consulta";
    case Role::Faturamento: return "faturamento";
    case Role::Fiscal: return "fiscal";
    case Role::Administrador: return "administrador";
    }
    return {};
}

// "fiscal, consulta" is cut at the comma into "fiscal" and " consulta", which is trimmed. Repeated
// names do no harm, but empty text or a trailing comma yields an empty name and throws.
RoleSet parseRoles(std::string_view text) {
    RoleSet set = kNoRoles;
    while (true) {
        const auto comma = text.find(',');
        const std::string_view name = platform::trimmed(text.substr(0, comma));
        bool known = false;
        for (Role r : kRoles)
            if (roleName(r) == name) {
                set |= roles(r);
                known = true;
            }
        if (!known)
            throw ServiceError("papel desconhecido \"" + std::string(name) +
                               "\": use consulta, faturamento, fiscal ou administrador, separados por vírgula");
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return set;
}

// Writes in the order of kRoles, whatever order was parsed. An empty set gives "", which
// parseRoles does not accept back.
std::string formatRoles(RoleSet set) {
    std::string out;
    for (Role r : kRoles)
        if (set & roles(r)) {
            if (!out.empty()) out += ',';
            out += roleName(r);
        }
    return out;
}

}  // namespace server
