// Who may call each remote method: the one table the server checks before any method runs
// and the host reads at login to disable what the user may not do. Every method of the
// service has its row (a test walks the service's methods); a method without one is refused.
#pragma once

#include "server/access/roles.h"

#include <span>
#include <string>
#include <string_view>

namespace server {

enum class CallAccess {
    Open,  // no session: connecting (Ping), logging in, changing a password
    Session,  // any logged-in user (their own session)
    Roles,  // a logged-in user holding one of `roles`
};

struct MethodPermission {
    std::string_view method;
    CallAccess access;
    RoleSet roles;  // any one of them suffices (CallAccess::Roles)
    std::string_view permission;  // what the roles allow, for the refusal text
};

std::span<const MethodPermission> methodPermissions();
// The row of `method`; nullptr when it has none.
const MethodPermission* permissionOf(std::string_view method);

bool mayCall(const MethodPermission& p, RoleSet held);

// "Permissão negada: SetInvoice exige o papel faturamento (alterar invoices, itens e
// mensagens de NF)."
std::string refusalText(const MethodPermission& p);

}  // namespace server
