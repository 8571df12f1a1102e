/*
 * Builds the signed XML of one fiscal note. signedNoteXml is the way in: it runs signedNote and
 * adds the caller's failure text to the layout and service errors that come out. signedNote
 * gathers issuer, recipient, issue moment and contingency into one nfe::Note, has it turned into
 * XML with an access key, and then has that XML signed. The random code comes in with the facts,
 * so a note can be made anew with the code it had.
 */
#include "server/note_xml.h"

#include "platform/data/text_format.h"
#include "proto/code_form.h"
#include "server/contingency_switch.h"
#include "server/nfe/issue_time.h"
#include "server/nfe/layout_text.h"
#include "server/nfe/note_facts.h"
#include "server/nfe/nfe_xml.h"
#include "server/service_error.h"

#include <chrono>
#include <random>

namespace server {
namespace {

// The moment of issue in the issuer's local time: the XML's dhEmi is when the XML is
// made, whatever processing date the screen recorded on the note.
void setIssueMoment(nfe::Note& n) {
    const nfe::IssueMoment m =
        nfe::issueMoment(n.issuer.address.state, n.issuer.address.municipalityCode, std::chrono::system_clock::now());
    n.year = m.year;
    n.month = m.month;
    n.day = m.day;
    n.issueTime = m.time;
}

// The tests run left to right: the limit of 9 digits keeps std::stol in range before its value is
// compared. "001" gives 1 and "1000" is refused.
int seriesNumber(const std::string& code) {
    const std::string_view digits = platform::trimmed(code);
    if (!rdm::isAllDigits(digits) || digits.size() > 9 || std::stol(std::string(digits)) > 999)
        throw ServiceError("A série \"" + code + "\" não é um número de 0 a 999, como a NF-e exige.");
    return static_cast<int>(std::stol(std::string(digits)));
}

SignedNote signedNote(Database& db, const NoteXmlFacts& f, const NoteIssuing& issuing) {
    nfe::Note n;
    n.issuer = readIssuer(db, f.company);
    n.stateCode = ibgeStateCode(n.issuer.address.state);
    n.recipient = readRecipient(db, f.client);
    n.series = seriesNumber(f.seriesCode);
    n.number = f.number;
    setIssueMoment(n);
    n.randomCode = f.randomCode;
    n.production = issuing.production;
    // Made while an operator has it on (as stored, read in the note's own transaction).
    if (const nfe::Contingency contingency = readContingency(db); contingency.on) {
        // The emission type must be set before the build, as it is one of the digits of the access
        // key. The error becomes a ServiceError, a type to which signedNoteXml adds the failure
        // text.
        try {
            n.emissionType = nfe::contingencyEmissionType(nfe::Authorizers::builtIn(), n.issuer.address.state);
        } catch (const nfe::EndpointError& e) {
            throw ServiceError(std::string("Em contingência, ") + e.what() + ".");
        }
        n.contingencyStart = contingency.start;
        n.contingencyReason = contingency.reason;
    }
    n.items = f.items;
    n.messages = f.messages;
    if (n.recipient.kind == nfe::RecipientKind::Foreign) {  // where the goods leave the country
        const Shipment shipment = shipmentOf(f.shipment);
        n.shipmentState = shipment.state;
        n.shipmentPlace = shipment.place;
    }
    nfe::BuiltNFe built = nfe::buildNFeXml(n);
    if (!issuing.sign) throw ServiceError("Este servidor não tem como assinar NF-e.");
    // Signing replaces the XML; the access key stays the one made by the build.
    built.xml = issuing.sign(f.company, n.issuer.cnpj, built.xml);
    return {built.accessKey, std::move(built.xml)};
}

}  // namespace

// Draws until the code differs in value from the note's number, as the NF-e rules ask. For note
// 123, "00000123" reads back as 123 and is drawn again, while "00000124" is returned with its
// zeros. One generator per thread needs no lock.
std::string randomNoteCode(std::int64_t noteNumber) {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<int> draw(0, 99999999);
    for (;;) {
        char text[16];
        std::snprintf(text, sizeof text, "%08d", draw(generator));
        if (std::to_string(noteNumber) != std::to_string(std::stoi(text))) return text;
    }
}

SignedNote signedNoteXml(Database& db, const NoteXmlFacts& facts, const NoteIssuing& issuing, const std::string& failure) {
    try {
        return signedNote(db, facts, issuing);
    } catch (const nfe::LayoutError& e) {
        throw ServiceError(e.what() + failure);
    } catch (const ServiceError& e) {
        throw ServiceError(e.what() + failure);
    }
}

}  // namespace server
