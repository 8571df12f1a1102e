#include "server/packet_rows.h"

#include "platform/data/packet_columns.h"
#include "platform/data/text_format.h"
#include "proto/code_form.h"
#include "server/service_error.h"
#include "server/storage/sql_date.h"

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

// Cells go straight into their columns (the builder's way, a null row and then each value
// over it, writes every cell twice). Text is cut to the field's width, as the builder does.
void addRow(platform::PacketColumns& p, const Statement& st) {
    for (std::size_t c = 0; c < p.cols.size(); ++c) {
        const int at = static_cast<int>(c);
        Column& col = p.cols[c];
        if (st.columnIsNull(at)) {
            col.appendNull();
            continue;
        }
        switch (col.type) {
        case FieldType::Text: {
            const int width = p.fields[c].size;
            const std::string_view v = st.columnText(at);
            col.appendText(width > 0 ? platform::utf8Left(v, static_cast<std::size_t>(width)) : v);
            break;
        }
        case FieldType::Float: col.appendFloat(st.columnDouble(at)); break;
        case FieldType::Integer: col.appendInteger(st.columnInt64(at)); break;
        case FieldType::Date: {
            platform::Date d;
            if (fromSqlDate(st.columnText(at), d)) col.appendDate(d);
            else col.appendNull();
            break;
        }
        }
    }
    ++p.rows;
}

platform::Packet fill(Statement& st, const FieldDefs& fields, const CancelCheck& cancelled) {
    platform::Packet packet(fields);
    platform::PacketColumns& columns = packet.columns();
    if (st.appendAllRows(columns)) {
        if (cancelled && cancelled()) throw ServiceError("A consulta foi cancelada pelo cliente.");
        return packet;
    }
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

std::string branchCode(std::string_view code) { return rdm::codeForm(code, 4).value_or(std::string(code)); }
std::string invoiceNumber(std::string_view code) { return rdm::codeForm(code, 10).value_or(std::string(code)); }

}  // namespace server
