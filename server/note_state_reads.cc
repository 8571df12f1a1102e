// GetEstadoNF, GetChamadasNF and TransmitirNF: the note of an invoice with the tax
// authority (its state, the calls made for it) and a send asked for now.
#include "db/fields/invoice_fields.h"
#include "platform/data/packet.h"
#include "platform/data/text_format.h"
#include "proto/code_form.h"
#include "server/invoice_methods.h"
#include "server/note_life.h"
#include "server/packet_rows.h"
#include "server/service_error.h"

namespace server {

InvoiceNote noteOfInvoice(Database& db, std::string_view cdFilial, std::string_view nrInvoice) {
    const std::string branch = branchCode(cdFilial), number = invoiceNumber(nrInvoice);
    auto st = db.prepare("SELECT CDFILIAL, CDSERIE, NRNOTAFISCAL, IDSITUACAONFE FROM NOTAFISCAL"
                         " WHERE CDFILIALINV = ? AND NRINVOICE = ?");
    st->bindText(1, branch);
    st->bindText(2, number);
    if (!st->step()) throw ServiceError("A Invoice " + branch + "/" + number + " não tem Nota Fiscal.");
    InvoiceNote n{std::string(st->columnText(0)), std::string(st->columnText(1)), std::string(st->columnText(2)),
                  std::string(st->columnText(3))};
    while (st->step()) {
    }
    if (n.state.empty())
        throw ServiceError("A Nota Fiscal " + std::string(platform::trimmed(n.number)) + " da Invoice " + branch + "/" +
                           number + " foi gerada sem XML da NF-e e não vai ao autorizador.");
    return n;
}

std::string getEstadoNF(Database& db, std::string_view cdFilial, std::string_view nrInvoice, CallStats& stats) {
    const InvoiceNote n = noteOfInvoice(db, cdFilial, nrInvoice);
    const std::optional<NoteLife> life = readNoteLife(db, {n.branch, n.series, n.number});
    static const platform::FieldDefs fields = invoice::noteStateFields();
    platform::PacketBuilder b(fields);
    b.addRow();
    b.setText(0, n.series);
    b.setText(1, n.number);
    b.setText(2, life->accessKey);
    b.setText(3, life->state);
    if (life->code) b.setInteger(4, life->code);
    const std::string* texts[] = {&life->reason, &life->protocol, &life->protocolTime, &life->receipt};
    for (std::size_t i = 0; i < 4; ++i)
        if (!texts[i]->empty()) b.setText(5 + i, *texts[i]);
    stats.rowsOut = 1;
    return std::move(b).encode();
}

std::string getChamadasNF(Database& db, std::string_view cdFilial, std::string_view nrInvoice, CallStats& stats) {
    const InvoiceNote n = noteOfInvoice(db, cdFilial, nrInvoice);
    static const platform::FieldDefs fields = invoice::noteCallFields();
    platform::PacketBuilder b(fields);
    for (const StoredCall& c : callsOf(db, {n.branch, n.series, n.number})) {
        b.addRow();
        b.setText(0, c.time);
        b.setText(1, c.service);
        b.setText(2, c.server);
        b.setText(3, std::string_view(&c.outcome, 1));
        if (c.status) b.setInteger(4, c.status);
        if (!c.reason.empty()) b.setText(5, c.reason);
        if (!c.receipt.empty()) b.setText(6, c.receipt);
        if (!c.protocol.empty()) b.setText(7, c.protocol);
        ++stats.rowsOut;
    }
    return std::move(b).encode();
}

}  // namespace server
