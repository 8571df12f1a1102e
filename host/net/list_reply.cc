/*
 * Makes the GetInvoice call and decodes its reply by hand. callGetInvoice has gRPC deliver the raw
 * bytes, readReply walks the outer message and readResult the nested result, each by protobuf
 * tags; only the args message goes through protobuf's own parser. A decoding step that fails
 * returns false up to callGetInvoice, which turns it into a status.
 */
#include "host/net/list_reply.h"

#include "platform/data/utf8.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>
#include <grpcpp/impl/client_unary_call.h>
#include <grpcpp/impl/rpc_method.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/proto_buffer_reader.h>

#include <climits>

namespace host {
namespace {

using google::protobuf::internal::WireFormatLite;
using google::protobuf::io::CodedInputStream;

// A wire tag is the field number shifted by three bits with the type below it: field 1 as varint
// is 8, field 2 with a length is 18.
constexpr std::uint32_t tag(int field, WireFormatLite::WireType type) {
    return std::uint32_t(field) << 3 | std::uint32_t(type);
}
constexpr std::uint32_t kLength = tag(0, WireFormatLite::WIRETYPE_LENGTH_DELIMITED);

// A length-delimited value into `out`, allocated once at its size.
bool readBytes(CodedInputStream& in, std::string& out) {
    std::uint32_t size = 0;
    // ReadRaw takes its size as an int.
    if (!in.ReadVarint32(&size) || size > std::uint32_t(INT_MAX)) return false;
    out.clear();
    out.resize(size);
    return size == 0 || in.ReadRaw(out.data(), int(size));
}

// Relies on the caller's limit: ReadTag returns 0 at its end, and ConsumedEntireMessage then tells
// that end from a stray zero tag or cut-off bytes. Unknown fields are skipped, so a server that
// sends more is still understood.
bool readResult(CodedInputStream& in, cot06000::Result& result) {
    while (const std::uint32_t t = in.ReadTag()) {
        if (t == tag(1, WireFormatLite::WIRETYPE_VARINT)) {
            std::uint64_t v = 0;
            if (!in.ReadVarint64(&v)) return false;
            result.set_ok(v != 0);
        } else if (t == (tag(2, {}) | kLength)) {
            if (!readBytes(in, *result.mutable_message()) || !platform::isValidUtf8(result.message())) return false;
        } else if (t == (tag(3, {}) | kLength)) {
            if (!readBytes(in, *result.mutable_payload())) return false;
        } else if (!WireFormatLite::SkipField(&in, t)) {
            return false;
        }
    }
    return in.ConsumedEntireMessage();
}

bool readReply(grpc::ByteBuffer& buffer, cot06000::GetInvoiceReply& reply) {
    grpc::ProtoBufferReader reader(&buffer);
    CodedInputStream in(&reader);
    in.SetTotalBytesLimit(INT_MAX);
    while (const std::uint32_t t = in.ReadTag()) {
        if (t == (tag(1, {}) | kLength)) {
            std::uint32_t size = 0;
            if (!in.ReadVarint32(&size)) return false;
            // Confines readResult to the nested message's bytes; popped only after it has consumed
            // them all.
            const auto limit = in.PushLimit(int(size));
            if (!readResult(in, *reply.mutable_result())) return false;
            in.PopLimit(limit);
        } else if (t == (tag(2, {}) | kLength)) {
            std::string args;
            if (!readBytes(in, args) || !reply.mutable_args()->ParseFromString(args)) return false;
        } else if (!WireFormatLite::SkipField(&in, t)) {
            return false;
        }
    }
    return in.ConsumedEntireMessage();
}

}  // namespace

grpc::Status callGetInvoice(const std::shared_ptr<grpc::Channel>& channel, grpc::ClientContext* context,
                            const cot06000::GetInvoiceRequest& request, cot06000::GetInvoiceReply& reply) {
    const grpc::internal::RpcMethod method("/cot06000.RdmInvoice/GetInvoice", grpc::internal::RpcMethod::NORMAL_RPC,
                                           channel);
    grpc::ByteBuffer received;
    grpc::Status status =
        grpc::internal::BlockingUnaryCall<cot06000::GetInvoiceRequest, grpc::ByteBuffer, grpc::protobuf::MessageLite,
                                          grpc::ByteBuffer>(channel.get(), method, context, request, &received);
    if (!status.ok()) return status;
    if (!readReply(received, reply)) {
        // Drops what was decoded before the error, so the caller gets no half-filled reply.
        reply.Clear();
        return grpc::Status(grpc::StatusCode::INTERNAL, "A resposta de GetInvoice está mal formada.");
    }
    return status;
}

}  // namespace host
