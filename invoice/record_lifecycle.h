// What the record lifecycle computes on its own, apart from the screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cot {

// The number of a new invoice from the branch's highest stored number (the "MAX" text of
// GetMax): one more, or 1 when the branch has none (empty or blank), in the stored code
// form of width 10. A text that is not a whole number, or a next number wider than 10
// digits, raises platform::Error.
std::string nextInvoiceNumber(std::string_view maxText);

// An amount of money as the screen shows it: thousands separators and two decimals.
inline constexpr const char* kAmountFormat = "###,###,##0.00";

// The item value display format for an index abbreviation: the abbreviation shown as
// written (quoted, so that no character of it is read as a format character), a blank and
// the amount with thousands separators and two decimals.
std::string itemValueFormat(std::string_view indexAbbreviation);

// The fields that name a row of the log each method sends ("SetInvoice", "SetItens",
// "SetDadosAdi"), and the tag of that dataset in the screen's journal of unsent changes.
const std::vector<std::string>& keyFieldsOf(std::string_view method);
std::uint8_t journalTagOf(std::string_view method);

}  // namespace cot
