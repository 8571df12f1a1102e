// The remote data module's methods on one storage connection, without transport.
// Packets and deltas are the platform's bytes; every refusal throws ServiceError with the
// message for the user; storage failures throw DatabaseError.
#pragma once

#include "platform/data/field_def.h"
#include "platform/data/packet.h"
#include "platform/data/packet_columns.h"
#include "server/caller.h"
#include "server/storage/database.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server {

// What the log line of a call reports.
struct CallStats {
    std::size_t rowsIn = 0;
    std::size_t rowsOut = 0;
};

// True once the caller gave up (deadline passed, client gone): long work stops.
using CancelCheck = std::function<bool()>;

struct InvoiceFilter {
    std::string idGerNF;  // "S", "N", or empty: no restriction
    std::string listaClie;  // client codes, multi-pick list format (proto/pick_list.h)
    std::string idTCliente;  // "T": all clients
    std::string listaFil;  // branch codes, multi-pick list format
    std::string idTFilial;  // "T": all branches
    std::optional<platform::Date> dtVencIni, dtVencFim;  // inclusive; absent: open end
};

class ConnectionPool;
class NoteEvents;
// The invoice list as it was read, in parts, and its packet's encoding over them (sent
// as it is, not joined first).
struct InvoiceList {
    std::vector<platform::Packet> parts;
    std::unique_ptr<platform::JoinedEncoding> encoding;
};
// With a pool, a long list is read in parts on extra connections taken from it (only
// idle or openable ones: never waits for one).
InvoiceList readInvoiceList(Database& db, ConnectionPool* pool, const InvoiceFilter& filter, CallStats& stats,
                            const CancelCheck& cancelled);
// The same list's packet.
std::string getInvoice(Database& db, ConnectionPool* pool, const InvoiceFilter& filter, CallStats& stats,
                       const CancelCheck& cancelled);
// The stored header of one invoice with the list's fields: 0 or 1 row.
std::string getInvoiceRow(Database& db, std::string_view cdFilial, std::string_view nrInvoice, CallStats& stats);
// Names the store `db` is connected to: the same text for every connection to one store.
std::string storeIdentity(Database& db);
std::string getMax(Database& db, std::string_view cdFilial, CallStats& stats);
std::string getItens(Database& db, std::string_view cdFilial, std::string_view nrInvoice, CallStats& stats);
std::string getDadosAdi(Database& db, std::string_view cdFilial, std::string_view nrInvoice, CallStats& stats);

// Every stored change is recorded in the audit trail (server/audit_trail.h) as made by
// `caller`, in the same transaction.
void setInvoice(Database& db, std::string_view delta, CallStats& stats, const CancelCheck& cancelled,
                const Caller& caller = {});
void setItens(Database& db, std::string_view delta, CallStats& stats, const CancelCheck& cancelled,
              const Caller& caller = {});
void setDadosAdi(Database& db, std::string_view delta, CallStats& stats, const CancelCheck& cancelled,
                 const Caller& caller = {});

std::string getMovIndice(Database& db, std::string_view cdIndice, std::string_view cdTpIndice,
                         std::string_view idPerValor, std::string_view dtVenc, CallStats& stats);

// Signs a note's XML with the certificate of the company (its code and CNPJ) that issues it
// and returns the signed XML; throws ServiceError (Portuguese) when the certificate is
// missing, unusable or another company's.
using NoteSigner =
    std::function<std::string(const std::string& company, const std::string& cnpj, const std::string& xml)>;

// How this deployment issues NF-e: homologation unless production is set; without a
// signer no note is made.
struct NoteIssuing {
    bool production = false;
    NoteSigner sign;
    std::function<void()> made;  // after a note's transaction commits: send it
    // Brings a note (branch, series, number) as far as it goes with the authority now.
    std::function<void(const std::string&, const std::string&, const std::string&)> transmit;
    // The expiry warning of a company's certificate (by company code); empty when none.
    std::function<std::string(const std::string&)> certificateWarning;
    // Cancellation, correction letters and voiding; none: this server sends no events.
    NoteEvents* events = nullptr;
};

// The certificate warning for notes of the branch's company; empty for an unknown branch
// (the generation refuses it) or without a warning.
std::string getAvisoCertificado(Database& db, std::string_view cdFilial, const NoteIssuing& issuing);

struct NoteRequest {
    std::string headerData, itemData, messageData;  // packets as the screen sends them
    std::string filiProc;  // processing branch
    platform::Date dataProc;  // processing date
    double vrIndice = 0;  // the screen's index value
    NoteIssuing issuing;
};
struct NoteResult {
    std::string nrNota;  // in the host's code form for width 10
    double vrIndice = 0;  // the index value the note was converted with
};
// The note's NF-e XML is built, signed and stored in the same transaction that makes the
// note: a note whose XML cannot be made is not made.
// A caller that gave up before the commit gets no note: its failure is then true.
NoteResult geraNF(Database& db, const NoteRequest& request, CallStats& stats, const CancelCheck& cancelled = {},
                  const Caller& caller = {});

// The invoice's audit trail, oldest first: one row per changed column (a record change
// without columns has one row with an empty field name). Fields: historyFields().
std::string getHistorico(Database& db, std::string_view cdFilial, std::string_view nrInvoice, CallStats& stats);
platform::FieldDefs historyFields();

// The note of an invoice and its state with the authority; ServiceError when the invoice
// has none, or its note has no XML (made before the XML was kept). `Current`: only the note
// the invoice holds now (what commands act on); `LastHad`: that one, else the last note the
// invoice was released from (cancelled, voided), so its state and XML stay readable.
struct InvoiceNote {
    std::string branch, series, number, state;
};
enum class NoteScope { Current, LastHad };
// The same note, without the refusals: nullopt when the invoice has none.
std::optional<InvoiceNote> findNoteOfInvoice(Database& db, std::string_view cdFilial, std::string_view nrInvoice,
                                             NoteScope scope);
InvoiceNote noteOfInvoice(Database& db, std::string_view cdFilial, std::string_view nrInvoice,
                          NoteScope scope = NoteScope::Current);
// A rejected note made anew and pending again (note_resend.cc); ServiceError for a note
// in any other state or whose data still cannot make an NF-e.
InvoiceNote reenviarNF(Database& db, std::string_view cdFilial, std::string_view nrInvoice, const NoteIssuing& issuing,
                       const Caller& caller);
// The state of the invoice's last note (NoteScope::LastHad): one row of invoice::noteStateFields().
std::string getEstadoNF(Database& db, std::string_view cdFilial, std::string_view nrInvoice, CallStats& stats);
struct NoteRef;
// The same packet for one note, current or released from its invoice.
std::string noteStatePacket(Database& db, const NoteRef& note, CallStats& stats);
// Every call made to the authority for the invoice's last note, oldest first: invoice::noteCallFields().
std::string getChamadasNF(Database& db, std::string_view cdFilial, std::string_view nrInvoice, CallStats& stats);

// The events of every note the invoice had (its current one and those it was released
// from: cancelled, or voided), by note, type and sequence: invoice::eventFields(), the
// procEventoNFe of each registered one in DSXMLPROC. ServiceError when it never had a note.
std::string getEventosNF(Database& db, std::string_view cdFilial, std::string_view nrInvoice, CallStats& stats);
// One voiding of numbers of a branch's series as stored: one row of invoice::voidingFields().
std::string voidingPacket(Database& db, const std::string& branch, const std::string& series, std::int64_t first,
                          std::int64_t last, CallStats& stats);

// The stored NF-e XML of the invoice's last note (NoteScope::LastHad): the nfeProc of a
// cancelled one too; ServiceError when it has none.
std::string getXmlNF(Database& db, std::string_view cdFilial, std::string_view nrInvoice, CallStats& stats);

}  // namespace server
