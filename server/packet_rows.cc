/*
 * Turns SQL results into packets by position: selectList writes the expressions in field order,
 * and fill puts result column i into packet column i. rowsToPacket and rowsToBytes are thin layers
 * over fill, which tries a whole-result copy first and otherwise goes row by row through addRow
 * and addCell. The two code helpers put a client's codes in stored form for use in queries.
 */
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
// over it, writes every cell twice). Text is cut to the field's width, as the builder does;
// a text or date cell is looked at once, null or not.
void addCell(Column& col, const platform::FieldDef& field, const Statement& st, int at) {
    switch (col.type) {
    case FieldType::Text: {
        const std::optional<std::string_view> v = st.columnTextOrNull(at);
        if (!v) col.appendNull();
        else col.appendText(field.size > 0 ? platform::utf8Left(*v, static_cast<std::size_t>(field.size)) : *v);
        return;
    }
    case FieldType::Date: {
        const std::optional<std::string_view> v = st.columnTextOrNull(at);
        platform::Date d;
        // A text that does not parse as a date becomes null, just as a missing one does.
        if (v && fromSqlDate(*v, d)) col.appendDate(d);
        else col.appendNull();
        return;
    }
    case FieldType::Float:
    case FieldType::Integer:
        if (st.columnIsNull(at)) col.appendNull();
        else if (col.type == FieldType::Float) col.appendFloat(st.columnDouble(at));
        else col.appendInteger(st.columnInt64(at));
        return;
    }
}

void addRow(platform::PacketColumns& p, const Statement& st) {
    for (std::size_t c = 0; c < p.cols.size(); ++c) addCell(p.cols[c], p.fields[c], st, static_cast<int>(c));
    // Counted once each column has gained exactly one cell, null or not, which keeps the columns
    // equally long.
    ++p.rows;
}

platform::Packet fill(Statement& st, const FieldDefs& fields, const CancelCheck& cancelled) {
    platform::Packet packet(fields);
    platform::PacketColumns& columns = packet.columns();
    // When this returns true the whole result is already copied, so a cancellation is noticed
    // after the copy; false leads to the loop below.
    if (st.appendAllRows(columns)) {
        if (cancelled && cancelled()) throw ServiceError("A consulta foi cancelada pelo cliente.");
        return packet;
    }
    std::size_t n = 0;
    while (st.step()) {
        addRow(columns, st);
        // The mask makes this ask at rows 4096, 8192 and so on; a result of up to 4095 rows passes
        // without the test.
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
