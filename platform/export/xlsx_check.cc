/*
 * Checks a finished workbook by reading it back as a zip archive. workbookSheetIsWhole loads the
 * file into memory, has findSheet locate the first worksheet through the central directory,
 * follows the entry to its data and inflates it if it is compressed. The checksum, the closing tag
 * and the last row's tag are then compared. A file that cannot be read loads as no bytes and so
 * gives false like a damaged one.
 */
#include "platform/export/xlsx_check.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace platform {
namespace {

constexpr char kSheet[] = "xl/worksheets/sheet1.xml";
constexpr std::uint32_t kEndOfDirectory = 0x06054b50, kDirectoryEntry = 0x02014b50, kLocalHeader = 0x04034b50;

// Zip numbers are little-endian, so the highest byte is taken first: 50 4B 05 06 gives 0x06054b50.
// Nothing is bounds-checked here; the caller must know that at + bytes lies within the buffer,
// with bytes at most 4.
std::uint32_t le(const std::vector<unsigned char>& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + std::size_t(i)];
    return v;
}

struct Entry {
    std::uint32_t method = 0, crc = 0, compressed = 0, size = 0, localOffset = 0;
    bool found = false;
};

// The sheet's entry in the central directory.
Entry findSheet(const std::vector<unsigned char>& zip) {
    Entry e;
    if (zip.size() < 22) return e;
    // The end record takes 22 bytes without its trailing comment, so the search starts at the last
    // place it fits and moves back over a possible comment. It can stop at 0 without a match,
    // hence the second test.
    std::size_t end = zip.size() - 22;
    while (end > 0 && le(zip, end, 4) != kEndOfDirectory) --end;
    if (le(zip, end, 4) != kEndOfDirectory) return e;
    const std::size_t count = le(zip, end + 10, 2);
    std::size_t at = le(zip, end + 16, 4);
    for (std::size_t i = 0; i < count; ++i) {
        if (at + 46 > zip.size() || le(zip, at, 4) != kDirectoryEntry) return e;
        const std::size_t nameLength = le(zip, at + 28, 2);
        if (at + 46 + nameLength > zip.size()) return e;
        const std::string name(reinterpret_cast<const char*>(&zip[at + 46]), nameLength);
        if (name == kSheet) {
            e = {le(zip, at + 10, 2), le(zip, at + 16, 4), le(zip, at + 20, 4),
                 le(zip, at + 24, 4), le(zip, at + 42, 4), true};
            return e;
        }
        // An entry is 46 fixed bytes, then its name, extra field and comment, each of its own
        // length.
        at += 46 + nameLength + le(zip, at + 30, 2) + le(zip, at + 32, 2);
    }
    return e;
}

bool inflateRaw(const unsigned char* in, std::size_t inSize, std::string& out, std::size_t expected) {
    out.resize(expected);
    z_stream z{};
    // Negative window bits select raw deflate, the form zip uses, without a zlib header.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    z.next_in = const_cast<unsigned char*>(in);
    z.avail_in = uInt(inSize);
    z.next_out = reinterpret_cast<unsigned char*>(out.data());
    z.avail_out = uInt(expected);
    // One call must finish the stream: the buffer has exactly the recorded size, so longer data
    // does not reach Z_STREAM_END and shorter data fails on total_out.
    const int r = inflate(&z, Z_FINISH);
    const bool whole = r == Z_STREAM_END && z.total_out == expected;
    inflateEnd(&z);
    return whole;
}

}  // namespace

bool workbookSheetIsWhole(const std::string& xlsxPath, int lastRowNumber) {
    std::ifstream file(xlsxPath, std::ios::binary);
    const std::vector<unsigned char> zip((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const Entry e = findSheet(zip);
    if (!e.found || e.localOffset + 30 > zip.size() || le(zip, e.localOffset, 4) != kLocalHeader) return false;
    // The lengths come from the local header because its extra field may differ from the
    // directory's.
    const std::size_t data = e.localOffset + 30 + le(zip, e.localOffset + 26, 2) + le(zip, e.localOffset + 28, 2);
    if (data + e.compressed > zip.size()) return false;
    std::string xml;
    if (e.method == 8) {
        if (!inflateRaw(&zip[data], e.compressed, xml, e.size)) return false;
    } else if (e.method == 0 && e.compressed == e.size) {
        xml.assign(reinterpret_cast<const char*>(&zip[data]), e.size);
    } else {
        return false;
    }
    if (crc32(0, reinterpret_cast<const unsigned char*>(xml.data()), uInt(xml.size())) != e.crc) return false;
    // The quote after the number keeps row 12 from matching row 120.
    const std::string lastRow = "<row r=\"" + std::to_string(lastRowNumber) + "\"";
    const std::string closing = "</worksheet>";
    const std::size_t tail = xml.find_last_not_of(" \r\n");
    return tail != std::string::npos &&
           xml.compare(tail + 1 - std::min(tail + 1, closing.size()), closing.size(), closing) == 0 &&
           xml.rfind(lastRow) != std::string::npos;
}

}  // namespace platform
