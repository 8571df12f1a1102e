// Version tags: what names one version of a row a soak client wrote. The header's place of
// shipment and an NF message's text carry "soak-cCC-N"; an item's unit value is its tag
// number plus one half. N counts every version a client writes.
#pragma once

#include <string>

namespace soak {

std::string textTag(int client, long serial);
std::string tagInText(const std::string& text);  // "" when the text holds none
long long itemTagNumber(int client, long serial);
long long itemTagOf(double unitValue);  // -1 for a value no soak client writes

}  // namespace soak
