/*
 * Builds the dialog requests for a note's cancellation, correction letter and number voiding, and
 * checks what the user typed before a command may use it. Each request carries its own length
 * limits, so askNoteText applies one check to all the texts, and the range check only when the
 * request has numbers. Protocol times are also put into day-first form here.
 */
#include "invoice/note_requests.h"

#include "invoice/invoice_messages.h"

namespace cot {
namespace {

// The prompts below spell these limits out, so a change here needs the same change in their texts.
constexpr std::size_t kJustificationMin = 15, kJustificationMax = 255;
constexpr std::size_t kCorrectionMax = 1000;
constexpr long long kLastSeries = 999, kLastNumber = 999999999;

}  // namespace

platform::TextRequest cancellationRequest(const std::string& note) {
    return {"Cancelar NF-e " + note,
            "&Justificativa do cancelamento (de 15 a 255 caracteres), como vai ao autorizador:",
            "A justificativa",
            kJustificationMin,
            kJustificationMax,
            false};
}

platform::TextRequest correctionRequest(const std::string& note) {
    return {"Carta de correção da NF-e " + note,
            "&Correção a fazer (de 15 a 1000 caracteres). Não corrige valores, impostos, dados do "
            "emitente ou do destinatário, nem a data de emissão ou de saída.",
            "O texto da carta de correção",
            kJustificationMin,
            kCorrectionMax,
            true};
}

platform::TextRequest voidingRequest(long long series, long long number) {
    platform::TextRequest r{"Inutilizar números de NF-e",
                            "&Justificativa da inutilização (de 15 a 255 caracteres), como vai ao autorizador:",
                            "A justificativa",
                            kJustificationMin,
                            kJustificationMax,
                            false};
    // A number of 0 or less becomes 1, the lowest the fields accept; 7 proposes the range 7 to 7.
    r.numbers = {{"Sé&rie:", series, 0, kLastSeries},
                 {"Número i&nicial:", number > 0 ? number : 1, 1, kLastNumber},
                 {"Número &final:", number > 0 ? number : 1, 1, kLastNumber}};
    return r;
}

std::string voidingRangeProblem(const platform::TextAnswer& answer) {
    if (answer.numbers.size() != 3) return moduleText("inut_sem_faixa");
    const long long series = answer.numbers[0], first = answer.numbers[1], last = answer.numbers[2];
    if (series < 0 || series > kLastSeries) return moduleText("inut_serie");
    // Testing one end of each number is enough with the order test below: first 5 and last 0 pass
    // here and are refused there.
    if (first < 1 || last > kLastNumber) return moduleText("inut_numeros");
    if (last < first) return moduleText("inut_faixa_invertida", {std::to_string(last), std::to_string(first)});
    return {};
}

bool askNoteText(const platform::TextRequest& request, platform::TextAnswer& answer) {
    platform::TextAnswer typed;
    if (!platform::dialogs().askText(request, typed)) return false;
    std::string problem = platform::textProblem(request, typed.text);
    if (problem.empty() && !request.numbers.empty()) problem = voidingRangeProblem(typed);
    if (!problem.empty()) {
        platform::dialogs().error(problem + moduleText("nfe_nada_enviado"));
        return false;
    }
    // The caller's answer is written only after both checks pass; a refusal leaves it untouched.
    answer = std::move(typed);
    return true;
}

std::string protocolTimeText(const std::string& stored) {
    // yyyy-mm-ddThh:mm:ss and an optional offset
    if (stored.size() < 19 || stored[4] != '-' || stored[7] != '-' || stored[10] != 'T') return stored;
    std::string out =
        stored.substr(8, 2) + "/" + stored.substr(5, 2) + "/" + stored.substr(0, 4) + " " + stored.substr(11, 8);
    if (stored.size() > 19) out += " " + stored.substr(19);
    return out;
}

}  // namespace cot
