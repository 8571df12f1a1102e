// The list's reply written as bytes from the list's parts: the same bytes protobuf writes
// for the message with the joined packet as its payload, whatever it holds.
#include "server/list_reply_bytes.h"

#include "platform/data/packet.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The buffer may hold its bytes in several slices; joined in order they are what goes out as the
// message.
std::string bytesOf(grpc::ByteBuffer& buffer) {
    std::vector<grpc::Slice> slices;
    EXPECT_TRUE(buffer.Dump(&slices).ok());
    std::string out;
    for (const grpc::Slice& s : slices) out.append(reinterpret_cast<const char*>(s.begin()), s.size());
    return out;
}

// A list of `parts` parts of `rows` rows each, with texts of `width` characters.
server::InvoiceList listOf(int parts, int rows, std::size_t width) {
    platform::FieldDefs fields(2);
    fields[0].name = "NRINVOICE";
    fields[1].name = "VRTOTAL";
    fields[1].type = platform::FieldType::Float;
    server::InvoiceList list;
    for (int p = 0; p < parts; ++p) {
        platform::PacketBuilder b(fields);
        for (int r = 0; r < rows; ++r) {
            b.addRow();
            // Rows 0, 3, 6 and so on get no text, so each part that has rows mixes set and unset
            // fields.
            if (r % 3) b.setText(0, std::string(width, char('a' + (p + r) % 26)));
            // The value tells part and row apart: row 2 of part 1 holds 102.
            b.setFloat(1, p * 100 + r);
        }
        list.parts.push_back(std::move(b).build());
    }
    // The pointers are taken only once all parts are in the vector, since adding another could
    // move the packets and leave the pointers dangling. Returning the list keeps them good: moving
    // a vector does not move its elements.
    std::vector<platform::PacketColumns*> columns;
    for (platform::Packet& p : list.parts) columns.push_back(&p.columns());
    list.encoding = std::make_unique<platform::JoinedEncoding>(columns);
    return list;
}

TEST(ListReplyBytes, AreTheMessagesOwnEncodingWithTheJoinedPacket) {
    cot06000::GetInvoiceRequest args;
    args.set_lista_fil("4:0001");
    args.mutable_dt_venc_ini()->set_days(46000);
    struct Case {
        const char* name;
        std::string message;
        int parts, rows;
        std::size_t width;
        bool ok, withArgs, withResult;
    };
    const Case cases[] = {
        {"a list in three parts with its arguments", "", 3, 7, 5, true, true, true},
        {"a refusal", "A lista de clientes do filtro está mal formada.", 0, 0, 0, false, true, true},
        {"a list of one part without arguments", "", 1, 4, 3, true, false, true},
        {"a packet whose length takes four bytes", "", 2, 300, 4000, true, true, true},
        {"nothing at all", "", 0, 0, 0, false, false, false},
    };
    for (const Case& c : cases) {
        server::InvoiceListReply reply;
        if (c.withResult) {
            reply.message.mutable_result()->set_ok(c.ok);
            reply.message.mutable_result()->set_message(c.message);
        }
        if (c.withArgs) *reply.message.mutable_args() = args;
        // The expected message, built the ordinary way: a copy of the reply that then gets the
        // joined packet as its payload. reply.message itself stays without one.
        cot06000::GetInvoiceReply whole = reply.message;
        if (c.parts > 0) {
            reply.list = listOf(c.parts, c.rows, c.width);
            // Must come before listReplyBytes, which takes the list out of the reply.
            whole.mutable_result()->set_payload(reply.list->encoding->bytes());
        }
        grpc::ByteBuffer buffer = server::listReplyBytes(reply);
        EXPECT_FALSE(reply.list) << c.name << ": the buffer keeps the list";
        const std::string written = bytesOf(buffer);
        // Compared inside EXPECT_TRUE so that a mismatch prints the case's name and not the whole
        // of both byte strings.
        EXPECT_TRUE(written == whole.SerializeAsString()) << c.name;
        cot06000::GetInvoiceReply parsed;
        // An independent check that the bytes can be read back: three parts of seven rows must
        // decode to 21 rows.
        ASSERT_TRUE(parsed.ParseFromString(written)) << c.name;
        if (c.parts > 0) {
            EXPECT_EQ(platform::Packet::decode(parsed.result().payload()).rowCount(), std::size_t(c.parts * c.rows))
                << c.name;
        }
    }
}

}  // namespace
