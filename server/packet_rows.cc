#include "server/packet_rows.h"

#include "server/code_form.h"
#include "server/service_error.h"
#include "server/storage/sql_date.h"

namespace server {

using platform::FieldDefs;
using platform::FieldType;
using platform::PacketBuilder;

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

void addRow(PacketBuilder& b, const Statement& st, const FieldDefs& fields) {
    b.addRow();
    for (std::size_t c = 0; c < fields.size(); ++c) {
        const int col = static_cast<int>(c);
        if (st.columnIsNull(col)) continue;
        switch (fields[c].type) {
        case FieldType::Text:
            b.setText(c, st.columnText(col));
            break;
        case FieldType::Float:
            b.setFloat(c, st.columnDouble(col));
            break;
        case FieldType::Integer:
            b.setInteger(c, st.columnInt64(col));
            break;
        case FieldType::Date: {
            platform::Date d;
            if (fromSqlDate(st.columnText(col), d)) b.setDate(c, d);
            break;
        }
        }
    }
}

void fill(PacketBuilder& b, Statement& st, const FieldDefs& fields, const CancelCheck& cancelled) {
    std::size_t n = 0;
    while (st.step()) {
        addRow(b, st, fields);
        if (cancelled && (++n & 0xfff) == 0 && cancelled())
            throw ServiceError("A consulta foi cancelada pelo cliente.");
    }
}

}  // namespace

platform::Packet rowsToPacket(Statement& st, const FieldDefs& fields, const CancelCheck& cancelled) {
    PacketBuilder b(fields);
    fill(b, st, fields, cancelled);
    return std::move(b).build();
}

std::string rowsToBytes(Statement& st, const FieldDefs& fields, CallStats& stats, const CancelCheck& cancelled) {
    PacketBuilder b(fields);
    fill(b, st, fields, cancelled);
    stats.rowsOut = b.rowCount();
    return std::move(b).encode();
}

std::string branchCode(std::string_view code) { return codeForm(code, 4).value_or(std::string(code)); }
std::string invoiceNumber(std::string_view code) { return codeForm(code, 10).value_or(std::string(code)); }

}  // namespace server
