/*
 * Parses the endpoint list's text into URL lines and a map from state to its pair of authorizers,
 * then answers lookups from them. A call's URL is found in two steps: state and contingency flag
 * give an authorizer, and authorizer, environment and service give the URL. An unknown state and a
 * service with no URL both end in EndpointError, while the plain URL lookup reports the latter as
 * an empty string.
 */
#include "server/nfe/authorizers.h"

#include <sstream>

namespace server::nfe {

extern const char* const kAuthorizersText;  // authorizers.txt, generated into the build

std::string_view serviceName(WebService s) {
    switch (s) {
    case WebService::StatusServico: return "NFeStatusServico";
    case WebService::Autorizacao: return "NFeAutorizacao";
    case WebService::RetAutorizacao: return "NFeRetAutorizacao";
    case WebService::ConsultaProtocolo: return "NFeConsultaProtocolo";
    case WebService::RecepcaoEvento: return "NFeRecepcaoEvento";
    case WebService::Inutilizacao: return "NFeInutilizacao";
    }
    return {};
}

const Authorizers& Authorizers::builtIn() {
    // Parsed at the first call and shared from then on. A parse that throws leaves it unset, so
    // the next call parses again.
    static const Authorizers list = parse(kAuthorizersText);
    return list;
}

Authorizers Authorizers::parse(std::string_view text) {
    Authorizers a;
    std::istringstream in{std::string(text)};
    std::string line;
    // n also counts blank and comment lines, so the number in an error is the line's position in
    // the text.
    for (int n = 1; std::getline(in, line); ++n) {
        std::istringstream words(line);
        std::string kind;
        if (!(words >> kind) || kind.starts_with('#')) continue;
        std::vector<std::string> f;
        for (std::string w; words >> w;) f.push_back(w);
        if (kind == "url" && f.size() == 4) {
            // A "-" becomes an empty URL, which url() returns just as it does for a service with
            // no line.
            a.lines_.push_back({f[0], f[1], f[2], f[3] == "-" ? std::string() : f[3]});
        } else if (kind == "state" && f.size() == 3) {
            a.states_[f[0]] = {f[1], f[2]};
        } else {
            throw EndpointError("lista de autorizadores, linha " + std::to_string(n) + ": \"" + line +
                                "\" não é uma linha url nem state");
        }
    }
    // Runs after the last line is read, so a state line may come before the url lines of its
    // authorizers. The normal and the contingency authorizer must each offer NFeAutorizacao in
    // producao, or the whole list is refused.
    for (const auto& [state, names] : a.states_)
        for (const std::string& name : {names.first, names.second})
            if (a.url(name, "producao", "NFeAutorizacao").empty())
                throw EndpointError("lista de autorizadores: o estado " + state + " usa o autorizador " + name +
                                    ", que não tem NFeAutorizacao em producao");
    return a;
}

std::string Authorizers::authorizerOf(std::string_view state, bool contingency) const {
    const auto it = states_.find(state);
    if (it == states_.end())
        throw EndpointError("O estado \"" + std::string(state) + "\" não tem autorizador de NF-e.");
    return contingency ? it->second.second : it->second.first;
}

std::string Authorizers::url(std::string_view authorizer, std::string_view environment, std::string_view service) const {
    for (const EndpointLine& l : lines_)
        if (l.authorizer == authorizer && l.environment == environment && l.service == service) return l.url;
    return {};
}

std::vector<std::string> Authorizers::states() const {
    std::vector<std::string> out;
    for (const auto& [state, names] : states_) out.push_back(state);
    return out;
}

std::string endpointUrl(const Authorizers& list, const EndpointOverrides& overrides, std::string_view state,
                        bool production, bool contingency, WebService service) {
    const std::string authorizer = list.authorizerOf(state, contingency);
    const std::string environment = production ? "producao" : "homologacao";
    const std::string key = authorizer + ":" + environment + ":" + std::string(serviceName(service));
    // The override is looked up first, under a key like "SVRS:producao:NFeAutorizacao", so it can
    // also supply a service the list marks with "-".
    if (const auto it = overrides.find(key); it != overrides.end()) return it->second;
    std::string url = list.url(authorizer, environment, serviceName(service));
    if (url.empty())
        throw EndpointError("O autorizador " + authorizer + " não oferece o serviço " +
                            std::string(serviceName(service)) + " em " + environment + ".");
    return url;
}

}  // namespace server::nfe
