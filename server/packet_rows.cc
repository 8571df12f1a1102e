#include "server/packet_rows.h"

#include "platform/data/errors.h"
#include "platform/data/packet_columns.h"
#include "platform/data/text_format.h"
#include "server/code_form.h"
#include "server/service_error.h"
#include "server/storage/sql_date.h"

#include <cstdint>
#include <variant>

namespace server {

using platform::FieldDefs;
using platform::FieldType;

std::string selectList(const FieldDefs& fields, const SourceMap& sources) {
    std::string sql;
    for (const auto& f : fields) {
        if (!sql.empty()) sql += ", ";
        auto it = sources.find(f.name);
        sql += it == sources.end() ? "NULL" : it->second;
    }
    return sql;
}

namespace {

using platform::Column;

// Cells are appended straight to their columns: the builder's way (a null row, then each
// value over it) writes every cell twice. `row` is the row being appended.
void keepNullBitmap(Column& col, std::size_t row) {
    if (!col.nulls.empty() && col.nulls.size() < (row + 8) / 8) col.nulls.push_back(0);
}

// Text is cut to the field's width, as the builder does.
void appendText(Column& col, std::size_t row, std::string_view v, int width) {
    if (width > 0) v = platform::utf8Left(v, static_cast<std::size_t>(width));
    if (col.bytes.size() + v.size() > 0xFFFFFFFFu)
        throw platform::DataError("Pacote de dados grande demais: coluna de texto acima de 4 GB.");
    keepNullBitmap(col, row);
    col.bytes.append(v.data(), v.size());
    col.offsets.push_back(static_cast<std::uint32_t>(col.bytes.size()));
}

void addRow(platform::PacketColumns& p, const Statement& st) {
    const std::size_t row = p.rows;
    for (std::size_t c = 0; c < p.cols.size(); ++c) {
        const int at = static_cast<int>(c);
        Column& col = p.cols[c];
        if (st.columnIsNull(at)) {
            col.append(std::monostate{});
            continue;
        }
        switch (col.type) {
        case FieldType::Text:
            appendText(col, row, st.columnText(at), p.fields[c].size);
            break;
        case FieldType::Float:
            keepNullBitmap(col, row);
            col.floats.push_back(st.columnDouble(at));
            break;
        case FieldType::Integer:
            keepNullBitmap(col, row);
            col.ints.push_back(st.columnInt64(at));
            break;
        case FieldType::Date: {
            platform::Date d;
            if (!fromSqlDate(st.columnText(at), d)) {
                col.append(std::monostate{});
                break;
            }
            keepNullBitmap(col, row);
            col.dates.push_back(d.days);
            break;
        }
        }
    }
    p.rows = row + 1;
}

platform::Packet fill(Statement& st, const FieldDefs& fields, const CancelCheck& cancelled) {
    platform::Packet packet(fields);
    platform::PacketColumns& columns = packet.columns();
    std::size_t n = 0;
    while (st.step()) {
        addRow(columns, st);
        if (cancelled && (++n & 0xfff) == 0 && cancelled())
            throw ServiceError("A consulta foi cancelada pelo cliente.");
    }
    return packet;
}

}  // namespace

platform::Packet rowsToPacket(Statement& st, const FieldDefs& fields, const CancelCheck& cancelled) {
    return fill(st, fields, cancelled);
}

std::string rowsToBytes(Statement& st, const FieldDefs& fields, CallStats& stats, const CancelCheck& cancelled) {
    const platform::Packet packet = fill(st, fields, cancelled);
    stats.rowsOut = packet.rowCount();
    return packet.encode();
}

std::string branchCode(std::string_view code) { return codeForm(code, 4).value_or(std::string(code)); }
std::string invoiceNumber(std::string_view code) { return codeForm(code, 10).value_or(std::string(code)); }

}  // namespace server
