// CancelarNF, CartaCorrecaoNF and InutilizarNumerosNF: the events of an authorized note and
// the voiding of numbers, signed with the company's certificate, each message checked
// against its schema, sent by this server to the authority and recorded in CHAMADANFE.
//
// An event is stored as sent before it leaves and one event of a note is under way at a
// time (the note's hold, as its sending uses): a second letter waits for the first, so two
// letters never share a sequence. An event whose outcome is unknown (a cut connection, an
// unreadable answer) is settled by consulting the note: the events the authority lists for
// it show whether it was registered (its protocol adopted) or not (then it is sent again
// exactly as it was; a 573, already registered, settles that send too); one still unknown
// is settled by the note's next event before anything else. A voiding takes its numbers from
// the series' counter before it is sent and is settled the same way (563: the same range
// voided before).
#pragma once

#include "server/caller.h"
#include "server/invoice_methods.h"
#include "server/storage/database.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace server {

class NoteSender;

class NoteEvents {
public:
    // `production`: voidings go to the production environment (else homologation).
    NoteEvents(NoteSender& sender, bool production) : sender_(sender), production_(production) {}

    // The cancellation of the invoice's authorized note, within 24 hours of its
    // authorization; on success the note is Cancelada and the invoice released. Returns
    // the GetEstadoNF packet of the note.
    std::string cancel(Database& db, std::string_view cdFilial, std::string_view nrInvoice,
                       std::string_view justification, const Caller& caller, CallStats& stats);
    // The next correction letter (1 to 20) of the invoice's authorized note. Returns the
    // GetEventosNF packet of the invoice.
    std::string correct(Database& db, std::string_view cdFilial, std::string_view nrInvoice, std::string_view text,
                        const Caller& caller, CallStats& stats);
    // Voids numbers first..last of the branch's series. Returns the voiding's packet
    // (voidingFields()).
    std::string voidNumbers(Database& db, std::string_view cdFilial, int series, std::int64_t first, std::int64_t last,
                            std::string_view justification, const Caller& caller, CallStats& stats);

private:
    NoteSender& sender_;
    bool production_;
};

}  // namespace server
