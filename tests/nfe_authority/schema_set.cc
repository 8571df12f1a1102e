/*
 * Parses XSD files into a map keyed by file name and validates libxml2 documents against them. The
 * constructor fills the map and throws at the first file that fails; after that the map is only
 * read until the destructor frees the schemas. Each validation has its own context and message
 * buffer, so concurrent calls share nothing but the parsed schemas. libxml2 reports through a
 * callback, which gathers its text into a string both when parsing and when validating.
 */
#include "tests/nfe_authority/schema_set.h"

#include <libxml/xmlschemas.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace standin {
namespace {

// Receives errors and warnings alike; `sink` is the std::string given at registration. A message
// longer than 1023 bytes is cut to fit the buffer.
void collect(void* sink, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);  // NOLINT(clang-analyzer-valist.Uninitialized): started above
    va_end(args);
    *static_cast<std::string*>(sink) += text;
}

}  // namespace

const std::initializer_list<const char*>& serviceSchemaFiles() {
    static const std::initializer_list<const char*> files =
        {"enviNFe_v4.00.xsd",          "retEnviNFe_v4.00.xsd",
         "consReciNFe_v4.00.xsd",      "retConsReciNFe_v4.00.xsd",
         "consSitNFe_v4.00.xsd",       "retConsSitNFe_v4.00.xsd",
         "consStatServ_v4.00.xsd",     "retConsStatServ_v4.00.xsd",
         "envEventoCancNFe_v1.00.xsd", "retEnvEventoCancNFe_v1.00.xsd",
         "envCCe_v1.00.xsd",           "retEnvCCe_v1.00.xsd",
         "envEvento_v1.00.xsd",        "retEnvEvento_v1.00.xsd",
         "inutNFe_v4.00.xsd",          "retInutNFe_v4.00.xsd",
         "procNFe_v4.00.xsd"};
    return files;
}

SchemaSet::SchemaSet(const std::string& folder, std::initializer_list<const char*> files) {
    for (const char* file : files) {
        const std::string path = (std::filesystem::path(folder) / file).string();
        if (!std::filesystem::exists(path))
            throw std::runtime_error("esquema ausente: " + path + " (scripts/nfe-schemas os baixa)");
        std::string messages;
        xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(path.c_str());
        xmlSchemaSetParserErrors(parser, collect, collect, &messages);
        xmlSchema* schema = xmlSchemaParse(parser);
        xmlSchemaFreeParserCtxt(parser);
        if (!schema) throw std::runtime_error("esquema não carregou: " + path + "\n" + messages);
        schemas_[file] = schema;
    }
}

SchemaSet::~SchemaSet() {
    for (auto& [name, schema] : schemas_) xmlSchemaFree(schema);
}

std::string SchemaSet::problems(const std::string& file, xmlDoc* doc) const {
    const auto it = schemas_.find(file);
    // An unknown name counts as a problem, since an empty answer would mean the document is valid.
    if (it == schemas_.end()) return "esquema não carregado: " + file;
    std::string messages;
    xmlSchemaValidCtxtPtr valid = xmlSchemaNewValidCtxt(it->second);
    xmlSchemaSetValidErrors(valid, collect, collect, &messages);
    const int result = xmlSchemaValidateDoc(valid, doc);
    xmlSchemaFreeValidCtxt(valid);
    // libxml2 gives 0 for valid, a positive code for invalid and -1 for an internal failure. The
    // last may come without a message, and the fallback text keeps it from reading as valid.
    if (result != 0 && messages.empty()) messages = "documento inválido";
    return result == 0 ? std::string() : messages;
}

}  // namespace standin
