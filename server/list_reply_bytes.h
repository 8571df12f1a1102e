// GetInvoice's reply as the bytes gRPC sends, its packet handed over as it is. A list of
// 100,000 invoices is tens of megabytes: serialising the message would copy it once more
// into gRPC's buffers on the call's own thread.
#pragma once

#include "rdm_invoice.pb.h"

#include <grpcpp/support/byte_buffer.h>

namespace server {

// The encoding of `reply` (the same bytes its own serialisation writes), the packet taken
// out of it into a slice of its own: `reply` is left without its payload.
grpc::ByteBuffer takeReplyBytes(cot06000::GetInvoiceReply& reply);

}  // namespace server
