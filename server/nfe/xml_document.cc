/*
 * Wraps libxml2 for parsing, serializing, copying and searching XML. parseXml is the entry for
 * text, and parseXmlText keeps that text beside its tree. The node helpers accept null, which lets
 * callers walk down a document and check only at the end. Node pointers belong to their document
 * and last no longer than it does.
 */
#include "server/nfe/xml_document.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <cstdint>
#include <stdexcept>

namespace server::nfe {
namespace {

// Collects the first libxml2 message of a parse on this thread instead of printing it, and
// gives the thread's previous handler back afterwards.
class ParseMessages {
public:
    // libxml2 keeps the handler and its context as a pair, so both are saved here and both
    // restored by the destructor, also when parseXml throws.
    ParseMessages() : previous_(xmlStructuredError), previousContext_(xmlStructuredErrorContext) {
        xmlSetStructuredErrorFunc(this, &ParseMessages::record);
    }
    ~ParseMessages() { xmlSetStructuredErrorFunc(previousContext_, previous_); }
    // The handler holds this object's address, so a copy would not be the one receiving messages
    // and would restore the handler a second time.
    ParseMessages(const ParseMessages&) = delete;
    ParseMessages& operator=(const ParseMessages&) = delete;
    const std::string& first() const { return first_; }

private:
    static void record(void* self, xmlErrorPtr error) {
        auto* me = static_cast<ParseMessages*>(self);
        if (!me->first_.empty() || !error || !error->message) return;
        std::string text = error->message;
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        me->first_ = "linha " + std::to_string(error->line) + ": " + text;
    }
    xmlStructuredErrorFunc previous_;
    void* previousContext_;
    std::string first_;
};

}  // namespace

XmlDocument parseXml(std::string_view xml) {
    // xmlReadMemory takes the length as an int.
    if (xml.size() > static_cast<std::size_t>(INT32_MAX)) throw std::runtime_error("XML grande demais");
    ParseMessages messages;
    XmlDocument doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "nfe.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc)
        throw std::runtime_error("XML mal formado (" + (messages.first().empty() ? "vazio" : messages.first()) + ")");
    if (doc->intSubset || doc->extSubset) throw std::runtime_error("XML com declaração de DTD não é aceito");
    return doc;
}

std::string serializeXml(xmlDoc* doc) {
    xmlChar* text = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(doc, &text, &size, "UTF-8");
    if (!text) throw std::runtime_error("não foi possível gravar o XML");
    std::string out(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
    xmlFree(text);
    return out;
}

ParsedXml parseXmlText(std::string text) {
    // The parse must come before the move, which gives the text away.
    XmlDocument doc = parseXml(text);
    return {std::move(text), std::move(doc)};
}

std::string_view withoutDeclaration(std::string_view document) {
    // The space in "<?xml " keeps other instructions such as "<?xml-stylesheet" from matching. A
    // declaration that is never closed leaves an empty view.
    if (document.starts_with("<?xml ")) {
        const std::size_t end = document.find("?>");
        document.remove_prefix(end == std::string_view::npos ? document.size() : end + 2);
    }
    while (!document.empty() && (document.front() == '\n' || document.front() == '\r' || document.front() == ' '))
        document.remove_prefix(1);
    return document;
}

XmlDocument documentOf(xmlNode* element) {
    XmlDocument out(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
    xmlNode* copy = xmlDocCopyNode(element, out.get(), 1);
    xmlDocSetRootElement(out.get(), copy);
    // Declares in the copy the namespaces its nodes use, which may have been declared on an
    // ancestor left behind.
    xmlReconciliateNs(out.get(), copy);
    return out;
}

std::vector<xmlNode*> elementChildren(xmlNode* node) {
    std::vector<xmlNode*> out;
    for (xmlNode* c = node ? node->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) out.push_back(c);
    return out;
}

// Compares the local name and the namespace address, so the prefix does not matter; an element
// without a namespace does not match.
bool isElement(const xmlNode* node, std::string_view name, std::string_view ns) {
    if (!node || node->type != XML_ELEMENT_NODE || !node->ns || !node->ns->href) return false;
    return name == reinterpret_cast<const char*>(node->name) && ns == reinterpret_cast<const char*>(node->ns->href);
}

}  // namespace server::nfe
