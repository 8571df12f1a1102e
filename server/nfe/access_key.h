// The NF-e access key: 44 digits that identify a note nationwide, the last one a
// modulo-11 check digit over the 43 before it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace server::nfe {

struct AccessKeyParts {
    int stateCode = 0;  // IBGE code of the issuer's state (2 digits)
    int year = 0, month = 0;  // of the issue date
    std::string cnpj;  // issuer, 14 digits
    int model = 55;
    int series = 0;  // 0..999
    std::int64_t number = 0;  // 1..999999999
    int emission = 1;  // tpEmis: 1 normal
    std::string randomCode;  // cNF, 8 digits
};

// Weights 2..9 from the rightmost digit, starting again at 2; the digit is 11 minus the
// rest of the sum divided by 11, or 0 when the rest is 0 or 1. Throws
// std::invalid_argument unless given exactly 43 digits.
int accessKeyCheckDigit(std::string_view fortyThreeDigits);

// cUF AAMM CNPJ mod serie nNF tpEmis cNF cDV. Throws std::invalid_argument for a part
// that does not fit its width.
std::string accessKey(const AccessKeyParts& parts);

// True for 44 digits whose last one is the check digit of the others.
bool isValidAccessKey(std::string_view key);

}  // namespace server::nfe
