// Display texts shared by the screen's datasets and queries and the filter's client list.
#pragma once

#include "platform/data/client_dataset.h"

#include <string>
#include <string_view>

namespace cot {

// The inscription NRINSJURCLIE shown through the mask of the person type IDTPIJURCLIE of
// the same row.
std::string inscriptionText(const platform::Field& inscription);

// A product code shown through the host's product-code mask.
std::string productCodeText(const platform::Field& productCode);
std::string productCodeText(std::string_view productCode);

// The value to store for a text typed through `mask`: the mask's literals removed where the
// mask does not store them. A text the mask cannot hold whole (letters in a digit mask, too
// many characters) is kept unchanged, so nothing typed is lost.
std::string unmaskedText(std::string_view mask, std::string_view text);

// The inscription mask of a person type.
std::string inscriptionMask(std::string_view personType);

}  // namespace cot
