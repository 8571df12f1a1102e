// Rows of a report read from an XML document by XPath (libxml2): no network, no DTD, no
// entity expansion.
#pragma once

#include "platform/report/report_data.h"
#include "platform/report/report_definition.h"

#include <map>
#include <string>

namespace platform::report {

// The rows `q` reads from `xml`; raises platform::Error (in Portuguese) for a document that
// is not well-formed or an XPath that cannot be evaluated.
Table xmlRows(const Query& q, const std::string& xml, const std::map<std::string, std::string>& namespaces);

// Whether `xpath` is a well-formed XPath expression.
bool validXPath(const std::string& xpath);

}  // namespace platform::report
