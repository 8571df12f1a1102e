/*
 * Builds the tags that mark row versions and reads them back from shipment or message text and
 * from unit values.
 */
#include "tools/soak/tags.h"

#include <cmath>

namespace soak {

std::string textTag(int client, long serial) {
    return "soak-c" + std::string(client < 10 ? "0" : "") + std::to_string(client) + "-" + std::to_string(serial);
}

std::string tagInText(const std::string& text) {
    const std::size_t at = text.find("soak-c");
    return at == std::string::npos ? std::string() : text.substr(at);
}

long long itemTagNumber(int client, long serial) { return static_cast<long long>(client) * 1000000 + serial; }

long long itemTagOf(double unitValue) {
    const double whole = std::floor(unitValue);
    // One half is exact in a double, so 7000012.5 gives 7000012, while 7000012.25 gives -1.
    if (unitValue - whole != 0.5 || whole < 0 || whole > 1e12) return -1;
    return static_cast<long long>(whole);
}

}  // namespace soak
