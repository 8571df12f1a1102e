// The worked examples of docs/wire-format.md are read out of the document and decoded with
// the real decoders, so the document cannot describe bytes the code does not produce.
#include "platform/data/delta.h"
#include "platform/data/packet.h"
#include "proto/pick_list.h"
#include "proto/code_form.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using platform::ChangeKind;
using platform::Date;
using platform::Delta;
using platform::FieldType;
using platform::Packet;
using platform::Value;

// A file that cannot be read is reported here and gives empty text, so the callers then also
// report that their block or table was not found. ADD_FAILURE is used since ASSERT needs a void
// function.
std::string documentText() {
    std::ifstream in(WIRE_FORMAT_DOC);
    if (!in) ADD_FAILURE() << "cannot read " << WIRE_FORMAT_DOC;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The line ends are dropped, and a newline at the end of the text adds no empty line. A carriage
// return would stay and spoil the comparisons of whole lines below.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Gives 0 to 15, or -1 for any other character, which the caller must test for before it
// calculates with the result.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes of the "```hex <name>" block; every token before a '#' must be one hex byte.
std::string exampleBytes(const std::string& name) {
    const std::vector<std::string> doc = lines(documentText());
    // Compared with the whole line, so a block whose name merely begins with this one is not taken
    // for it.
    const std::string opening = "```hex " + name;
    std::size_t i = 0;
    while (i < doc.size() && doc[i] != opening) ++i;
    if (i == doc.size()) {
        ADD_FAILURE() << "no block " << opening;
        return {};
    }
    std::string bytes;
    // The first ++i steps over the opening fence. The index outlives the loop, so if it reaches
    // the end of the document no closing fence was found.
    for (++i; i < doc.size() && doc[i] != "```"; ++i) {
        // Without a '#', find gives npos and substr keeps the whole line. Lines that are blank or
        // hold only a remark yield no tokens and so no bytes.
        std::istringstream tokens(doc[i].substr(0, doc[i].find('#')));
        for (std::string t; tokens >> t;) {
            // Tokens such as "441" or "0x41" are refused rather than split. The empty result then
            // stops the test at its check for empty bytes.
            if (t.size() != 2 || hexDigit(t[0]) < 0 || hexDigit(t[1]) < 0) {
                ADD_FAILURE() << "not a hex byte in block " << name << ": \"" << t << "\" (line " << i + 1 << ")";
                return {};
            }
            // For "4F" this is 4 * 16 + 15 = 79. Values from 80 hex upwards may be negative as a
            // char, but their bits are kept.
            bytes.push_back(char(hexDigit(t[0]) * 16 + hexDigit(t[1])));
        }
    }
    if (i == doc.size()) ADD_FAILURE() << "block " << name << " is not closed";
    return bytes;
}

// Works in both directions: the decoded values must match the table, and encoding them must give
// the document's bytes again. The second check finds bytes that the decoder accepts but the
// encoder would write differently.
TEST(WireFormatDoc, PacketExampleDecodesToItsTableAndIsWhatTheEncoderWrites) {
    const std::string bytes = exampleBytes("packet");
    ASSERT_FALSE(bytes.empty());
    const Packet p = Packet::decode(bytes);

    // An ASSERT, because the loop below reads fields 0 to 3 and must not run past a shorter list.
    ASSERT_EQ(p.fields().size(), 4u);
    struct Expected {  // NOLINT(clang-analyzer-optin.performance.Padding): four rows of a table
        const char* name;
        FieldType type;
        int size;
        const char* label;
        bool hidden, readOnly;
    };
    const Expected fields[] = {{"CDFILIAL", FieldType::Text, 4, "Filial", false, false},
                               {"DTVENC", FieldType::Date, 0, "", true, false},
                               {"VRTOTAL", FieldType::Float, 0, "", false, true},
                               {"QTITENS", FieldType::Integer, 0, "", false, false}};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& f = p.fields()[i];
        EXPECT_EQ(f.name, fields[i].name);
        EXPECT_EQ(f.type, fields[i].type) << f.name;
        EXPECT_EQ(f.size, fields[i].size) << f.name;
        EXPECT_EQ(f.label, fields[i].label) << f.name;
        EXPECT_EQ(f.hidden, fields[i].hidden) << f.name;
        EXPECT_EQ(f.readOnly, fields[i].readOnly) << f.name;
        EXPECT_EQ(f.origin, "") << f.name;
    }

    ASSERT_EQ(p.rowCount(), 2u);
    // The first index is the column and the second the row, so (0, 1) is the branch of the second
    // row, the example's null.
    EXPECT_EQ(p.text(0, 0), "0001");
    EXPECT_TRUE(p.isNull(0, 1));
    EXPECT_EQ(p.date(1, 0), Date{20805});
    EXPECT_EQ(p.date(1, 1), Date{-1});
    EXPECT_EQ(p.number(2, 0), 1234.5);
    EXPECT_EQ(p.number(2, 1), -0.25);
    EXPECT_EQ(p.integer(3, 0), 3);
    EXPECT_EQ(p.integer(3, 1), -2);
    // Negative numbers and dates are ordinary values and must not be read as nulls.
    EXPECT_FALSE(p.isNull(1, 0) || p.isNull(1, 1) || p.isNull(2, 1) || p.isNull(3, 1));

    EXPECT_EQ(p.encode(), bytes);
}

TEST(WireFormatDoc, DeltaExampleDecodesToItsThreeChangesAndIsWhatTheEncoderWrites) {
    const std::string bytes = exampleBytes("delta");
    ASSERT_FALSE(bytes.empty());
    const Delta d = Delta::decode(bytes);

    ASSERT_EQ(d.fields.size(), 3u);
    EXPECT_EQ(d.fields[0].name, "CDFILIAL");
    EXPECT_EQ(d.fields[0].size, 4);
    EXPECT_EQ(d.fields[1].name, "NRINVOICE");
    EXPECT_EQ(d.fields[1].size, 10);
    EXPECT_EQ(d.fields[2].name, "VRPEACRINVOI");
    EXPECT_EQ(d.fields[2].type, FieldType::Float);

    using Row = std::vector<Value>;
    // Builds a row in the order of the fields. The branch is the same in all the rows, so only the
    // number and the percentage are given.
    const auto key = [](const char* nr, Value pct) {
        return Row{std::string("0001"), std::string(nr), std::move(pct)};
    };
    ASSERT_EQ(d.rows.size(), 3u);
    EXPECT_EQ(d.rows[0].kind, ChangeKind::Insert);
    // An insert has no row before it and a delete none after it. A change carries both rows whole,
    // with the fields that did not change.
    EXPECT_TRUE(d.rows[0].before.empty());
    EXPECT_EQ(d.rows[0].after, key("0000000007", 5.0));
    EXPECT_EQ(d.rows[1].kind, ChangeKind::Modify);
    // The percentage was null here, while the deleted row below has 0.0. The two must stay
    // distinct on the wire.
    EXPECT_EQ(d.rows[1].before, key("0000000003", std::monostate{}));
    EXPECT_EQ(d.rows[1].after, key("0000000003", 2.5));
    EXPECT_EQ(d.rows[2].kind, ChangeKind::Delete);
    EXPECT_EQ(d.rows[2].before, key("0000000002", 0.0));
    EXPECT_TRUE(d.rows[2].after.empty());

    EXPECT_EQ(d.encode(), bytes);
}

TEST(WireFormatDoc, PickListExampleReadsBackItsFourCodes) {
    const std::string text = exampleBytes("pick-list");
    ASSERT_FALSE(text.empty());
    // The codes include a letter outside ASCII, a comma inside a code and an empty code at the
    // end. Comparing the lists shows a code that was split at its comma or an empty one that was
    // lost.
    const std::vector<std::string> codes{"0001", "São", "a,b", ""};
    EXPECT_EQ(rdm::decodePickList(text), codes);
    EXPECT_EQ(rdm::encodePickList(codes), text);
}

// The rows of the table under "## Code form": `"text"` | width | `"form"` or refused.
struct CodeFormRow {
    std::string text;
    int width = 0;
    // No value means that the code is refused, whereas an empty string would be a form.
    std::optional<std::string> form;
};

std::optional<std::string> quotedCell(const std::string& cell) {
    const std::size_t open = cell.find("`\"");
    // The last closing pair is taken, so quotes inside the text do not end it early. Spaces within
    // the quotes are kept and those around them dropped, which matters for codes padded with
    // spaces.
    const std::size_t close = cell.rfind("\"`");
    if (open == std::string::npos || close == std::string::npos || close <= open) return std::nullopt;
    return cell.substr(open + 2, close - open - 2);
}

std::vector<CodeFormRow> codeFormTable() {
    std::vector<CodeFormRow> rows;
    bool inSection = false;
    for (const std::string& line : lines(documentText())) {
        // Any other heading of this level ends the section. A deeper one beginning with "###" does
        // not match and leaves it open.
        if (line.rfind("## ", 0) == 0) inSection = line == "## Code form";
        // Only rows whose first cell opens with a backtick are read, which passes over the table's
        // titles and its line of dashes.
        if (!inSection || line.rfind("| `", 0) != 0) continue;
        std::vector<std::string> cells;
        // The leading bar is cut off so that the first cell is the text and not an empty piece.
        // The bar at the end of a row adds no cell.
        std::istringstream in(line.substr(1));
        for (std::string cell; std::getline(in, cell, '|');) cells.push_back(cell);
        if (cells.size() < 3) {
            ADD_FAILURE() << "code form row without three cells: " << line;
            continue;
        }
        CodeFormRow r;
        const auto text = quotedCell(cells[0]);
        if (!text) ADD_FAILURE() << "code form row without a quoted text: " << line;
        r.text = text.value_or("");
        // std::stoi skips the spaces before the number and stops at those after it. A cell without
        // a number makes it throw, which fails the test.
        r.width = std::stoi(cells[1]);
        r.form = quotedCell(cells[2]);
        // Without this check a form with a missing quote would silently count as a refusal.
        if (!r.form && cells[2].find("refused") == std::string::npos)
            ADD_FAILURE() << "code form row is neither a form nor refused: " << line;
        rows.push_back(r);
    }
    return rows;
}

TEST(WireFormatDoc, CodeFormTableIsWhatTheServerDoes) {
    const std::vector<CodeFormRow> rows = codeFormTable();
    // With no rows the loop would check nothing and the test would pass, for instance after the
    // heading was renamed.
    ASSERT_GE(rows.size(), 2u) << "the code form table was not found";
    // A refused row holds no value, so it matches only a result that has none either. A mismatch
    // does not stop the loop, so one run reports all the rows that differ.
    for (const CodeFormRow& r : rows)
        EXPECT_EQ(rdm::codeForm(r.text, r.width), r.form) << "\"" << r.text << "\" at width " << r.width;
}

}  // namespace
