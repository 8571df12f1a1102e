/*
 * Maps each remote method name to the access it needs, in a constant table searched by name. The
 * caller finds the row with permissionOf, tests it with mayCall and, when that fails, words the
 * answer with refusalText. The table is the only data here and never changes, so pointers and
 * spans into it stay valid and need no lock.
 */
#include "server/access/method_permissions.h"

#include <array>

namespace server {
namespace {

// These texts end up in parentheses in refusalText, so they are worded as what the role allows.
constexpr std::string_view kRead = "consultar invoices, itens, mensagens de NF e histórico";
constexpr std::string_view kWrite = "alterar invoices, itens e mensagens de NF";
constexpr std::string_view kFiscal = "gerar notas fiscais e trabalhar com elas";
constexpr std::string_view kContingency = "ligar e desligar a contingência da NF-e";

// Administrador is not among them: a user holding that role alone is refused GetInvoice and the
// other reads.
constexpr RoleSet kReaders = Role::Consulta | Role::Faturamento | Role::Fiscal;

// Reads serve every role that works on invoices; GetMovIndice and GetAvisoCertificado are
// asked only while a note is made. A new method gets its row here.
constexpr std::array kTable{
    MethodPermission{"Ping", CallAccess::Open, kNoRoles, {}},
    MethodPermission{"Login", CallAccess::Open, kNoRoles, {}},
    MethodPermission{"TrocarSenha", CallAccess::Open, kNoRoles, {}},
    MethodPermission{"Logout", CallAccess::Session, kNoRoles, {}},
    MethodPermission{"GetSessao", CallAccess::Session, kNoRoles, {}},
    MethodPermission{"GetInvoice", CallAccess::Roles, kReaders, kRead},
    MethodPermission{"GetMax", CallAccess::Roles, kReaders, kRead},
    MethodPermission{"GetItens", CallAccess::Roles, kReaders, kRead},
    MethodPermission{"GetDadosAdi", CallAccess::Roles, kReaders, kRead},
    MethodPermission{"GetInvoiceRow", CallAccess::Roles, kReaders, kRead},
    MethodPermission{"GetStoreIdentity", CallAccess::Roles, kReaders, kRead},
    MethodPermission{"GetHistorico", CallAccess::Roles, kReaders, kRead},
    MethodPermission{"SetInvoice", CallAccess::Roles, roles(Role::Faturamento), kWrite},
    MethodPermission{"SetItens", CallAccess::Roles, roles(Role::Faturamento), kWrite},
    MethodPermission{"SetDadosAdi", CallAccess::Roles, roles(Role::Faturamento), kWrite},
    MethodPermission{"GetMovIndice", CallAccess::Roles, roles(Role::Fiscal), kFiscal},
    MethodPermission{"GeraNF", CallAccess::Roles, roles(Role::Fiscal), kFiscal},
    MethodPermission{"GetXmlNF", CallAccess::Roles, roles(Role::Fiscal), kFiscal},
    MethodPermission{"GetEstadoNF", CallAccess::Roles, kReaders, kRead},
    MethodPermission{"GetAvisoCertificado", CallAccess::Roles, roles(Role::Fiscal), kFiscal},
    MethodPermission{"GetChamadasNF", CallAccess::Roles, kReaders, kRead},
    MethodPermission{"TransmitirNF", CallAccess::Roles, roles(Role::Fiscal), kFiscal},
    MethodPermission{"ReenviarNF", CallAccess::Roles, roles(Role::Fiscal), kFiscal},
    MethodPermission{"CancelarNF", CallAccess::Roles, roles(Role::Fiscal), kFiscal},
    MethodPermission{"CartaCorrecaoNF", CallAccess::Roles, roles(Role::Fiscal), kFiscal},
    MethodPermission{"InutilizarNumerosNF", CallAccess::Roles, roles(Role::Fiscal), kFiscal},
    MethodPermission{"GetEventosNF", CallAccess::Roles, roles(Role::Fiscal), kFiscal},
    MethodPermission{"ContingenciaNF", CallAccess::Roles, Role::Administrador | Role::Fiscal, kContingency},
};

}  // namespace

std::span<const MethodPermission> methodPermissions() { return kTable; }

// The match is exact, including case. A null result has to be handled as a refusal, as
// AccessControl::permit does.
const MethodPermission* permissionOf(std::string_view method) {
    for (const MethodPermission& p : kTable)
        if (p.method == method) return &p;
    return nullptr;
}

// One shared role is enough. Open and Session rows carry kNoRoles and would fail the mask, so they
// pass by their access kind; whether a session exists is for the caller to check beforehand.
bool mayCall(const MethodPermission& p, RoleSet held) {
    return p.access != CallAccess::Roles || (p.roles & held) != kNoRoles;
}

// Meant for rows with CallAccess::Roles; others have no role to name. Names come in the order of
// kRoles, not in the order the row lists them.
std::string refusalText(const MethodPermission& p) {
    std::string names;
    int count = 0;
    // Counted first, because the separator depends on knowing which name is the last.
    for (Role r : kRoles)
        if (p.roles & roles(r)) ++count;
    int written = 0;
    for (Role r : kRoles) {
        if (!(p.roles & roles(r))) continue;
        // With three roles, the second name has written at 1 and gets ", ", and the third has
        // written at 2, where 2 + 1 equals count, and gets " ou ". A single role gets no
        // separator.
        if (written > 0) names += written + 1 == count ? " ou " : ", ";
        names += roleName(r);
        ++written;
    }
    return "Permissão negada: " + std::string(p.method) + " exige o papel " + names + " (" + std::string(p.permission) +
           ").";
}

}  // namespace server
