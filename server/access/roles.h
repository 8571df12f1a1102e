// The roles a user holds, each granting a kind of work: `consulta` reads, `faturamento`
// writes invoice headers, items and NF messages, `fiscal` makes fiscal notes and works on
// them, `administrador` manages users and roles.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace server {

enum class Role : unsigned { Consulta = 1, Faturamento = 2, Fiscal = 4, Administrador = 8 };

// A set of roles as bits of Role.
using RoleSet = unsigned;
inline constexpr RoleSet kNoRoles = 0;
inline constexpr RoleSet kEveryRole = 15;

inline constexpr RoleSet roles(Role r) { return static_cast<RoleSet>(r); }
inline constexpr RoleSet operator|(Role a, Role b) { return roles(a) | roles(b); }
inline constexpr RoleSet operator|(RoleSet a, Role b) { return a | roles(b); }

inline constexpr std::array<Role, 4> kRoles{Role::Consulta, Role::Faturamento, Role::Fiscal, Role::Administrador};

std::string_view roleName(Role r);

// "consulta,fiscal" (blanks around names allowed). Throws ServiceError naming an unknown
// role, or when there is none.
RoleSet parseRoles(std::string_view text);
// The names in the order of kRoles, separated by commas.
std::string formatRoles(RoleSet set);

}  // namespace server
