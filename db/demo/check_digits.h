// Check digits of Brazilian taxpayer numbers: CNPJ (legal entities, 14 digits) and CPF
// (persons, 11 digits), both as plain digits without punctuation.
#pragma once

#include <string>
#include <string_view>

namespace demo {

// The twelve (CNPJ) or nine (CPF) base digits followed by their two check digits.
std::string cnpjWithCheckDigits(std::string_view twelveDigits);
std::string cpfWithCheckDigits(std::string_view nineDigits);

// True for a number of the right length whose check digits are right. Numbers of one
// repeated digit pass the arithmetic but are not issued, so they are refused.
bool isValidCnpj(std::string_view digits);
bool isValidCpf(std::string_view digits);

}  // namespace demo
