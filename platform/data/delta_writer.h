// Streams a delta's encoding; used by Delta::encode and by datasets straight from their
// columns, so no intermediate values are built for unchanged originals.
#pragma once

#include "platform/data/data_export.h"

#include "platform/data/byte_io.h"
#include "platform/data/delta.h"
#include "platform/data/packet_columns.h"

namespace platform {

class PLATFORM_DATA_EXPORT DeltaWriter {
public:
    DeltaWriter(const FieldDefs& fields, std::size_t rows);
    void beginRow(ChangeKind kind);
    void value(std::size_t field, const Value& v);  // must be null or of the field's type
    void cell(const Column& column, std::size_t row);  // a stored value, written as is
    void values(const std::vector<Value>& row);  // one value per field
    std::string finish() && { return std::move(out_); }

private:
    const FieldDefs& fields_;
    std::string out_;
    ByteWriter w_{out_};
};

}  // namespace platform
