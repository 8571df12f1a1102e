/*
 * Reads the company and the client of a note from the database into the structures the XML is
 * built from, and splits a shipment text into state and place. Each reader runs a query for one
 * row, trims and normalizes its columns, and raises a ServiceError naming the record and the
 * column when a needed value is absent. Columns are read by position, so a SELECT list and the
 * indexes below it must change together. The state table also serves as the test for a Brazilian
 * state in all three.
 */
#include "server/nfe/note_facts.h"

#include "platform/data/text_format.h"
#include "proto/code_form.h"
#include "server/nfe/layout_text.h"
#include "server/service_error.h"

#include <array>

namespace server {
namespace {

// Trimming makes a column filled with blanks read as empty, which the checks for absent values
// rely on.
std::string column(Statement& st, int i) { return std::string(platform::trimmed(st.columnText(i))); }

// Adds the final period, so callers pass the sentence without one.
[[noreturn]] void missing(const std::string& what) { throw ServiceError(what + "."); }

}  // namespace

// The match is exact and in capitals: "SP" gives 35, while "sp", "EX" and an empty text give 0,
// which callers read as "not a Brazilian state".
int ibgeStateCode(std::string_view uf) {
    static constexpr std::array<std::pair<std::string_view, int>, 27> codes{{
        {"RO", 11}, {"AC", 12}, {"AM", 13}, {"RR", 14}, {"PA", 15}, {"AP", 16}, {"TO", 17}, {"MA", 21}, {"PI", 22},
        {"CE", 23}, {"RN", 24}, {"PB", 25}, {"PE", 26}, {"AL", 27}, {"SE", 28}, {"BA", 29}, {"MG", 31}, {"ES", 32},
        {"RJ", 33}, {"SP", 35}, {"PR", 41}, {"SC", 42}, {"RS", 43}, {"MS", 50}, {"MT", 51}, {"GO", 52}, {"DF", 53},
    }};
    for (const auto& [abbreviation, code] : codes)
        if (abbreviation == uf) return code;
    return 0;
}

nfe::Issuer readIssuer(Database& db, const std::string& company) {
    auto st = db.prepare(
        "SELECT NRINSJUREMPR, NMEMPRESA, NRINSESTEMPR, CDREGTRIBEMPR, DSENDEEMPR, NRENDEEMPR,"
        " NMBAIREMPR, CDMUNIBGEEMPR, NMMUNICIPIOEMPR, SGESTADOEMPR, NRCEPEMPR"
        " FROM EMPRESA WHERE CDEMPRESA = ?");
    st->bindText(1, company);
    if (!st->step()) missing("A empresa " + company + " não está cadastrada");
    nfe::Issuer e;
    // Punctuation is dropped before the length is tested: "12.345.678/0001-90" becomes 14 digits.
    e.cnpj = nfe::digitsOf(st->columnText(0));
    e.name = column(*st, 1);
    e.stateInscription = column(*st, 2);
    e.taxRegime = column(*st, 3);
    // Filled by position, so the values must follow the order of Address's fields. The query has
    // no complement for a company, hence the empty text, and the country is fixed as Brazil.
    e.address = {column(*st, 4),
                 column(*st, 5),
                 "",
                 column(*st, 6),
                 column(*st, 7),
                 column(*st, 8),
                 column(*st, 9),
                 nfe::digitsOf(st->columnText(10)),
                 "1058",
                 "Brasil"};
    const std::string who = "A empresa " + company;
    // These checks only make sure that needed values are present; addEmit and addAddress judge the
    // format of the inscription, the tax regime and the municipality code.
    if (e.cnpj.size() != 14) missing(who + " não tem CNPJ de 14 dígitos cadastrado (NRINSJUREMPR)");
    if (e.stateInscription.empty()) missing(who + " não tem inscrição estadual cadastrada (NRINSESTEMPR)");
    if (e.taxRegime.empty()) missing(who + " não tem regime tributário cadastrado (CDREGTRIBEMPR)");
    if (e.address.municipalityCode.empty())
        missing(who + " não tem o código IBGE do município cadastrado (CDMUNIBGEEMPR)");
    if (ibgeStateCode(e.address.state) == 0)
        missing(who + " não tem uma UF brasileira cadastrada (SGESTADOEMPR \"" + e.address.state + "\")");
    return e;
}

nfe::Recipient readRecipient(Database& db, const std::string& client) {
    auto st = db.prepare(
        "SELECT IDTPIJURCLIE, NRINSJURCLIE, NMRAZSOCCLIE, NMFANTCLIE, DSENDECLIE, NRENDECLIE,"
        " DSCOMPENDCLI, NMBAIRCLIE, CDMUNIBGECLIE, NMMUNICIPIOCLIE, SGESTADOCLIE, NRCEPCLIE,"
        " CDPAISCLIE, NMPAISCLIE, NRINSESTCLIE FROM CLIENTE WHERE CDCLIENTE = ?");
    st->bindText(1, client);
    const std::string who = "O cliente " + std::string(platform::trimmed(client));
    if (!st->step()) missing(who + " não está cadastrado");
    nfe::Recipient r;
    const std::string type = column(*st, 0);
    // The trade name stands in when the corporate name is blank.
    r.name = column(*st, 2).empty() ? column(*st, 3) : column(*st, 2);
    r.address = {column(*st, 4),  column(*st, 5), column(*st, 6),  column(*st, 7),
                 column(*st, 8),  column(*st, 9), column(*st, 10), nfe::digitsOf(st->columnText(11)),
                 column(*st, 12), column(*st, 13)};
    if (type == "E") {
        r.kind = nfe::RecipientKind::Foreign;
        // Kept as registered, letters included, and possibly empty: idStrangerText accepts a buyer
        // without an identification.
        r.id = column(*st, 1);
        // Abroad the layout fixes municipality and state; the postal code is Brazilian only.
        r.address.municipalityCode = "9999999";
        r.address.municipality = "EXTERIOR";
        r.address.state = "EX";
        r.address.postalCode.clear();
    } else if (type == "J" || type == "F") {
        r.kind = type == "J" ? nfe::RecipientKind::Company : nfe::RecipientKind::Person;
        r.id = nfe::digitsOf(st->columnText(1));
        const std::size_t width = type == "J" ? 14 : 11;
        if (r.id.size() != width)
            missing(who + " não tem " + (type == "J" ? "CNPJ de 14" : "CPF de 11") + " dígitos cadastrado (NRINSJURCLIE)");
        if (r.address.municipalityCode.empty())
            missing(who + " não tem o código IBGE do município cadastrado (CDMUNIBGECLIE)");
        // Only a company must have an inscription or be marked "ISENTO"; for a person the field
        // stays empty.
        if (type == "J") {
            const std::string ie = column(*st, 14);
            r.stateInscription = ie == "ISENTO" ? ie : nfe::digitsOf(ie);
            if (r.stateInscription.empty())
                missing(who + " não tem inscrição estadual cadastrada (NRINSESTCLIE; \"ISENTO\" quando isento)");
        }
        if (ibgeStateCode(r.address.state) == 0)
            missing(who + " não tem uma UF brasileira cadastrada (SGESTADOCLIE \"" + r.address.state + "\")");
        // The default country is for clients in Brazil only; a foreign one without a code is
        // stopped further down.
        if (r.address.countryCode.empty()) r.address.countryCode = "1058";
        if (r.address.country.empty()) r.address.country = "Brasil";
    } else {
        missing(who + " tem o tipo de pessoa \"" + type + "\", que não é J, F nem E (IDTPIJURCLIE)");
    }
    // Digits first, then leading zeros: "0230" ends as "230", and "0000" as "0", because the last
    // digit is never removed.
    r.address.countryCode = nfe::digitsOf(r.address.countryCode);
    // Stored codes carry leading zeros ("0230"); the layout's country code is a number.
    while (r.address.countryCode.size() > 1 && r.address.countryCode[0] == '0') r.address.countryCode.erase(0, 1);
    // Reached by a foreign client without a country code, or by any client whose code has no
    // digits.
    if (r.address.countryCode.empty()) missing(who + " não tem o código do país cadastrado (CDPAISCLIE)");
    return r;
}

Shipment shipmentOf(std::string_view text) {
    // The scan runs from the end backwards, so the last state in the text wins. It stops before
    // position 0 because a separator must come first: "SP" alone is not accepted.
    const std::string t = nfe::layoutText(text, 0, 1000, "O local de embarque");
    // The last state abbreviation that follows a separator and ends a word: "Porto de
    // Santos - SP", "Santos/SP", "Paranaguá (PR), berço 5".
    for (std::size_t at = t.size() >= 2 ? t.size() - 2 : std::string::npos; at != std::string::npos && at > 0; --at) {
        const std::string uf = t.substr(at, 2);
        const char before = t[at - 1];
        // The end of the text counts as a blank, so a state in last position ends a word.
        const char after = at + 2 < t.size() ? t[at + 2] : ' ';
        if (ibgeStateCode(uf) == 0 || (before != ' ' && before != '-' && before != '/' && before != '(') ||
            (after != ' ' && after != ',' && after != ')' && after != '.'))
            continue;
        if (before == ' ' && at >= 2 && t[at - 2] != '-' && t[at - 2] != ',') continue;  // "Rio SP", a word
        // Steps back over the separators before the state: in "Santos - SP" it goes from 9 to 6,
        // leaving "Santos".
        std::size_t cut = at;
        while (cut > 0 &&
               (t[cut - 1] == ' ' || t[cut - 1] == '-' || t[cut - 1] == '/' || t[cut - 1] == '(' || t[cut - 1] == ','))
            --cut;
        // Skips the punctuation after the state, so "Paranaguá (PR), berço 5" yields PR and
        // "Paranaguá berço 5".
        std::size_t resume = at + 2;
        while (resume < t.size() && (t[resume] == ')' || t[resume] == ',' || t[resume] == '.' || t[resume] == ' '))
            ++resume;
        std::string place = t.substr(0, cut);
        if (resume < t.size()) place += (place.empty() ? "" : " ") + t.substr(resume);
        // A text such as "(SP)" names a state but no place, and ends in the error below.
        if (place.empty()) break;
        return {uf, place};
    }
    throw ServiceError("O local de embarque da Invoice (\"" + t +
                       "\") não traz a UF de saída do país (por exemplo, \"Porto de Santos – SP\").");
}

}  // namespace server
