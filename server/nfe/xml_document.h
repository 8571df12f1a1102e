// libxml2 documents for the NF-e code: parsed safely (no network, no DTD, no entity
// expansion), owned by a unique_ptr, serialized as UTF-8 with the XML declaration.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace server::nfe {

struct XmlDocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using XmlDocument = std::unique_ptr<xmlDoc, XmlDocFree>;

// Throws std::runtime_error with libxml2's first message ("linha N: ...") for text that
// is not well-formed XML, and for a document that declares a DTD.
XmlDocument parseXml(std::string_view xml);

std::string serializeXml(xmlDoc* doc);

// A document's text and its parse, made together: what is checked on the parse is exactly
// the text that is sent or stored.
struct ParsedXml {
    std::string text;
    XmlDocument doc;
};
// Throws as parseXml does.
ParsedXml parseXmlText(std::string text);

// `document` without its XML declaration: its root element as text, to be placed inside
// another element (a signed element's bytes stay as they are).
std::string_view withoutDeclaration(std::string_view document);

// `element` copied whole into a document of its own, its namespaces declared there.
XmlDocument documentOf(xmlNode* element);

// The element children of `node` in document order.
std::vector<xmlNode*> elementChildren(xmlNode* node);

// True when `node` is the element `name` in namespace `ns`.
bool isElement(const xmlNode* node, std::string_view name, std::string_view ns);

}  // namespace server::nfe
