// GetHistorico: an invoice's audit trail as a data packet, one row per changed column.
#include "platform/data/packet.h"
#include "server/audit_changes.h"
#include "server/invoice_methods.h"
#include "server/packet_rows.h"

namespace server {

platform::FieldDefs historyFields() {
    using platform::FieldDef;
    using platform::FieldType;
    auto text = [](const char* name, int size, const char* label) {
        return FieldDef{name, FieldType::Text, size, label, false, true, ""};
    };
    return {
        text("DTHRAUDITORIA", 24, "Data/hora (UTC)"),  // yyyy-MM-ddTHH:mm:ss.zzzZ
        text("NMUSUARIO", 64, "Usuário"),
        text("NMESTACAO", 253, "Estação"),
        text("DSCERTIFICADO", 0, "Certificado"),
        text("NMMETODO", 30, "Método"),
        text("NMTABELA", 30, "Tabela"),
        text("DSCHAVE", 40, "Registro"),  // the key beyond the invoice's ("3": item 3)
        text("IDOPERACAO", 1, "Operação"),  // I inclusão, A alteração, E exclusão
        text("NMCAMPO", 30, "Campo"),
        text("IDTIPOCAMPO", 1, "Tipo"),  // T texto, N número, D data (yyyy-MM-dd)
        text("DSVALORANTES", 0, "De"),  // null: none (an insert, or an empty value)
        text("DSVALORDEPOIS", 0, "Para"),  // null: none (a delete, or an empty value)
    };
}

std::string getHistorico(Database& db, std::string_view cdFilial, std::string_view nrInvoice, CallStats& stats) {
    auto st = db.prepare(
        "SELECT DTHRAUDITORIA, NMUSUARIO, NMESTACAO, DSCERTIFICADO, NMMETODO, NMTABELA, DSALTERACOES"
        " FROM AUDITORIA WHERE CDFILIAL = ? AND NRINVOICE = ? ORDER BY NRTRANSACAO, NRSEQAUDIT");
    st->bindText(1, branchCode(cdFilial));
    st->bindText(2, invoiceNumber(nrInvoice));
    static const platform::FieldDefs fields = historyFields();
    platform::PacketBuilder b(fields);
    while (st->step()) {
        auto addRow = [&](const StoredAuditRecord& record) {
            b.addRow();
            for (int c = 0; c < 6; ++c)  // DTHRAUDITORIA .. NMTABELA, in field order
                if (!st->columnIsNull(c)) b.setText(static_cast<std::size_t>(c), st->columnText(c));
            b.setText(6, record.key);
            b.setText(7, std::string_view(&record.op, 1));
            ++stats.rowsOut;
        };
        for (const StoredAuditRecord& record : decodeAuditRecords(st->columnText(6))) {
            if (record.columns.empty()) addRow(record);
            for (const StoredAuditColumn& c : record.columns) {
                addRow(record);
                b.setText(8, c.name);
                b.setText(9, std::string_view(&c.type, 1));
                if (c.before) b.setText(10, *c.before);
                if (c.after) b.setText(11, *c.after);
            }
        }
    }
    return std::move(b).encode();
}

}  // namespace server
