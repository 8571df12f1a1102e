// What the stand-in's rule files share: the answer texts' pieces and the access
// key's check digit.
#pragma once

#include <string>
#include <string_view>

namespace standin {

// <tag>text</tag>, text escaped.
std::string element(std::string_view tag, std::string_view text);

// Same first 8 digits (a branch may act with its head office's certificate).
bool sameCnpjBase(const std::string& a, const std::string& b);

// 44 digits whose last is the modulo-11 digit of the 43 before it.
bool validAccessKey(const std::string& key);

// The modulo-11 digit of 43 digits (weights 2..9 from the right; rest 0 or 1
// gives 0).
int accessKeyDigit(std::string_view fortyThree);

// `code` when it is an IBGE state code, else São Paulo's (35).
std::string stateCodeOr35(const std::string& code);

// 108 or 109 and its text.
std::string unavailableReason(int code);

}  // namespace standin
