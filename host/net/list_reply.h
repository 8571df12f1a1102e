// GetInvoice's reply read straight from the received bytes. A list of 100,000 invoices is
// tens of megabytes: protobuf's own parse grows the packet's string step by step, holding
// the received bytes, the old string and the new one at once. Here the packet is copied
// once, into a string of its exact size.
#pragma once

#include "host/net/net_export.h"

#include "rdm_invoice.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <memory>

namespace host {

// One GetInvoice call on `channel`; `reply` receives the result and the arguments as the
// server left them. A reply that is not a well-formed GetInvoiceReply is an INTERNAL status.
HOST_NET_EXPORT grpc::Status callGetInvoice(const std::shared_ptr<grpc::Channel>& channel, grpc::ClientContext* context,
                                            const cot06000::GetInvoiceRequest& request, cot06000::GetInvoiceReply& reply);

}  // namespace host
