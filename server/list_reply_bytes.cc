#include "server/list_reply_bytes.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>
#include <grpcpp/support/slice.h>

#include <memory>
#include <string>

namespace server {
namespace {

using google::protobuf::internal::WireFormatLite;

// The tag and length of a length-delimited field.
void putFieldHead(std::string& out, int field, std::size_t size) {
    std::uint8_t b[2 * 10];
    std::uint8_t* end = google::protobuf::io::CodedOutputStream::WriteVarint32ToArray(
        WireFormatLite::MakeTag(field, WireFormatLite::WIRETYPE_LENGTH_DELIMITED), b);
    end = google::protobuf::io::CodedOutputStream::WriteVarint64ToArray(size, end);
    out.append(reinterpret_cast<const char*>(b), std::size_t(end - b));
}

grpc::Slice ownedSlice(std::string text) {
    auto* held = new std::string(std::move(text));
    return grpc::Slice(
        held->data(), held->size(), [](void* p) { delete static_cast<std::string*>(p); }, held);
}

}  // namespace

grpc::ByteBuffer takeReplyBytes(cot06000::GetInvoiceReply& reply) {
    std::string payload;
    if (reply.has_result()) payload.swap(*reply.mutable_result()->mutable_payload());
    // Fields in number order, as protobuf writes them: result (ok, message, payload), args.
    const std::string result = reply.result().SerializeAsString();
    std::string payloadHead;
    if (!payload.empty()) putFieldHead(payloadHead, cot06000::Result::kPayloadFieldNumber, payload.size());
    std::string head;
    if (reply.has_result()) {
        putFieldHead(head, cot06000::GetInvoiceReply::kResultFieldNumber,
                     result.size() + payloadHead.size() + payload.size());
        head += result;
        head += payloadHead;
    }
    std::string tail;
    if (reply.has_args()) {
        const std::string args = reply.args().SerializeAsString();
        putFieldHead(tail, cot06000::GetInvoiceReply::kArgsFieldNumber, args.size());
        tail += args;
    }
    grpc::Slice slices[] = {grpc::Slice(head), ownedSlice(std::move(payload)), grpc::Slice(tail)};
    return grpc::ByteBuffer(slices, 3);
}

}  // namespace server
