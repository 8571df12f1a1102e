// Data packets: field definitions plus rows, in a compact, versioned, column-oriented
// binary encoding. They travel as opaque bytes inside the server's messages.
#pragma once

#include "platform/data/data_export.h"

#include "errors.h"
#include "field_def.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

struct PacketColumns;  // column storage, shared with ClientDataSet without copying

class PLATFORM_DATA_EXPORT Packet {
public:
    Packet();
    explicit Packet(FieldDefs fields);  // no rows
    Packet(Packet&&) noexcept;
    Packet& operator=(Packet&&) noexcept;
    Packet(const Packet&);
    Packet& operator=(const Packet&);
    ~Packet();

    // Throws DataError with a clear message on any malformed or hostile input.
    // Never allocates more than a small multiple of bytes.size().
    static Packet decode(std::string_view bytes);
    std::string encode() const;

    const FieldDefs& fields() const;
    std::size_t rowCount() const;
    int fieldIndex(std::string_view name) const;  // -1 when absent

    bool isNull(std::size_t col, std::size_t row) const;
    std::string_view text(std::size_t col, std::size_t row) const;  // Text column; "" when null
    double number(std::size_t col, std::size_t row) const;  // Float column; 0 when null
    std::int64_t integer(std::size_t col, std::size_t row) const;  // Integer column; 0 when null
    Date date(std::size_t col, std::size_t row) const;  // Date column; {0} when null
    Value value(std::size_t col, std::size_t row) const;

    // Column storage (implementation detail shared with ClientDataSet).
    const PacketColumns& columns() const;
    PacketColumns& columns();

private:
    std::unique_ptr<PacketColumns> c_;
};

// Builds a packet row by row into column buffers (the server's fast path).
class PLATFORM_DATA_EXPORT PacketBuilder {
public:
    explicit PacketBuilder(FieldDefs fields);
    ~PacketBuilder();
    void reserve(std::size_t rows);
    void addRow();  // appends a row whose values are all null
    // Set a value of the last added row. Text is UTF-8, cut to the field's width in characters.
    void setText(std::size_t col, std::string_view v);
    void setFloat(std::size_t col, double v);
    void setInteger(std::size_t col, std::int64_t v);
    void setDate(std::size_t col, Date v);
    void setValue(std::size_t col, const Value& v);  // converts between compatible types
    std::size_t rowCount() const;
    Packet build() &&;
    std::string encode() &&;

private:
    Packet p_;
};

}  // namespace platform
