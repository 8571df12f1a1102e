// The demo exporter's reference data: companies with their fiscal-note series, branches,
// clients, currency indexes, settlement types, products and registered NF messages.
// Fixed content; codes already in the host's code form.
#pragma once

#include <string>
#include <vector>

namespace demo {

struct Place {
    std::string countryCode, stateCode, municipalityCode;
    std::string municipality, state, country;
    std::string ibgeMunicipality;  // 7-digit IBGE code; empty abroad
};

struct Company {
    std::string code, name, address, postalCode, cnpj;
    Place place;
    std::string stateInscription, taxRegime, streetNumber, district;
};

struct FiscalSeries {
    std::string company, code, description;
};

struct Branch {
    std::string code, company, name, series;
};

enum class PersonType { Company, Person, Foreign };

struct Client {
    std::string code, inscription, tradeName, corporateName;
    PersonType type;
    std::string address, complement, district, postalCode;
    Place place;
    std::string streetNumber;  // the address's part after its last comma, else "S/N"
    std::string stateInscription;  // companies only (demo digits, no state's check digits)
    std::string personTypeCode() const {
        return type == PersonType::Company ? "J" : type == PersonType::Person ? "F" : "E";
    }
};

// How an index converts an amount: a currency rate (amount × value) or a percentage
// (amount × (1 + value / 100)); the stored flag reads as the number 0 or 1.
enum class IndexKind { CurrencyRate, Percentage };

struct CurrencyIndex {
    std::string code, name, abbreviation, typeCode;
    IndexKind kind;
    std::string percentFlag() const { return kind == IndexKind::Percentage ? "1" : "0"; }
};

struct SettlementType {
    std::string code, name;
};

struct Product {
    std::string code, treeCode, name;
    std::string ncm, unit, cfop;  // NCM (8 digits), commercial unit, export CFOP
};

struct NfMessage {
    std::string code, text;
};

struct Catalog {
    std::vector<Company> companies;
    std::vector<FiscalSeries> series;
    std::vector<Branch> branches;
    std::vector<Client> clients;
    std::vector<CurrencyIndex> indexes;
    std::vector<SettlementType> settlements;
    std::vector<Product> products;
    std::vector<NfMessage> messages;
};

// Built once; the same content on every call.
const Catalog& catalog();

// The code of the branch whose fiscal-note series is not registered for its company.
inline constexpr const char* kBranchWithoutSeries = "0004";

}  // namespace demo
