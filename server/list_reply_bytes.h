// GetInvoice's reply as the bytes gRPC sends, its packet sent from the list's parts as they
// are. A list of 100,000 invoices is tens of megabytes: joining the parts and serialising the
// message would copy it twice more on the call's own thread.
#pragma once

#include "server/rdm_service.h"

#include <grpcpp/support/byte_buffer.h>

namespace server {

// The encoding of the message with the list's packet as its payload (the same bytes the
// message's own serialisation would write), the list taken out of `reply` and kept by the
// buffer's slices until gRPC has sent them.
grpc::ByteBuffer listReplyBytes(InvoiceListReply& reply);

}  // namespace server
