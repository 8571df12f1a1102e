// Display texts shared by the screen's datasets and queries and the filter's client list.
#pragma once

#include "platform/data/client_dataset.h"

#include <string>

namespace cot {

// The inscription NRINSJURCLIE shown through the mask of the person type IDTPIJURCLIE of
// the same row.
std::string inscriptionText(const platform::Field& inscription);

// A product code shown through the host's product-code mask.
std::string productCodeText(const platform::Field& productCode);

}  // namespace cot
