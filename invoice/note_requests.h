// What the commands on a note ask the user, and the limits the authority holds the texts
// to: a cancellation's and a voiding's justification 15 to 255 characters, a correction
// letter's text 15 to 1,000. Shared by the dialogs and the checks before anything is sent.
#pragma once

#include "platform/widgets/dialogs.h"

#include <string>

namespace cot {

// The note's states as the server keeps them.
namespace note_state {
inline constexpr const char* kPendente = "Pendente";
inline constexpr const char* kEmProcessamento = "Em processamento";
inline constexpr const char* kAutorizada = "Autorizada";
inline constexpr const char* kRejeitada = "Rejeitada";
inline constexpr const char* kCancelada = "Cancelada";
}  // namespace note_state

// `note` names the note in the title ("0001/1/0000000007").
platform::TextRequest cancellationRequest(const std::string& note);
platform::TextRequest correctionRequest(const std::string& note);
// Series and range, filled with the rejected note's series and number (0: none).
platform::TextRequest voidingRequest(long long series, long long number);

// Why a voiding's numbers cannot go ("O número final ..."), or "" when they can; the
// justification is textProblem's.
std::string voidingRangeProblem(const platform::TextAnswer& answer);

// Asks for the text (and, for a voiding, the numbers) of `request`; a text outside its
// limits, or a range that cannot be, is refused with the reason before anything is sent.
// False when refused or cancelled.
bool askNoteText(const platform::TextRequest& request, platform::TextAnswer& answer);

// "2027-01-03T04:27:00-03:00" as "03/01/2027 04:27:00 -03:00"; other texts as they are.
std::string protocolTimeText(const std::string& stored);

}  // namespace cot
