/*
 * Builds the column lists of the invoice datasets: name, type, width, label, visibility and the
 * stored column a field comes from. Small helpers in the unnamed namespaces make the single
 * definitions, and the public functions put them together in dataset order. The first group, for
 * header, items and messages, uses text, number and date; the later group, for answers about
 * notes, events, voidings and contingency, uses shown and integer, which have no origin. Every
 * call builds a new list, so a caller may change its own without touching another's.
 */
#include "db/fields/invoice_fields.h"

namespace invoice {

using platform::FieldDef;
using platform::FieldDefs;
using platform::FieldType;

namespace {
// The size is the field's width. The origin names table and column as "DBVELMORA.TABLE.COLUMN" and
// is empty when the definition ties the field to no stored column.
FieldDef text(const char* name, int size, const char* label, bool hidden, const char* origin) {
    return FieldDef{name, FieldType::Text, size, label, hidden, false, origin};
}
// Floats and dates have no width of their own, so both helpers pass size 0.
FieldDef number(const char* name, const char* label, bool hidden, const char* origin) {
    return FieldDef{name, FieldType::Float, 0, label, hidden, false, origin};
}
FieldDef date(const char* name, const char* label, bool hidden, const char* origin) {
    return FieldDef{name, FieldType::Date, 0, label, hidden, false, origin};
}
// The state of the invoice's note with the tax authority, joined in by the list's read
// (never written by a delta: NOTAFISCAL is the server's); empty without a note.
FieldDef noteState() {
    FieldDef f = text("IDSITUACAONFE", 20, "Situação NF-e", false, "");
    // text leaves the field writable, so the mark is set afterwards; without it an edit of this
    // joined column could be taken for a change to the invoice.
    f.readOnly = true;
    return f;
}
}  // namespace

// The trailing numbers are the positions in the dataset, so a new field has to keep them in step.
// Fields 1, 31 to 38 and 47 are visible and have a label; the rest are hidden, with an empty
// label. Fields 36 and 37 have their origin in CLIENTE and not in INVOICE, and VRPEACRINVOI is
// visible although it names no origin.
FieldDefs headerFields() {
    return {
        text("CDFILIAL", 4, "Filial", false, "DBVELMORA.INVOICE.CDFILIAL"),  // 1
        text("IDTPIJURCLIE", 1, "", true, ""),  // 2
        text("NMFILIAL", 30, "", true, ""),  // 3
        text("CDCLIENTE", 21, "", true, ""),  // 4
        text("CDPAISCLIE", 4, "", true, ""),  // 5
        text("SGESTADOCLIE", 2, "", true, ""),  // 6
        text("CDMUNICIPIOCLIE", 4, "", true, ""),  // 7
        text("CDEMPRESA", 2, "", true, ""),  // 8
        text("NMEMPRESA", 40, "", true, ""),  // 9
        text("CDINDICE", 4, "", true, ""),  // 10
        text("NMINDICE", 30, "", true, ""),  // 11
        text("SGINDICE", 5, "", true, ""),  // 12
        text("DSLOCAEMBARQ", 100, "", true, ""),  // 13
        text("CDTPBAIXAREC", 2, "", true, ""),  // 14
        text("NMTPBAIXAREC", 50, "", true, ""),  // 15
        text("CDTPINDICE", 1, "", true, ""),  // 16
        text("CDFILIALNF", 4, "", true, ""),  // 17
        text("IDGERNFINVOI", 1, "", true, ""),  // 18
        text("DSENDEEMPR", 50, "", true, ""),  // 19
        text("CDPAISEMPR", 4, "", true, ""),  // 20
        text("SGESTADOEMPR", 2, "", true, ""),  // 21
        text("CDMUNICIPIOEMPR", 4, "", true, ""),  // 22
        text("NRCEPEMPR", 15, "", true, ""),  // 23
        text("NRINSJUREMPR", 20, "", true, ""),  // 24
        text("NMRAZSOCCLIE", 50, "", true, ""),  // 25
        text("DSENDECLIE", 50, "", true, ""),  // 26
        text("DSCOMPENDCLI", 200, "", true, ""),  // 27
        text("NMBAIRCLIE", 30, "", true, ""),  // 28
        text("NRCEPCLIE", 15, "", true, ""),  // 29
        number("VRTOTAL", "", true, ""),  // 30
        text("NRLANCTONF", 10, "Nº Nota Fiscal", false, "DBVELMORA.INVOICE.NRLANCTONF"),  // 31
        text("NRINVOICE", 10, "Nº Invoice", false, "DBVELMORA.INVOICE.NRINVOICE"),  // 32
        date("DTRECINVOICE", "Data Receb.", false, "DBVELMORA.INVOICE.DTRECINVOICE"),  // 33
        date("DTVENINVOICE", "Data Venc.", false, "DBVELMORA.INVOICE.DTVENINVOICE"),  // 34
        date("DTINVOICE", "Data Emissão", false, "DBVELMORA.INVOICE.DTINVOICE"),  // 35
        text("NMFANTCLIE", 50, "Cliente", false, "DBVELMORA.CLIENTE.NMFANTCLIE"),  // 36
        text("NRINSJURCLIE", 20, "Inscrição", false, "DBVELMORA.CLIENTE.NRINSJURCLIE"),  // 37
        number("VRPEACRINVOI", "% de Imposto", false, ""),  // 38
        number("VRSUBTOTAL", "", true, ""),  // 39
        text("NMMUNICIPIOCLIE", 30, "", true, ""),  // 40
        text("NMESTADOCLIE", 30, "", true, ""),  // 41
        text("NMPAISCLIE", 30, "", true, ""),  // 42
        text("NMMUNICIPIOEMPR", 30, "", true, ""),  // 43
        text("NMESTADOEMPR", 30, "", true, ""),  // 44
        text("NMPAISEMPR", 30, "", true, ""),  // 45
        text("IDPERVALOR", 1, "", true, ""),  // 46
        noteState(),  // 47
    };
}

// No item field names an origin. The first four are not marked hidden but have an empty label, and
// SGINDICE is the one hidden field. VRUNITEINVOI holds the value without tax and VRITEM the value
// with it: 200 at 10 percent goes with 220.
FieldDefs itemFields() {
    return {
        text("CDFILIAL", 4, "", false, ""),  // 1
        text("NRINVOICE", 10, "", false, ""),  // 2
        text("NRSEQITINVOI", 4, "", false, ""),  // 3
        text("CDARVPROD", 20, "", false, ""),  // 4
        text("CDPRODUTO", 10, "Produto", false, ""),  // 5
        text("NMPRODUTO", 50, "Nome", false, ""),  // 6
        number("VRUNITEINVOI", "Vr. s/ Imposto", false, ""),  // 7
        text("SGINDICE", 5, "", true, ""),  // 8
        number("VRITEM", "Vr. c/ Imposto", false, ""),  // 9
    };
}

// Here each field has its origin in DADOSADICINV. The code and the text are visible, while invoice
// number, sequence and branch are hidden and tie the message to its invoice.
FieldDefs messageFields() {
    return {
        text("CDMENSAGEM", 3, "Código", false, "DBVELMORA.DADOSADICINV.CDMENSAGEM"),  // 1
        text("DSDADOADIINV", 120, "Descrição", false, "DBVELMORA.DADOSADICINV.DSDADOADIINV"),  // 2
        text("NRINVOICE", 10, "", true, "DBVELMORA.DADOSADICINV.NRINVOICE"),  // 3
        text("NRDADOADIINV", 3, "", true, "DBVELMORA.DADOSADICINV.NRDADOADIINV"),  // 4
        text("CDFILIAL", 4, "", true, "DBVELMORA.DADOSADICINV.CDFILIAL"),  // 5
    };
}

// Declared 3 wide, but the numbering reads the branch's highest invoice number from it,
// and that number has up to 10 characters like NRINVOICE: 3 would cut it.
FieldDefs maxFields() {
    FieldDef max = text("MAX", 10, "", false, "");
    // The value is the result of a query over many invoices, so there is no single row an edit
    // could go back to.
    max.readOnly = true;
    return {max};
}

// One float for the index value; unlike MAX it is not marked read-only here.
FieldDefs movIndiceFields() { return {number("VRINDICE", "", false, "")}; }

namespace {
// For columns that are displayed but never edited: visible, read-only and without an origin.
// Callers pass size 0 for texts given no width, such as reasons, server names and XML.
FieldDef shown(const char* name, int size, const char* label) {
    FieldDef f = text(name, size, label, false, "");
    f.readOnly = true;
    return f;
}
// Counterpart of shown for whole numbers; it passes true in the place where text, number and date
// pass false.
FieldDef integer(const char* name, const char* label) {
    return FieldDef{name, FieldType::Integer, 0, label, false, true, ""};
}
}  // namespace

// IDSITUACAONFE has the same name and width as field 47 of the header, so a change to one belongs
// in the other too. The access key of an NF-e has 44 digits. The protocol's time is text, not a
// date field: 25 characters hold a time with its offset, such as 2024-01-31T10:15:00-03:00.
FieldDefs noteStateFields() {
    return {shown("CDSERIE", 3, "Série"),
            shown("NRNOTAFISCAL", 10, "Nota Fiscal"),
            shown("NRCHAVENFE", 44, "Chave de acesso"),
            shown("IDSITUACAONFE", 20, "Situação da NF-e"),
            integer("CDMOTIVONFE", "Código"),
            shown("DSMOTIVONFE", 0, "Motivo"),
            shown("NRPROTOCOLONFE", 15, "Protocolo"),
            shown("DTPROTOCOLONFE", 25, "Data/hora do protocolo"),
            shown("NRRECIBONFE", 15, "Recibo")};
}

// One row per call. The time is in UTC, and 20 characters are enough for the form
// 2024-01-31T10:15:00Z, five fewer than a time with an offset needs.
FieldDefs noteCallFields() {
    return {shown("DTHRCHAMADA", 20, "Data/hora (UTC)"),
            shown("NMSERVICO", 30, "Serviço"),
            shown("NMSERVIDOR", 0, "Servidor"),
            shown("IDRESULTADO", 1, "Resultado"),  // R, N, I
            integer("CDSTATUS", "Código"),
            shown("DSMOTIVO", 0, "Motivo"),
            shown("NRRECIBO", 15, "Recibo"),
            shown("NRPROTOCOLO", 15, "Protocolo")};
}

// Series, number and access key are repeated in each row because an invoice may have had more than
// one note, and its events come in one list. The sequence number tells apart events of the same
// type on one note.
FieldDefs eventFields() {
    return {shown("CDSERIE", 3, "Série"),
            shown("NRNOTAFISCAL", 10, "Nota Fiscal"),
            shown("NRCHAVENFE", 44, "Chave de acesso"),
            shown("TPEVENTO", 6, "Tipo"),  // 110111 cancellation, 110110 correction letter
            integer("NRSEQEVENTO", "Sequência"),
            shown("DTHREVENTO", 25, "Data/hora do evento"),
            shown("IDSITUACAOEVENTO", 20, "Situação"),  // Enviado, Registrado
            integer("CDSTATUS", "Código"),
            shown("DSMOTIVO", 0, "Motivo"),
            shown("NRPROTOCOLO", 15, "Protocolo"),
            shown("DTREGEVENTO", 25, "Data/hora do registro"),
            shown("DSTEXTOEVENTO", 1000, "Texto"),
            shown("DSXMLPROC", 0, "XML do evento")};
}

// The first and last number are integers, while NRNOTAFISCAL in the other lists is text 10 wide;
// code that compares the two has to convert one of them.
FieldDefs voidingFields() {
    return {shown("CDSERIE", 3, "Série"),
            integer("NRINICIAL", "Número inicial"),
            integer("NRFINAL", "Número final"),
            shown("IDSITUACAOINUT", 20, "Situação"),  // Enviada, Inutilizada, Rejeitada
            integer("CDSTATUS", "Código"),
            shown("DSMOTIVO", 0, "Motivo"),
            shown("NRPROTOCOLO", 15, "Protocolo"),
            shown("DTRECEBIMENTO", 25, "Data/hora do recebimento"),
            shown("DSXMLPROC", 0, "XML da inutilização")};
}

// There is no series or note number here, since the row tells the state of the contingency and not
// of one note. DTALTERACAO is in UTC and 20 wide, DTINICIO is 25 wide.
FieldDefs contingencyFields() {
    return {shown("IDCONTINGENCIA", 3, "Contingência"),  // SVC, nao
            shown("DSJUSTIFICATIVA", 0, "Justificativa"), shown("DTINICIO", 25, "Início"),
            shown("DTALTERACAO", 20, "Alterada em"),  // UTC
            shown("NMUSUARIO", 0, "Alterada por")};
}

}  // namespace invoice
