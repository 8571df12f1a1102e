/*
 * Builds the gRPC reply as a row of slices: the head bytes of the result, the packet's own ranges,
 * then the args field. Only the small parts are serialised; the packet's slices point into the
 * list, which moves to the heap and is shared by them through a count.
 */
#include "server/list_reply_bytes.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>
#include <grpcpp/support/slice.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace server {
namespace {

using google::protobuf::internal::WireFormatLite;

// The tag and length of a length-delimited field.
void putFieldHead(std::string& out, int field, std::size_t size) {
    // A 32-bit varint takes at most 5 bytes and a 64-bit one at most 10, so both fit.
    std::uint8_t b[2 * 10];
    std::uint8_t* end = google::protobuf::io::CodedOutputStream::WriteVarint32ToArray(
        WireFormatLite::MakeTag(field, WireFormatLite::WIRETYPE_LENGTH_DELIMITED), b);
    end = google::protobuf::io::CodedOutputStream::WriteVarint64ToArray(size, end);
    out.append(reinterpret_cast<const char*>(b), std::size_t(end - b));
}

// The list, kept until the last slice over it is released.
struct HeldList {
    InvoiceList list;
    std::atomic<std::size_t> slices;
    static void release(void* p) {
        auto* held = static_cast<HeldList*>(p);
        // fetch_sub returns the count before the subtraction, so 1 marks the last slice.
        if (held->slices.fetch_sub(1) == 1) delete held;
    }
};

}  // namespace

grpc::ByteBuffer listReplyBytes(InvoiceListReply& reply) {
    const cot06000::GetInvoiceReply& message = reply.message;
    const std::size_t payloadSize = reply.list ? reply.list->encoding->size() : 0;
    // Fields in number order, as protobuf writes them: result (ok, message, payload), args.
    const std::string result = message.result().SerializeAsString();
    std::string payloadHead;
    if (payloadSize > 0) putFieldHead(payloadHead, cot06000::Result::kPayloadFieldNumber, payloadSize);
    std::string head;
    if (message.has_result()) {
        // The length covers payload bytes that follow in later slices. With a 4-byte result, a
        // 300-byte packet and a one-byte payload tag, it is 4 + 3 + 300 = 307.
        putFieldHead(head, cot06000::GetInvoiceReply::kResultFieldNumber,
                     result.size() + payloadHead.size() + payloadSize);
        head += result;
        head += payloadHead;
    }
    std::string tail;
    if (message.has_args()) {
        const std::string args = message.args().SerializeAsString();
        putFieldHead(tail, cot06000::GetInvoiceReply::kArgsFieldNumber, args.size());
        tail += args;
    }
    std::vector<grpc::Slice> slices{grpc::Slice(head)};
    if (payloadSize > 0) {
        auto* held = new HeldList{std::move(*reply.list), {0}};
        const std::vector<std::string_view>& ranges = held->list.encoding->ranges();
        // The count is set before any slice exists, since each release lowers it.
        held->slices = ranges.size();
        for (std::string_view r : ranges)
            slices.emplace_back(const_cast<char*>(r.data()), r.size(), &HeldList::release, held);
    }
    // Moving the list out does not empty its holder; the reset does.
    reply.list.reset();
    slices.emplace_back(tail);
    return grpc::ByteBuffer(slices.data(), slices.size());
}

}  // namespace server
