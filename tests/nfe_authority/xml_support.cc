/*
 * Parses XML text with libxml2 into an owned document, finds its elements by local name and
 * namespace, and turns nodes and plain text back into XML. The document from parseXml must outlive
 * the node pointers taken from it, since the lookups hand out pointers into its tree. Lookups
 * accept a null node and answer null or empty, so they can be chained without a check at each
 * step.
 */
#include "tests/nfe_authority/xml_support.h"

#include <libxml/parser.h>
#include <libxml/xmlsave.h>

namespace standin {

XmlDocument parseXml(std::string_view xml) {
    XmlDocument doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    // libxml2 sets intSubset when the text has a DOCTYPE, even an empty one, so such a document is
    // dropped although it parsed.
    if (doc && doc->intSubset) doc.reset();
    if (doc && !xmlDocGetRootElement(doc.get())) doc.reset();
    return doc;
}

std::vector<xmlNode*> elementChildren(const xmlNode* node) {
    std::vector<xmlNode*> out;
    if (!node) return out;
    for (xmlNode* c = node->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) out.push_back(c);
    return out;
}

bool isElement(const xmlNode* node, std::string_view name, std::string_view ns) {
    if (!node || node->type != XML_ELEMENT_NODE) return false;
    if (name != reinterpret_cast<const char*>(node->name)) return false;
    const char* nodeNs = node->ns && node->ns->href ? reinterpret_cast<const char*>(node->ns->href) : "";
    return ns == nodeNs;
}

xmlNode* child(const xmlNode* node, std::string_view name, std::string_view ns) {
    for (xmlNode* c : elementChildren(node))
        if (isElement(c, name, ns)) return c;
    return nullptr;
}

// Each step takes the first matching child and never goes back to try a later sibling; an empty
// path gives the text of the node itself.
std::string textAt(const xmlNode* node, std::initializer_list<std::string_view> path) {
    const xmlNode* at = node;
    for (std::string_view name : path) {
        at = child(at, name);
        if (!at) return {};
    }
    xmlChar* content = xmlNodeGetContent(at);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

std::string attribute(const xmlNode* node, const char* name) {
    if (!node) return {};
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

std::string serializeNode(xmlDoc* doc, xmlNode* node) {
    xmlBufferPtr buffer = xmlBufferCreate();
    xmlNodeDump(buffer, doc, node, 0, 0);
    std::string text(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                     static_cast<std::size_t>(xmlBufferLength(buffer)));
    xmlBufferFree(buffer);
    return text;
}

std::string escapeXml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // A single pass, so text that is already escaped is escaped again: &lt; becomes &amp;lt;.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace standin
