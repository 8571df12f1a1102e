// The official schemas the stand-in checks messages against, each parsed once
// at start from the schema folder and then used by any number of threads.
#pragma once

#include <libxml/tree.h>
#include <libxml/xmlschemas.h>

#include <map>
#include <string>

namespace standin {

class SchemaSet {
public:
    // Loads every file named in `files` from `folder`; throws std::runtime_error
    // naming the first one that is absent or does not load.
    SchemaSet(const std::string& folder, std::initializer_list<const char*> files);
    ~SchemaSet();
    SchemaSet(const SchemaSet&) = delete;
    SchemaSet& operator=(const SchemaSet&) = delete;

    // The schema's messages about the document, one per line; empty when valid.
    std::string problems(const std::string& file, xmlDoc* doc) const;

private:
    std::map<std::string, xmlSchema*> schemas_;
};

// The request and answer schemas of the services the stand-in serves.
const std::initializer_list<const char*>& serviceSchemaFiles();

}  // namespace standin
