// A store made before a real server starts on it, holding the few reference rows that an
// invoice's header must name (the server refuses codes that are not registered).
#pragma once

#include <string>

namespace nettest {

// Schema and rows: branch 0001 (without a fiscal-note series), client C1, index 0001,
// settlement type 01, products P1 and P2. The invoices of headerFields() below pass.
void makeReferenceStore(const std::string& sqlitePath);

}  // namespace nettest
