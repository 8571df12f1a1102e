// The list's reply written as bytes with its packet handed over: the same bytes protobuf
// writes for the message, whatever it holds.
#include "server/list_reply_bytes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::string bytesOf(grpc::ByteBuffer& buffer) {
    std::vector<grpc::Slice> slices;
    EXPECT_TRUE(buffer.Dump(&slices).ok());
    std::string out;
    for (const grpc::Slice& s : slices) out.append(reinterpret_cast<const char*>(s.begin()), s.size());
    return out;
}

TEST(ListReplyBytes, AreTheMessagesOwnEncodingAndLeaveThePayloadOut) {
    cot06000::GetInvoiceRequest args;
    args.set_lista_fil("4:0001");
    args.mutable_dt_venc_ini()->set_days(46000);
    struct Case {
        const char* name;
        bool ok;
        std::string message, payload;
        bool withArgs, withResult;
    };
    const Case cases[] = {
        {"a list with its arguments", true, "", std::string(300, 'p'), true, true},
        {"a refusal", false, "A lista de clientes do filtro está mal formada.", "", true, true},
        {"an empty payload", true, "", "", false, true},
        {"a payload whose length takes four bytes", true, "", std::string((1 << 21) + 5, '\0'), true, true},
        {"nothing at all", false, "", "", false, false},
    };
    for (const Case& c : cases) {
        cot06000::GetInvoiceReply reply;
        if (c.withResult) {
            reply.mutable_result()->set_ok(c.ok);
            reply.mutable_result()->set_message(c.message);
            reply.mutable_result()->set_payload(c.payload);
        }
        if (c.withArgs) *reply.mutable_args() = args;
        const std::string expected = reply.SerializeAsString();
        grpc::ByteBuffer buffer = server::takeReplyBytes(reply);
        const std::string written = bytesOf(buffer);
        EXPECT_TRUE(written == expected) << c.name;
        EXPECT_TRUE(reply.result().payload().empty()) << c.name;
        cot06000::GetInvoiceReply parsed;
        ASSERT_TRUE(parsed.ParseFromString(written)) << c.name;
        EXPECT_EQ(parsed.result().payload().size(), c.payload.size()) << c.name;
        EXPECT_EQ(parsed.args().lista_fil(), c.withArgs ? "4:0001" : "") << c.name;
    }
}

}  // namespace
