/*
 * Takes a SOAP request apart into service name and message, and builds the envelopes of answers
 * and faults. `unwrapRequest` checks from the outside in and stops at the first mismatch with the
 * reason in `problem` and `service` left empty, so a caller can test `service` alone. `wrapAnswer`
 * puts the same service name back into the namespace of the answer.
 */
#include "tests/nfe_authority/soap_envelope.h"

namespace standin {

SoapRequest unwrapRequest(std::string_view body) {
    SoapRequest request;
    XmlDocument envelope = parseXml(body);
    xmlNode* root = envelope ? xmlDocGetRootElement(envelope.get()) : nullptr;
    if (!isElement(root, "Envelope", kSoap12Ns)) {
        request.problem = "o corpo não é um envelope SOAP 1.2";
        return request;
    }
    xmlNode* soapBody = child(root, "Body", kSoap12Ns);
    const std::vector<xmlNode*> parts = elementChildren(soapBody);
    if (parts.size() != 1 || std::string_view(reinterpret_cast<const char*>(parts[0]->name)) != "nfeDadosMsg" ||
        !parts[0]->ns) {
        request.problem = "o envelope não traz nfeDadosMsg no Body";
        return request;
    }
    const std::string ns = reinterpret_cast<const char*>(parts[0]->ns->href);
    // The rest of the namespace after the prefix is the service: one ending in
    // "/wsdl/NFeStatusServico4" gives "NFeStatusServico4". A namespace shorter than the prefix
    // just compares unequal.
    if (ns.compare(0, kWsdlPrefix.size(), kWsdlPrefix) != 0) {
        request.problem = "namespace de nfeDadosMsg desconhecido: " + ns;
        return request;
    }
    const std::vector<xmlNode*> messages = elementChildren(parts[0]);
    if (messages.size() != 1) {
        request.problem = "nfeDadosMsg deve conter uma só mensagem";
        return request;
    }
    // A document of its own, read from the message's own text, so the signature's
    // canonical form sees only the namespaces the message declares, as its issuer
    // signed it.
    XmlDocument message = parseXml(serializeNode(envelope.get(), messages[0]));
    if (!message) {
        request.problem = "a mensagem em nfeDadosMsg usa um namespace que ela não declara";
        return request;
    }
    // Set only after the last check, so a service name never comes without its message.
    request.service = ns.substr(kWsdlPrefix.size());
    request.message = std::move(message);
    return request;
}

// `retXml` is inserted as markup and must not bring an XML declaration, which is legal only at the
// start of a document.
std::string wrapAnswer(const std::string& service, const std::string& retXml) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
           "xmlns:soap=\"" +
           std::string(kSoap12Ns) + "\"><soap:Body><nfeResultMsg xmlns=\"" + std::string(kWsdlPrefix) + service +
           "\">" + retXml + "</nfeResultMsg></soap:Body></soap:Envelope>";
}

// The reason is escaped because it can quote text from the request, such as an unknown namespace.
std::string soapFault(const std::string& reason) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
           "xmlns:soap=\"" +
           std::string(kSoap12Ns) +
           "\"><soap:Body><soap:Fault><soap:Code><soap:Value>soap:Sender</"
           "soap:Value></soap:Code><soap:Reason>"
           "<soap:Text xml:lang=\"pt-BR\">" +
           escapeXml(reason) + "</soap:Text></soap:Reason></soap:Fault></soap:Body></soap:Envelope>";
}

}  // namespace standin
