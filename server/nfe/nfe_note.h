// What an NF-e of an export says (a sale abroad, or the sale with the specific purpose of
// export to a Brazilian company), gathered from storage before the XML is written.
// Texts are as stored (UTF-8); the XML writer brings them to the layout's form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace server::nfe {

struct Address {
    std::string street, number, complement, district;
    std::string municipalityCode, municipality, state;  // IBGE code; abroad "9999999", "EXTERIOR", "EX"
    std::string postalCode;  // digits; empty abroad
    std::string countryCode, country;
};

struct Issuer {
    std::string cnpj, name, stateInscription, taxRegime;
    Address address;
};

enum class RecipientKind { Foreign, Company, Person };

struct Recipient {
    RecipientKind kind = RecipientKind::Foreign;
    std::string id;  // idEstrangeiro, CNPJ or CPF
    std::string name;
    Address address;
    std::string stateInscription;  // a company's: digits, or "ISENTO"
};

struct Item {
    std::string code, name, ncm, cfop, unit;
    std::int64_t cents = 0;  // the item's value in reais: quantity 1 at this unit value
};

struct Note {
    int stateCode = 0;  // IBGE code of the issuer's state
    std::string randomCode;  // cNF
    int series = 0;
    std::int64_t number = 0;
    int year = 0, month = 0, day = 0;
    std::string issueTime;  // "hh:mm:ss-03:00": local time and offset of the issuer
    bool production = false;  // tpAmb 1; else 2 (homologation)
    // tpEmis: 1 normal; 6 (SVC-AN) or 7 (SVC-RS) in contingency, which an operator switched
    // on since contingencyStart (dhCont) for contingencyReason (xJust).
    int emissionType = 1;
    std::string contingencyStart, contingencyReason;
    Issuer issuer;
    Recipient recipient;
    std::vector<Item> items;
    std::vector<std::string> messages;  // the note's NF messages, in order
    std::string shipmentState, shipmentPlace;
};

}  // namespace server::nfe
