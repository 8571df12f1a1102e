// What a request takes in memory while its method works on it, for the memory budget: its
// parsed copy and what the method decodes from it.
#pragma once

#include "rdm_invoice.pb.h"

#include <cstddef>

namespace server {

// A request whose fields are read as they are: its copy, and as much again twice over for
// the packets and texts decoded from it.
template <class Request>
std::size_t requestCost(const Request& request) {
    return 3 * request.ByteSizeLong();
}

// A delta's rows of values, read from its header.
std::size_t requestCost(const cot06000::DeltaRequest& request);

// The codes of the client and branch lists and what matching them takes.
std::size_t requestCost(const cot06000::GetInvoiceRequest& request);

}  // namespace server
