/*
 * Builds and checks access keys. accessKey validates the parts, joins them zero-padded into 43
 * digits and appends what accessKeyCheckDigit returns; isValidAccessKey computes that digit again
 * and compares.
 */
#include "server/nfe/access_key.h"

#include <algorithm>
#include <stdexcept>

namespace server::nfe {
namespace {

bool allDigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Pads on the left: 7 at width 3 gives "007". A value of 1000 at that width, or a negative one,
// throws, since a longer part would shift all digits after it.
std::string fixedDigits(std::int64_t value, std::size_t width, const char* what) {
    std::string digits = std::to_string(value);
    if (value < 0 || digits.size() > width) throw std::invalid_argument(std::string("chave de acesso: ") + what);
    return std::string(width - digits.size(), '0') + digits;
}

}  // namespace

int accessKeyCheckDigit(std::string_view digits) {
    if (digits.size() != 43 || !allDigits(digits))
        throw std::invalid_argument("chave de acesso: o dígito verificador se calcula sobre 43 dígitos");
    int sum = 0, weight = 2;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        sum += (*it - '0') * weight;
        weight = weight == 9 ? 2 : weight + 1;
    }
    const int rest = sum % 11;
    // A rest of 2 to 10 gives 9 down to 1, always one character: sum 101 leaves 2 and gives 9, sum
    // 100 leaves 1 and gives 0.
    return rest < 2 ? 0 : 11 - rest;
}

std::string accessKey(const AccessKeyParts& p) {
    if (p.cnpj.size() != 14 || !allDigits(p.cnpj)) throw std::invalid_argument("chave de acesso: CNPJ");
    if (p.randomCode.size() != 8 || !allDigits(p.randomCode))
        throw std::invalid_argument("chave de acesso: código numérico");
    if (p.month < 1 || p.month > 12) throw std::invalid_argument("chave de acesso: mês");
    // The widths must add up to 43: 2+2+2+14+2+3+9+1+8.
    std::string key = fixedDigits(p.stateCode, 2, "UF") + fixedDigits(p.year % 100, 2, "ano") +
                      fixedDigits(p.month, 2, "mês") + p.cnpj + fixedDigits(p.model, 2, "modelo") +
                      fixedDigits(p.series, 3, "série") + fixedDigits(p.number, 9, "número") +
                      fixedDigits(p.emission, 1, "tipo de emissão") + p.randomCode;
    key += static_cast<char>('0' + accessKeyCheckDigit(key));
    return key;
}

bool isValidAccessKey(std::string_view key) {
    // The first two tests guard the third: accessKeyCheckDigit throws on other input, where this
    // answers false.
    return key.size() == 44 && allDigits(key) && accessKeyCheckDigit(key.substr(0, 43)) == key[43] - '0';
}

}  // namespace server::nfe
