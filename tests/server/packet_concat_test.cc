// Joining packets read in parts: the joined packet equals the packet built in one go,
// whatever the part sizes (bitmaps of nulls that do not start on a byte included).
#include "server/packet_concat.h"

#include <gtest/gtest.h>

namespace {

using platform::FieldType;

platform::FieldDef field(const char* name, FieldType type, int size = 0) {
    platform::FieldDef f;
    f.name = name;
    f.type = type;
    f.size = size;
    return f;
}

const platform::FieldDefs kFields{field("T", FieldType::Text, 10), field("F", FieldType::Float),
                                  field("I", FieldType::Integer), field("D", FieldType::Date)};

void addRow(platform::PacketBuilder& b, int i) {
    b.addRow();
    if (i % 3) b.setText(0, "linha " + std::to_string(i));
    if (i % 4) b.setFloat(1, i * 0.5);
    if (i % 5) b.setInteger(2, i);
    if (i % 7 == 0) b.setDate(3, {i});
}

TEST(PacketConcat, JoinedPartsEqualOnePacket) {
    for (const std::vector<int>& sizes : std::vector<std::vector<int>>{{3, 5, 9}, {8, 16, 1}, {0, 4, 0, 13}, {7}}) {
        platform::PacketBuilder whole(kFields);
        std::vector<platform::Packet> parts;
        int row = 0;
        for (int size : sizes) {
            platform::PacketBuilder part(kFields);
            for (int i = 0; i < size; ++i, ++row) {
                addRow(part, row);
                addRow(whole, row);
            }
            parts.push_back(std::move(part).build());
        }
        EXPECT_EQ(server::concatPackets(std::move(parts)).encode(), std::move(whole).encode()) << sizes.size();
    }
}

}  // namespace
