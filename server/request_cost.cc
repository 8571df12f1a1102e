#include "server/request_cost.h"

#include "platform/data/delta.h"

#include <algorithm>
#include <string>

namespace server {
namespace {

// What the storage builds per code to match the list (measured on SQLite at about
// 60 bytes), besides the code's own text.
constexpr std::size_t kMatchBytesPerCode = 64;

// Each code as a text of its own, the list as the storage is handed it, and what the
// storage builds to match it.
std::size_t listCost(const std::string& list) {
    if (list.empty()) return 0;
    const auto codes = static_cast<std::size_t>(std::count(list.begin(), list.end(), ',')) + 1;
    return codes * (sizeof(std::string) + kMatchBytesPerCode) + 2 * list.size();
}

}  // namespace

std::size_t requestCost(const cot06000::DeltaRequest& request) {
    return request.ByteSizeLong() + platform::Delta::decodedBytes(request.delta());
}

std::size_t requestCost(const cot06000::GetInvoiceRequest& request) {
    return request.ByteSizeLong() + listCost(request.lista_clie()) + listCost(request.lista_fil());
}

}  // namespace server
