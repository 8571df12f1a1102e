/*
 * Carries one message to the tax authority through a fixed path: schema check of the request, SOAP
 * envelope, transport, schema check of the answer, then its fields. A request given as text is
 * parsed first and joins the same path. A request that is not XML or fails its schema throws,
 * while an answer that cannot be used comes back in the CallOutcome with its delivery and a
 * problem text. One table ties each kind of message to its schema files, and the parsed schemas
 * are shared by the whole process behind a mutex.
 */
#include "server/nfe/authority_client.h"

#include "server/nfe/soap_envelope.h"

#include <mutex>

namespace server::nfe {
namespace {

struct SchemaFiles {
    AuthorityMessage message;
    const char* request;
    const char* answer;
};

// A new AuthorityMessage needs a row here: the constructor loads schemas from these rows alone,
// and request() and answer() throw std::out_of_range for a message without one.
constexpr SchemaFiles kFiles[] = {
    {AuthorityMessage::Status, "consStatServ_v4.00.xsd", "retConsStatServ_v4.00.xsd"},
    {AuthorityMessage::Authorization, "enviNFe_v4.00.xsd", "retEnviNFe_v4.00.xsd"},
    {AuthorityMessage::Receipt, "consReciNFe_v4.00.xsd", "retConsReciNFe_v4.00.xsd"},
    {AuthorityMessage::Consultation, "consSitNFe_v4.00.xsd", "retConsSitNFe_v4.00.xsd"},
    {AuthorityMessage::Cancellation, "envEventoCancNFe_v1.00.xsd", "retEnvEventoCancNFe_v1.00.xsd"},
    {AuthorityMessage::Correction, "envCCe_v1.00.xsd", "retEnvCCe_v1.00.xsd"},
    {AuthorityMessage::Voiding, "inutNFe_v4.00.xsd", "retInutNFe_v4.00.xsd"},
};

// The name serves error texts only; the schema itself is found through AuthoritySchemas.
const char* requestFile(AuthorityMessage m) {
    for (const SchemaFiles& f : kFiles)
        if (f.message == m) return f.request;
    return "";
}

const char* answerFile(AuthorityMessage m) {
    for (const SchemaFiles& f : kFiles)
        if (f.message == m) return f.answer;
    return "";
}

}  // namespace

WebService serviceOf(AuthorityMessage m) {
    switch (m) {
    case AuthorityMessage::Status: return WebService::StatusServico;
    case AuthorityMessage::Authorization: return WebService::Autorizacao;
    case AuthorityMessage::Receipt: return WebService::RetAutorizacao;
    case AuthorityMessage::Consultation: return WebService::ConsultaProtocolo;
    case AuthorityMessage::Cancellation:
    // Both are events and go to the same service; only their schemas differ.
    case AuthorityMessage::Correction: return WebService::RecepcaoEvento;
    case AuthorityMessage::Voiding: return WebService::Inutilizacao;
    }
    // With no default label above, the compiler can warn when a new enumerator is left out of the
    // switch.
    return WebService::StatusServico;
}

AuthoritySchemas::AuthoritySchemas(const std::string& folder)
    : nfeProc_(std::make_unique<NFeSchema>(folder, "procNFe_v4.00.xsd")) {
    for (const SchemaFiles& f : kFiles)
        schemas_[f.message] = {std::make_unique<NFeSchema>(folder, f.request),
                               std::make_unique<NFeSchema>(folder, f.answer)};
}

const AuthoritySchemas& AuthoritySchemas::of(const std::string& folder) {
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<AuthoritySchemas>> parsed;
    // Held during the parse too, so threads asking at once for a new folder parse it once and the
    // others wait.
    std::lock_guard guard(lock);
    auto& slot = parsed[folder];
    // When the constructor throws, the slot stays null and the next call tries again. Slots are
    // never erased, so the reference returned outlives the lock.
    if (!slot) slot = std::make_unique<AuthoritySchemas>(folder);
    return *slot;
}

const NFeSchema& AuthoritySchemas::request(AuthorityMessage m) const { return *schemas_.at(m).first; }
const NFeSchema& AuthoritySchemas::answer(AuthorityMessage m) const { return *schemas_.at(m).second; }

CallOutcome AuthorityClient::call(AuthorityMessage message, const std::string& url, std::string request) {
    ParsedXml parsed;
    try {
        parsed = parseXmlText(std::move(request));
    } catch (const std::exception& e) {
        throw RequestError(std::string("A mensagem para o autorizador não é XML e não foi enviada: ") + e.what());
    }
    // Outside the try, so that only a failed parse is reworded and what the sending call throws
    // keeps its own type.
    return call(message, url, parsed);
}

CallOutcome AuthorityClient::call(AuthorityMessage message, const std::string& url, const ParsedXml& request,
                                  const std::function<void()>& beforeSend) {
    if (const std::string problems = schemas_.request(message).problems(request.doc.get()); !problems.empty())
        throw RequestError(std::string("A mensagem para o autorizador não confere com ") + requestFile(message) +
                           " e não foi enviada:\n" + problems);
    const WebService service = serviceOf(message);
    // The text the schema passed, as it is: its parse is what was checked.
    const std::string envelope = soapRequest(service, request.text);
    // The envelope is ready by now, so only the post follows what this stores; if it throws,
    // nothing is sent.
    if (beforeSend) beforeSend();
    const HttpAnswer http = transport_.post(url, soapContentType(service), envelope);
    CallOutcome out;
    out.delivery = http.delivery;
    if (http.delivery != Delivery::Answered) {
        out.problem = http.problem;
        return out;
    }
    XmlDocument answer;
    try {
        answer = soapAnswer(service, http.body);
    } catch (const AnswerError& e) {
        // The request did reach a server that replied, so it may have taken effect: Unknown, not
        // NotSent.
        out.delivery = Delivery::Unknown;
        out.problem = e.what();
        return out;
    }
    if (const std::string problems = schemas_.answer(message).problems(answer.get()); !problems.empty()) {
        out.delivery = Delivery::Unknown;
        out.problem = std::string("a resposta do autorizador não confere com ") + answerFile(message) + ": " + problems;
        return out;
    }
    out.answer = readAnswer(answer.get());
    // A consultation that speaks of another note tells nothing of ours: taking its state
    // would settle our note by another's.
    if (message == AuthorityMessage::Consultation && out.answer.accessKey != consultedKey(request.doc.get())) {
        // An answer without chNFe has an empty key and ends here too.
        out.delivery = Delivery::Unknown;
        out.problem =
            "a consulta do autorizador respondeu pela NF-e de chave " + out.answer.accessKey + ", não pela consultada";
        // Cleared so that the other note's status and protocols cannot be read by a caller.
        out.answer = {};
    }
    return out;
}

}  // namespace server::nfe
