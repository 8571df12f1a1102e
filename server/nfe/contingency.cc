/*
 * Derives the emission type of a state's contingency from its authorizer, and checks a
 * contingency's reason and start, returning the first problem as text or an empty string. Setting
 * names and the start's text appear only when the values come from settings.
 */
#include "server/nfe/contingency.h"

#include "server/nfe/layout_text.h"
#include "server/nfe/send_checks.h"

namespace server::nfe {

int contingencyEmissionType(const Authorizers& list, std::string_view state) {
    const std::string authorizer = list.authorizerOf(state, true);
    if (authorizer == "SVCAN") return 6;
    if (authorizer == "SVCRS") return 7;
    throw EndpointError("a lista de autorizadores não dá a contingência SVC da UF " + std::string(state) + " (" +
                        authorizer + ")");
}

std::string contingencyProblem(const Contingency& c, std::time_t now, bool fromSettings) {
    if (!c.on) return {};
    const auto named = [&](const char* setting) {
        return fromSettings ? std::string(" (") + setting + ")" : std::string();
    };
    try {
        layoutText(c.reason, 15, 256, "A justificativa da contingência" + named("nfe_contingencia_justificativa"));
    } catch (const LayoutError& e) {
        return e.what();
    }
    const std::string start = fromSettings ? "o início da contingência (nfe_contingencia_inicio = \"" + c.start + "\")"
                                           : std::string("o início da contingência");  // a command's text is not echoed
    if (issueMoment(c.start) < 0) return start + " não é uma data e hora como 2027-01-03T08:00:00-03:00";
    // Five minutes of clock difference are tolerated: at 08:00:00 a start of 08:05:00 passes and
    // 08:05:01 is refused.
    if (issueMoment(c.start) > now + 5L * 60) return start + " está no futuro";
    return {};
}

}  // namespace server::nfe
