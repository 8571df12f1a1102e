/*
 * Validates XML against an XSD schema with libxml2. The constructor compiles the schema once; each
 * validation then uses a context of its own and gathers its errors through collect() into one
 * text, where empty means valid.
 */
#include "server/nfe/nfe_schema.h"

#include "server/nfe/xml_document.h"

#include <libxml/xmlschemas.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace server::nfe {
namespace {

// libxml2 calls this once per error, with the string registered as user data. Messages end in a
// newline, which is cut so that the errors join as one line each.
void collect(void* messages, xmlErrorPtr error) {
    if (!error || !error->message) return;
    std::string text = error->message;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    auto& out = *static_cast<std::string*>(messages);
    out += (out.empty() ? "" : "\n") + ("linha " + std::to_string(error->line) + ": " + text);
}

}  // namespace

std::string defaultSchemaFolder() {
    // This variable names the final folder itself, while XDG_CACHE_HOME only replaces ~/.cache and
    // still gets the subfolders added. Variables set but empty count as unset.
    if (const char* dir = std::getenv("INVOICE_NFE_SCHEMAS"); dir && *dir) return dir;
    std::filesystem::path cache;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg) cache = xdg;
    else cache = std::filesystem::path(std::getenv("HOME") ? std::getenv("HOME") : "/") / ".cache";
    return (cache / "invoice" / "nfe-schemas" / "PL_010b_V1.30").string();
}

NFeSchema::NFeSchema(const std::string& folder, const std::string& name) {
    const std::filesystem::path file = std::filesystem::path(folder) / name;
    if (!std::filesystem::exists(file))
        throw std::runtime_error("esquema da NF-e ausente: " + file.string() + " (scripts/nfe-schemas o obtém)");
    xmlSchemaParserCtxt* parser = xmlSchemaNewParserCtxt(file.c_str());
    std::string messages;
    xmlSchemaSetParserStructuredErrors(parser, collect, &messages);
    schema_ = xmlSchemaParse(parser);
    xmlSchemaFreeParserCtxt(parser);
    if (!schema_) throw std::runtime_error("o esquema " + file.string() + " não pôde ser lido:\n" + messages);
}

NFeSchema::~NFeSchema() { xmlSchemaFree(schema_); }

std::string NFeSchema::problems(std::string_view xml) const {
    XmlDocument doc;
    try {
        doc = parseXml(xml);
    } catch (const std::exception& e) {
        // XML that does not parse is reported as a problem of the document, not thrown.
        return e.what();
    }
    return problems(doc.get());
}

std::string NFeSchema::problems(xmlDoc* doc) const {
    xmlSchemaValidCtxt* validation = xmlSchemaNewValidCtxt(schema_);
    std::string messages;
    xmlSchemaSetValidStructuredErrors(validation, collect, &messages);
    const int result = xmlSchemaValidateDoc(validation, doc);
    xmlSchemaFreeValidCtxt(validation);
    if (result == 0) return {};
    // Validation can fail without reporting any error; the fixed text keeps the result from being
    // empty, which would read as valid.
    return messages.empty() ? "o esquema recusa o documento" : messages;
}

}  // namespace server::nfe
