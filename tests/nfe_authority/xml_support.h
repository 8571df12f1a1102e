// libxml2 for the stand-in: documents parsed safely (no network, no DTD, no
// entities), element lookups by local name in the NF-e namespace, and text
// escaping for the answers it writes.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

inline constexpr std::string_view kNFeNs = "http://www.portalfiscal.inf.br/nfe";
inline constexpr std::string_view kDsigNs = "http://www.w3.org/2000/09/xmldsig#";

struct XmlDocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using XmlDocument = std::unique_ptr<xmlDoc, XmlDocFree>;

// Null when the text is not well-formed or declares a DTD.
XmlDocument parseXml(std::string_view xml);

std::vector<xmlNode*> elementChildren(const xmlNode* node);
bool isElement(const xmlNode* node, std::string_view name, std::string_view ns = kNFeNs);
// The first child element `name` (NF-e namespace), or null.
xmlNode* child(const xmlNode* node, std::string_view name, std::string_view ns = kNFeNs);
// The text of the descendant at the path of child names, "" when absent.
std::string textAt(const xmlNode* node, std::initializer_list<std::string_view> path);
std::string attribute(const xmlNode* node, const char* name);

// The node and its subtree, serialized without an XML declaration.
std::string serializeNode(xmlDoc* doc, xmlNode* node);

// `text` with &, <, > and " escaped.
std::string escapeXml(std::string_view text);

}  // namespace standin
