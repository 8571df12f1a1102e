// ReenviarNF: a note the authority (or the checks before sending) rejected is made anew
// from the reference rows as they are now, once the user corrected them: the same number
// and series, the same cNF (the key follows the new issue time and its check digit the
// fields), a new signature. The rejected XML, its key and reason go to the invoice's
// history; the note is pending again, sent as any other.
#include "platform/data/money.h"
#include "platform/data/text_format.h"
#include "proto/code_form.h"
#include "server/audit_trail.h"
#include "server/invoice_methods.h"
#include "server/note_key.h"
#include "server/note_life.h"
#include "server/note_xml.h"
#include "server/packet_rows.h"
#include "server/service_error.h"

namespace server {
namespace {

using platform::FieldType;

// The rejected note's data as it stands before the update: company, client and shipment feed the
// rebuild, key also gives the cNF to keep, and key, xml, reason and code become the old values of
// the audit record. It must be filled before the UPDATE, which overwrites or nulls those four
// columns.
struct RejectedNote {
    std::string company, client, shipment, key, xml, reason, code;
};

// The branch is an inner join, so a note whose FILIAL row is missing yields no row and throws; the
// invoice is a left join, so its absence does not lose the note.
RejectedNote readRejected(Database& db, const InvoiceNote& n) {
    auto st =
        db.prepare(std::string("SELECT F.CDEMPRESA, N.CDCLIENTE, I.DSLOCAEMBARQ, N.NRCHAVENFE, N.DSXMLNFE,"
                               " N.DSMOTIVONFE, N.CDMOTIVONFE FROM NOTAFISCAL N"
                               " JOIN FILIAL F ON F.CDFILIAL = N.CDFILIAL"
                               " LEFT JOIN INVOICE I ON I.CDFILIAL = N.CDFILIALINV AND I.NRINVOICE = N.NRINVOICE"
                               " WHERE N.CDFILIAL = ? AND N.CDSERIE = ? AND N.NRNOTAFISCAL = ?"));
    bindNoteKey(*st, 1, n);
    if (!st->step()) throw ServiceError("A filial " + n.branch + " da Nota Fiscal não está cadastrada.");
    // Fields follow the SELECT's column order. A null code becomes empty text, not "0", so that
    // orNull can record it as null again.
    RejectedNote r{std::string(platform::trimmed(st->columnText(0))),
                   std::string(st->columnText(1)),
                   std::string(st->columnText(2)),
                   std::string(st->columnText(3)),
                   std::string(st->columnText(4)),
                   std::string(st->columnText(5)),
                   st->columnIsNull(6) ? std::string() : std::to_string(st->columnInt64(6))};
    // Runs the statement to its end, so that no read is still open when the UPDATE comes.
    while (st->step()) {
    }
    return r;
}

// The note's items as stored when it was made (values in reais, already converted), with
// the product's data as it is now.
std::vector<nfe::Item> noteItems(Database& db, const InvoiceNote& n, const std::string& failure) {
    // The left join keeps items whose product is gone, so they can be reported instead of silently
    // dropped. Ordering by length and then text puts item "2" before "10".
    auto st =
        db.prepare(std::string("SELECT I.NRSEQITEMNF, I.CDPRODUTO, I.VRITEM, P.CDPRODUTO, P.NMPRODUTO,"
                               " P.CDNCMPROD, P.CDCFOPPROD, P.SGUNIDPROD FROM ITEMNOTAFISCAL I"
                               " LEFT JOIN PRODUTO P ON P.CDPRODUTO = I.CDPRODUTO"
                               " WHERE I.CDFILIAL = ? AND I.CDSERIE = ? AND I.NRNOTAFISCAL = ?"
                               " ORDER BY LENGTH(I.NRSEQITEMNF), I.NRSEQITEMNF"));
    bindNoteKey(*st, 1, n);
    std::vector<nfe::Item> out;
    while (st->step()) {
        const std::string product(platform::trimmed(st->columnText(1)));
        // Column 3 is the product table's own code: null means the join found no product.
        if (st->columnIsNull(3))
            throw ServiceError("O produto " + product + " do item " + std::string(st->columnText(0)) +
                               " não está cadastrado." + failure);
        out.push_back({product, std::string(st->columnText(4)), std::string(platform::trimmed(st->columnText(5))),
                       std::string(platform::trimmed(st->columnText(6))),
                       std::string(platform::trimmed(st->columnText(7))), platform::toCents(st->columnDouble(2))});
    }
    if (out.empty()) throw ServiceError("A Nota Fiscal não tem itens gravados." + failure);
    return out;
}

// Uses the same length-then-text order as the items, but an empty list is accepted here.
std::vector<std::string> noteMessages(Database& db, const InvoiceNote& n) {
    auto st = db.prepare(std::string("SELECT DSMENSAGEM FROM MENSAGEMNF") + kWhereNote +
                         " ORDER BY LENGTH(NRSEQMENSNF), NRSEQMENSNF");
    bindNoteKey(*st, 1, n);
    std::vector<std::string> out;
    while (st->step()) out.emplace_back(st->columnText(0));
    return out;
}

// Lets the audit record tell an absent old value as null instead of as empty text.
std::optional<std::string> orNull(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

InvoiceNote reenviarNF(Database& db, std::string_view cdFilial, std::string_view nrInvoice, const NoteIssuing& issuing,
                       const Caller& caller) {
    static const std::string failure = " A NF-e não foi refeita nem reenviada.";
    Transaction tx(db);
    InvoiceNote n = noteOfInvoice(db, cdFilial, nrInvoice);
    const std::string_view digits = platform::trimmed(n.number);
    // At most 18 digits always fit in 64 bits, so stoll cannot overflow. Anything else becomes 0,
    // which the range check below refuses.
    const std::int64_t number =
        rdm::isAllDigits(digits) && !digits.empty() && digits.size() <= 18 ? std::stoll(std::string(digits)) : 0;
    // Messages show "000123" as 123, and text that is no number as it is stored.
    const std::string shown = number > 0 ? std::to_string(number) : std::string(digits);
    if (n.state != note_state::kRejeitada)
        throw ServiceError("A NF-e " + shown + " está " + (n.state == note_state::kPendente ? "pendente" : n.state) +
                           "; só uma NF-e rejeitada é refeita e reenviada.");
    // nNF has nine digits in the access key, hence the upper limit.
    if (number <= 0 || number > 999999999)
        throw ServiceError("O número da Nota Fiscal \"" + shown + "\" não cabe numa NF-e." + failure);
    // The key's fields before the cNF take 2+4+14+2+3+9+1 = 35 characters, so the cNF is the 8
    // from offset 35, and the check digit ends the 44. A stored key of another length gives none,
    // and a new code is made.
    const RejectedNote old = readRejected(db, n);
    // Access key: cUF AAMM CNPJ mod serie nNF tpEmis cNF cDV; the cNF stays.
    const std::string randomCode = old.key.size() == 44 ? old.key.substr(35, 8) : randomNoteCode(number);
    // Built and signed before anything is written: a missing product or an empty item list throws
    // with the row untouched.
    const SignedNote made = signedNoteXml(db,
                                          {old.company, n.series, old.client, number, randomCode, old.shipment,
                                           noteItems(db, n, failure), noteMessages(db, n)},
                                          issuing, failure);

    // IDINCERTONFE is cleared because the sender consults an uncertain note instead of sending it;
    // the old receipt and protocol belong to the replaced XML. Repeating the state in the WHERE
    // makes the update match nothing if the note is no longer rejected.
    auto update = db.prepare(std::string("UPDATE NOTAFISCAL SET DSXMLNFE = ?, NRCHAVENFE = ?, IDSITUACAONFE = 'Pendente',"
                                         " CDMOTIVONFE = NULL, DSMOTIVONFE = NULL, NRRECIBONFE = NULL,"
                                         " NRPROTOCOLONFE = NULL, DTPROTOCOLONFE = NULL, IDINCERTONFE = NULL") +
                             kWhereNote + " AND IDSITUACAONFE = 'Rejeitada'");
    update->bindText(1, made.xml);
    update->bindText(2, made.key);
    // Parameters 1 and 2 belong to the SET list, so the note's key starts at 3.
    bindNoteKey(*update, 3, n);
    update->step();
    if (update->changes() != 1)
        throw ServiceError("A NF-e " + shown + " mudou de situação enquanto era refeita; consulte-a de novo.");

    AuditTrail audit(caller, "ReenviarNF");
    audit.record({"NOTAFISCAL", branchCode(cdFilial), invoiceNumber(nrInvoice), n.series + "/" + n.number},
                 AuditOperation::Modify,
                 {{"IDSITUACAONFE", FieldType::Text, std::string(note_state::kRejeitada),
                   std::string(note_state::kPendente)},
                  {"CDMOTIVONFE", FieldType::Integer, orNull(old.code), std::nullopt},
                  {"DSMOTIVONFE", FieldType::Text, orNull(old.reason), std::nullopt},
                  {"NRCHAVENFE", FieldType::Text, orNull(old.key), made.key},
                  {"DSXMLNFE", FieldType::Text, orNull(old.xml), made.xml}});
    // Written before the commit on the same connection, so the history and the new state are
    // stored together.
    audit.write(db);
    tx.commit();
    // The returned note was read at the start: its state still says rejected, and the pending one
    // is only in the row.
    return n;
}

}  // namespace server
