// Packet and delta codecs: round trips over every type, nulls and accents; malformed input.
#include "platform/data/delta.h"
#include "platform/data/packet.h"
#include "platform/data/packet_columns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace platform;

namespace {
// One field of each type, at fixed positions the tests rely on: 0 text, 1 float, 2 integer, 3
// date. Flags, labels and origins vary so that a codec that drops or swaps one is noticed.
FieldDefs allTypes() {
    FieldDefs f(4);
    f[0] = {"NOME", FieldType::Text, 5, "Nome", false, true, "S.T.NOME"};
    f[1] = {"VALOR", FieldType::Float, 0, "Valor", true, false, ""};
    f[2] = {"QTD", FieldType::Integer, 0, "", false, false, ""};
    f[3] = {"DATA", FieldType::Date, 0, "Data Emissão", false, false, "S.T.DATA"};
    return f;
}

// Row 0 holds extremes, row 1 only nulls, and row 2 ordinary values with an empty text, which must
// stay distinct from null.
Packet samplePacket() {
    PacketBuilder b(allTypes());
    b.addRow();
    b.setText(0, "São Paulo");  // cut to 5 characters
    b.setFloat(1, -1234.5);
    b.setInteger(2, std::numeric_limits<std::int64_t>::min());
    // Days count from 01/01/1970, so this is 01/01/1900 and tests a negative date.
    b.setDate(3, Date{-25567});
    b.addRow();  // all null
    b.addRow();
    b.setText(0, "");
    b.setFloat(1, 0.1);
    b.setInteger(2, 42);
    b.setDate(3, Date{19000});
    return std::move(b).build();
}

void expectSameDefs(const FieldDefs& a, const FieldDefs& b) {
    // ASSERT leaves only this helper, before the loop could index past the shorter list; the
    // calling test goes on.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].name, b[i].name);
        EXPECT_EQ(a[i].type, b[i].type);
        EXPECT_EQ(a[i].size, b[i].size);
        EXPECT_EQ(a[i].label, b[i].label);
        EXPECT_EQ(a[i].hidden, b[i].hidden);
        EXPECT_EQ(a[i].readOnly, b[i].readOnly);
        EXPECT_EQ(a[i].origin, b[i].origin);
    }
}
}  // namespace

TEST(PacketCodec, RoundTripsEveryTypeWithNullsAndAccents) {
    const Packet p = Packet::decode(samplePacket().encode());
    expectSameDefs(p.fields(), allTypes());
    ASSERT_EQ(p.rowCount(), 3u);
    // The cut counts characters, not bytes: these 5 characters take 6 bytes in UTF-8.
    EXPECT_EQ(p.text(0, 0), "São P");
    EXPECT_EQ(p.number(1, 0), -1234.5);
    EXPECT_EQ(p.integer(2, 0), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(p.date(3, 0), Date{-25567});
    for (std::size_t c = 0; c < 4; ++c) {
        EXPECT_TRUE(p.isNull(c, 1)) << c;
        EXPECT_FALSE(p.isNull(c, 2)) << c;
    }
    EXPECT_EQ(p.text(0, 2), "");
    EXPECT_EQ(p.value(1, 2), Value(0.1));
    EXPECT_EQ(p.value(2, 2), Value(std::int64_t(42)));
    // Field names are found whatever their case: the field is DATA.
    EXPECT_EQ(p.fieldIndex("data"), 3);
    EXPECT_THROW(p.text(1, 0), DataError);  // Float column read as text
    EXPECT_THROW(p.number(1, 3), DataError);  // past the last row
}

// Covers both kinds of empty: no fields at all, and fields without rows.
TEST(PacketCodec, EmptyPacketsRoundTrip) {
    EXPECT_EQ(Packet::decode(Packet().encode()).fields().size(), 0u);
    const Packet p = Packet::decode(Packet(allTypes()).encode());
    EXPECT_EQ(p.rowCount(), 0u);
    EXPECT_EQ(p.fields().size(), 4u);
}

// A list read in parts is encoded from the parts: the same bytes as the packet built in
// one go, whatever the part sizes (null bitmaps that do not start on a byte included).
TEST(PacketCodec, PartsEncodeAsThePacketOfAllTheirRows) {
    // Each column is null on a different cycle of rows, so the four null bitmaps differ from one
    // another.
    const auto addRow = [](PacketBuilder& b, int i) {
        b.addRow();
        if (i % 3) b.setText(0, "linha " + std::to_string(i));
        if (i % 4) b.setFloat(1, i * 0.5);
        if (i % 5) b.setInteger(2, i);
        if (i % 7 == 0) b.setDate(3, {i});
    };
    // In {3, 5, 9} the second part starts at row 3, inside a bitmap byte; in {8, 16, 1} every part
    // starts on a byte. {0, 4, 0, 13} adds empty parts, first and in the middle, and {7} is a
    // single part.
    for (const std::vector<int>& sizes : std::vector<std::vector<int>>{{3, 5, 9}, {8, 16, 1}, {0, 4, 0, 13}, {7}}) {
        PacketBuilder whole(allTypes());
        std::vector<Packet> parts;
        int row = 0;
        for (int size : sizes) {
            PacketBuilder part(allTypes());
            // `row` runs on across the parts, so `part` and `whole` receive the same values for
            // the same row.
            for (int i = 0; i < size; ++i, ++row) {
                addRow(part, row);
                addRow(whole, row);
            }
            parts.push_back(std::move(part).build());
        }
        std::vector<PacketColumns*> columns;
        columns.reserve(parts.size());
        // The pointers are taken once `parts` is complete, since a growing vector would move its
        // packets and leave them dangling.
        for (Packet& p : parts) columns.push_back(&p.columns());
        const JoinedEncoding joined(columns);
        const std::string expected = std::move(whole).encode();
        EXPECT_EQ(joined.bytes(), expected) << sizes.size();
        EXPECT_EQ(joined.size(), expected.size()) << sizes.size();
    }
    // No parts at all must encode as a packet without fields.
    EXPECT_EQ(JoinedEncoding({}).bytes(), Packet().encode());
}

// setValue converts between types in the Brazilian manner, with a decimal comma and the day before
// the month: 02/01/1970 is day 1.
TEST(PacketBuilder, ConvertsCompatibleValues) {
    PacketBuilder b(allTypes());
    b.addRow();
    b.setValue(0, 12.5);
    b.setValue(1, std::string("3,75"));
    b.setValue(2, 7.0);
    b.setValue(3, std::string("02/01/1970"));
    const Packet p = std::move(b).build();
    EXPECT_EQ(p.text(0, 0), "12,5");
    EXPECT_EQ(p.number(1, 0), 3.75);
    EXPECT_EQ(p.integer(2, 0), 7);
    EXPECT_EQ(p.date(3, 0), Date{1});
    PacketBuilder bad(allTypes());
    bad.addRow();
    // 7.0 fits an Integer field but 7.5 would lose its fraction. A typed setter such as setFloat
    // doesn't convert at all, so it refuses the Text field that setValue filled from 12.5.
    EXPECT_THROW(bad.setValue(2, 7.5), DataError);
    EXPECT_THROW(bad.setValue(3, 1.0), DataError);
    EXPECT_THROW(bad.setFloat(0, 1.0), DataError);
}

TEST(DeltaCodec, RoundTripsKindsValuesAndNulls) {
    Delta d;
    d.fields = allTypes();
    // An insert has no `before` and a delete no `after`; the modify has both, with nulls
    // (monostate) on either side. The delete's zeros and empty text must not come back as nulls.
    d.rows.push_back({ChangeKind::Insert, {}, {std::string("ação"), 1.5, std::int64_t(-2), Date{3}}});
    d.rows.push_back({ChangeKind::Modify,
                      {std::string("a"), std::monostate{}, std::int64_t(1), std::monostate{}},
                      {std::monostate{}, 2.0, std::int64_t(1), Date{-1}}});
    d.rows.push_back({ChangeKind::Delete, {std::string(""), 0.0, std::int64_t(0), Date{0}}, {}});
    const Delta r = Delta::decode(d.encode());
    expectSameDefs(r.fields, d.fields);
    ASSERT_EQ(r.rows.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r.rows[i].kind, d.rows[i].kind);
        EXPECT_EQ(r.rows[i].before, d.rows[i].before);
        EXPECT_EQ(r.rows[i].after, d.rows[i].after);
    }
}

TEST(DeltaCodec, EncodeRefusesRowsThatDoNotFitTheFields) {
    Delta d;
    d.fields = allTypes();
    // One value for four fields: the count is wrong, not the type.
    d.rows.push_back({ChangeKind::Insert, {}, {std::string("x")}});
    EXPECT_THROW(d.encode(), DataError);
    d.rows[0].after = {1.0, 1.0, std::int64_t(1), Date{1}};  // a number in the Text field
    EXPECT_THROW(d.encode(), DataError);
}

namespace {
// Every truncation of a valid encoding must be refused with a DataError.
template <class Decode>
void expectEveryPrefixRefused(const std::string& bytes, Decode decode) {
    // Starts at the empty input and stops one byte short of the whole. Only DataError is caught,
    // so another exception fails the test.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        try {
            decode(std::string_view(bytes).substr(0, n));
            ADD_FAILURE() << "prefix of " << n << " bytes accepted";
        } catch (const DataError& e) {
            EXPECT_NE(std::strlen(e.what()), 0u);
        }
    }
}

// Overwrites four bytes that must already exist, in the machine's own byte order.
void putU32(std::string& s, std::size_t at, std::uint32_t v) { std::memcpy(&s[at], &v, 4); }
}  // namespace

TEST(PacketCodec, RefusesEveryTruncation) {
    expectEveryPrefixRefused(samplePacket().encode(), [](std::string_view b) { Packet::decode(b); });
}

TEST(DeltaCodec, RefusesEveryTruncation) {
    Delta d;
    d.fields = allTypes();
    // A modify carries both value lists, so the cuts fall inside each of them.
    d.rows.push_back({ChangeKind::Modify,
                      {std::string("a"), 1.0, std::int64_t(1), Date{1}},
                      {std::string("b"), 2.0, std::int64_t(2), Date{2}}});
    expectEveryPrefixRefused(d.encode(), [](std::string_view b) { Delta::decode(b); });
}

// A one-field packet: magic(4) version(2) count(4) name len(4) "A" type(1) size(4)
// label len(4) flags(1) origin len(4) | rows(4) | column...
TEST(PacketCodec, RefusesHostileHeaders) {
    FieldDefs one(1);
    one[0] = {"A", FieldType::Text, 0, "", false, false, ""};
    PacketBuilder b(one);
    b.addRow();
    b.setText(0, "xy");
    const std::string good = std::move(b).encode();
    // From the layout above, the type is at byte 15 and the row count at 29, which puts the
    // column's first byte at 33.
    const std::size_t typeAt = 4 + 2 + 4 + 4 + 1, rowsAt = typeAt + 1 + 4 + 4 + 1 + 4;
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    // Every case starts from a fresh copy of the good bytes, so it carries a single kind of
    // damage.
    auto mutate = [&](const char* what, auto f) {
        std::string s = good;
        f(s);
        cases.push_back({what, s});
    };
    mutate("magic", [](std::string& s) { s[0] = 'X'; });
    mutate("version", [](std::string& s) { s[4] = 9; });
    mutate("field count", [](std::string& s) { putU32(s, 6, 0xFFFFFFFFu); });
    mutate("name length", [](std::string& s) { putU32(s, 10, 0x7FFFFFFFu); });
    mutate("type", [&](std::string& s) { s[typeAt] = 9; });
    // 2 is a valid type, so the refusal has to come from the column's bytes, which don't fit it.
    mutate("type Float over text bytes", [&](std::string& s) { s[typeAt] = 2; });
    mutate("rows", [&](std::string& s) { putU32(s, rowsAt, 0xFFFFFFFFu); });
    mutate("null flag", [&](std::string& s) { s[rowsAt + 4] = 7; });
    mutate("text total", [&](std::string& s) { putU32(s, rowsAt + 5, 1000); });
    mutate("offset past end", [&](std::string& s) { putU32(s, rowsAt + 13, 9); });
    mutate("trailing byte", [](std::string& s) { s += 'x'; });
    // Erasing the name's byte keeps the fields after it in place; otherwise the shift alone could
    // cause the refusal.
    mutate("empty name", [](std::string& s) {
        putU32(s, 10, 0);
        s.erase(14, 1);
    });
    for (const auto& c : cases) EXPECT_THROW(Packet::decode(c.bytes), DataError) << c.what;
    // The untouched bytes decode, so each refusal above is due to its change.
    EXPECT_EQ(Packet::decode(good).text(0, 0), "xy");
}

TEST(PacketCodec, RefusesDuplicateFieldNames) {
    FieldDefs two(2);
    two[0] = {"CODIGO", FieldType::Text, 3, "", false, false, ""};
    two[1] = {"codigo", FieldType::Text, 3, "", false, false, ""};
    // The names differ only in case, which lookups ignore, so they count as duplicates. The
    // message must contain the lowercase spelling, that of the second field.
    try {
        Packet::decode(Packet(two).encode());
        FAIL() << "accepted";
    } catch (const DataError& e) {
        EXPECT_NE(std::string(e.what()).find("codigo"), std::string::npos) << e.what();
    }
}

TEST(DeltaCodec, RefusesValueOfWrongTypeAndBadKind) {
    Delta d;
    d.fields = allTypes();
    d.rows.push_back({ChangeKind::Delete, {std::string("a"), 1.0, std::int64_t(1), Date{1}}, {}});
    const std::string good = d.encode();
    // The row is the last 30 bytes: kind, then text tag+length+"a", float, integer, date.
    const std::size_t kindAt = good.size() - 30;
    std::string badKind = good;
    badKind[kindAt] = 4;
    EXPECT_THROW(Delta::decode(badKind), DataError);
    std::string badTag = good;
    badTag[kindAt + 1] = 2;  // Float tag on the Text field
    EXPECT_THROW(Delta::decode(badTag), DataError);
    std::string hugeRows = good;
    // The four bytes before the row are the row count; this claims 268,435,456 rows where one
    // follows.
    putU32(hugeRows, kindAt - 4, 0x10000000u);
    EXPECT_THROW(Delta::decode(hugeRows), DataError);
    EXPECT_EQ(Delta::decode(good).rows.size(), 1u);
}
