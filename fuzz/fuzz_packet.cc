// Decodes arbitrary bytes as a packet; accepted packets must load into a dataset, read
// back in full and re-encode stably.
#include "platform/data/client_dataset.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    platform::Packet p;
    try {
        p = platform::Packet::decode(bytes);
    } catch (const platform::DataError&) {
        return 0;
    }
    const std::string once = p.encode();
    if (platform::Packet::decode(once).encode() != once) std::abort();

    const std::size_t rows = p.rowCount();
    platform::ClientDataSet ds("fuzz");
    ds.loadPacket(std::move(p));
    std::size_t chars = 0;
    for (ds.First(); !ds.Eof(); ds.Next())
        for (int f = 0; f < ds.FieldCount(); ++f) chars += platform::utf8Length(ds.field(f).DisplayText());
    if (rows > 0 && ds.FieldCount() > 0 && chars == std::size_t(-1)) std::abort();  // keeps the walk
    if (platform::Packet::decode(ds.Data()).rowCount() != rows) std::abort();

    // Edits on hostile content: a round trip of each value, a delete, delta and merge.
    if (rows == 0 || ds.FieldCount() == 0) return 0;
    ds.First();
    ds.Edit();
    for (int f = 0; f < ds.FieldCount(); ++f) {
        try {
            ds.field(f).SetAsString(ds.field(f).AsString());
        } catch (const platform::DataError&) {  // read-only fields, texts like "nan"
        }
    }
    ds.Post();
    ds.Last();
    ds.Delete();
    const platform::Delta delta = platform::Delta::decode(ds.Delta());
    if (delta.rows.size() != std::size_t(ds.ChangeCount())) std::abort();
    ds.MergeChangeLog();
    if (ds.ChangeCount() != 0 || platform::Packet::decode(ds.Data()).rowCount() != rows - 1) std::abort();
    return 0;
}
