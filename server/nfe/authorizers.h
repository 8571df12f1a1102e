// Where each NF-e web service of a state's authorizer answers: the endpoint list of
// server/nfe/authorizers.txt (compiled in), with any URL a server setting overrides.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace server::nfe {

// The web services the server calls (names as the endpoint list spells them).
enum class WebService { StatusServico, Autorizacao, RetAutorizacao, ConsultaProtocolo, RecepcaoEvento, Inutilizacao };

std::string_view serviceName(WebService s);  // "NFeAutorizacao"

class EndpointError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct EndpointLine {
    std::string authorizer, environment, service, url;  // url empty: not offered
};

class Authorizers {
public:
    // The compiled-in list.
    static const Authorizers& builtIn();
    // Parses the endpoint list's text; throws EndpointError naming the line.
    static Authorizers parse(std::string_view text);

    // The authorizer of a state ("SP"), normally or in contingency ("SVCAN", "SVCRS").
    std::string authorizerOf(std::string_view state, bool contingency) const;
    // The URL of `service` at `authorizer` ("SVRS", "SP", ...) in an environment
    // ("producao", "homologacao"); empty when it offers none.
    std::string url(std::string_view authorizer, std::string_view environment, std::string_view service) const;
    // Every URL line, in the list's order.
    const std::vector<EndpointLine>& lines() const { return lines_; }
    std::vector<std::string> states() const;

private:
    std::vector<EndpointLine> lines_;
    std::map<std::string, std::pair<std::string, std::string>, std::less<>> states_;  // normal, contingency
};

// Server settings nfe_url = AUTORIZADOR:AMBIENTE:SERVICO=URL put a URL in place of the
// list's; the key is "AUTORIZADOR:AMBIENTE:SERVICO".
using EndpointOverrides = std::map<std::string, std::string, std::less<>>;

// The URL a call goes to: the override when there is one, else the list's. Throws
// EndpointError (Portuguese) when the authorizer offers no such service.
std::string endpointUrl(const Authorizers& list, const EndpointOverrides& overrides, std::string_view state,
                        bool production, bool contingency, WebService service);

}  // namespace server::nfe
