/*
 * Wraps a message for one of the authority's web services in a SOAP envelope and takes the message
 * out of the answer. operationOf is the one table behind the content type, the request namespace
 * and the namespace expected in the answer, so the three agree for a given service. soapAnswer
 * reports what it cannot accept as AnswerError.
 */
#include "server/nfe/soap_envelope.h"

#include "server/nfe/xml_document.h"

namespace server::nfe {
namespace {

constexpr const char* kSoapNs = "http://www.w3.org/2003/05/soap-envelope";

struct Operation {
    const char* wsdl;
    const char* method;
};

Operation operationOf(WebService s) {
    switch (s) {
    case WebService::StatusServico: return {"NFeStatusServico4", "nfeStatusServicoNF"};
    case WebService::Autorizacao: return {"NFeAutorizacao4", "nfeAutorizacaoLote"};
    case WebService::RetAutorizacao: return {"NFeRetAutorizacao4", "nfeRetAutorizacaoLote"};
    case WebService::ConsultaProtocolo: return {"NFeConsultaProtocolo4", "nfeConsultaNF"};
    case WebService::RecepcaoEvento: return {"NFeRecepcaoEvento4", "nfeRecepcaoEvento"};
    case WebService::Inutilizacao: return {"NFeInutilizacao4", "nfeInutilizacaoNF"};
    }
    return {"", ""};
}

std::string wsdlNamespace(WebService s) {
    return std::string("http://www.portalfiscal.inf.br/nfe/wsdl/") + operationOf(s).wsdl;
}

// None or several element children both give null; a null parent does too, so soapAnswer can
// descend and check only the result.
xmlNode* onlyElementChild(xmlNode* parent) {
    const auto children = elementChildren(parent);
    return children.size() == 1 ? children.front() : nullptr;
}

}  // namespace

std::string soapContentType(WebService service) {
    return "application/soap+xml; charset=utf-8; action=\"" + wsdlNamespace(service) + "/" +
           operationOf(service).method + "\"";
}

std::string soapRequest(WebService service, std::string_view message) {
    // An XML declaration may stand only at the start of a document, so the message's own must go
    // before it is nested.
    const std::string_view root = withoutDeclaration(message);
    std::string out;
    out.reserve(root.size() + 300);
    out.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soap12:Envelope xmlns:soap12=\"").append(kSoapNs);
    out.append("\"><soap12:Body><nfeDadosMsg xmlns=\"").append(wsdlNamespace(service)).append("\">");
    out.append(root).append("</nfeDadosMsg></soap12:Body></soap12:Envelope>\n");
    return out;
}

XmlDocument soapAnswer(WebService service, std::string_view envelope) {
    XmlDocument doc;
    try {
        doc = parseXml(envelope);
    } catch (const std::exception& e) {
        throw AnswerError(std::string("a resposta do autorizador não é XML: ") + e.what());
    }
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!isElement(root, "Envelope", kSoapNs))
        throw AnswerError("a resposta do autorizador não é um envelope SOAP 1.2");
    xmlNode* body = nullptr;
    for (xmlNode* c : elementChildren(root))
        if (isElement(c, "Body", kSoapNs)) body = c;
    xmlNode* result = onlyElementChild(body);
    if (isElement(result, "Fault", kSoapNs))
        throw AnswerError("o autorizador respondeu com uma falha SOAP em vez da mensagem");
    // The namespace names the service, so a result of a different service is refused as well.
    if (!isElement(result, "nfeResultMsg", wsdlNamespace(service)))
        throw AnswerError("a resposta do autorizador não traz nfeResultMsg de " + wsdlNamespace(service));
    xmlNode* message = onlyElementChild(result);
    if (!message) throw AnswerError("o nfeResultMsg do autorizador não traz uma mensagem");
    // The message is copied out because doc, which owns its nodes, is freed on return.
    return documentOf(message);
}

}  // namespace server::nfe
