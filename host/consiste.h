// Validation and formatting utilities of the host (unit Consiste).
#pragma once

#include "host/host_export.h"
#include "host/net/server_result.h"

#include <string>
#include <string_view>

class QWidget;

namespace host::Consiste {

// True when the text is empty or blank, or is the text of a date edit holding no date
// (only blanks, '_' and the date separators '/').
HOST_EXPORT bool EmptyString(std::string_view text);

// A code brought to the form in which the local tables store codes, by the rule the server
// stores them with (proto/code_form.h): blanks trimmed; digits zero-filled on the left to
// `width` ("12" at 4 is "0012"), extra leading zeros dropped ("00012" at 4 is "0012"); an
// empty text stays empty; any other text is kept as typed (trimmed). A number with more
// significant digits than `width` is refused with platform::Error, never cut.
HOST_EXPORT std::string Ajusta(std::string_view text, int width);

// Shows `text` as an error through the dialogs interface; with `abort` true it then ends
// the current operation with platform::Abort and never returns.
HOST_EXPORT void MensErro(const std::string& text, bool abort);

// Edit mask of a client inscription for its person type, in the platform's mask language
// with literals not stored (inscriptions are stored as digits): "J" legal entity, CNPJ
// "99.999.999/9999-99;0"; "F" person, CPF "999.999.999-99;0"; "E" (foreign) and any other
// type have no mask (""). Person type compared after trimming, ignoring case.
HOST_EXPORT std::string PictPess(std::string_view personType);

// The payload of a server result. A failed result raises platform::Error with the
// server's message when `raiseOnFailure` is true (the only value the module passes); with
// false it yields an empty payload. `helpContext` is accepted for the call form and unused.
HOST_EXPORT std::string CheckResultServ(const ServerResult& result, bool raiseOnFailure, int helpContext);
// The same for a result the caller gives up: the payload is moved out, not copied (a
// list of 100,000 invoices is tens of megabytes).
HOST_EXPORT std::string CheckResultServ(ServerResult&& result, bool raiseOnFailure, int helpContext);

// Enables or disables every control inside `container` (the container itself is
// untouched); enabling turns back on exactly what disabling turned off, so controls
// designed disabled stay disabled.
HOST_EXPORT void SetChildEnabled(QWidget* container, bool enabled);

}  // namespace host::Consiste
