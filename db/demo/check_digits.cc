/*
 * Computes the two check digits of CNPJ and CPF numbers and validates whole numbers by computing
 * them again. Both kinds share the same modulo-11 code and differ only in length and weights. A
 * malformed base throws, while a malformed number to validate just returns false.
 */
#include "db/demo/check_digits.h"

#include <algorithm>
#include <stdexcept>

namespace demo {
namespace {

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Modulo-11 check digit of `digits` with weights that run from `firstWeight` down to 2 and
// then, for the CNPJ, start again at 9.
char checkDigit(std::string_view digits, int firstWeight, bool weightsWrap) {
    int sum = 0;
    int weight = firstWeight;
    for (char c : digits) {
        sum += (c - '0') * weight;
        weight = weight == 2 && weightsWrap ? 9 : weight - 1;
    }
    // Remainders 0 and 1 would give 11 and 10, which are not single digits, so they become 0. For
    // the CPF base 111444777 the sum is 162, the remainder 8 and the digit 3.
    const int rest = sum % 11;
    return static_cast<char>('0' + (rest < 2 ? 0 : 11 - rest));
}

std::string appendCheckDigits(std::string_view base, std::size_t length, bool cnpj) {
    if (base.size() != length || !allDigits(base)) throw std::invalid_argument("base de CNPJ/CPF inválida");
    std::string number(base);
    // The CNPJ weights are 5..2,9..2 then 6..2,9..2; the CPF's 10..2 then 11..2.
    number += checkDigit(number, cnpj ? 5 : 10, cnpj);
    // The second digit also covers the first, so that one must already be appended.
    number += checkDigit(number, cnpj ? 6 : 11, cnpj);
    return number;
}

bool isValid(std::string_view digits, std::size_t length, bool cnpj) {
    if (digits.size() != length || !allDigits(digits)) return false;
    if (std::all_of(digits.begin(), digits.end(), [&](char c) { return c == digits[0]; })) return false;
    return appendCheckDigits(digits.substr(0, length - 2), length - 2, cnpj) == digits;
}

}  // namespace

std::string cnpjWithCheckDigits(std::string_view twelveDigits) { return appendCheckDigits(twelveDigits, 12, true); }
std::string cpfWithCheckDigits(std::string_view nineDigits) { return appendCheckDigits(nineDigits, 9, false); }
bool isValidCnpj(std::string_view digits) { return isValid(digits, 14, true); }
bool isValidCpf(std::string_view digits) { return isValid(digits, 11, false); }

}  // namespace demo
