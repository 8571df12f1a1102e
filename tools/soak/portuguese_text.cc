#include "tools/soak/portuguese_text.h"

#include "platform/data/utf8.h"

#include <set>
#include <string>

namespace soak {

bool readsAsPortuguese(std::string_view message) {
    if (message.empty() || !platform::isValidUtf8(message)) return false;
    static const std::set<std::string> portuguese{
        "não", "de", "da", "do", "das", "dos", "em", "no", "na", "foi", "já", "nada", "é", "está", "ou",
        "por", "para", "com", "sem", "gravado", "gravada", "servidor", "recarregue", "verifique", "indisponível"};
    static const std::set<std::string> english{
        "the", "failed", "error", "connection", "socket", "deadline", "exceeded", "unavailable", "timeout",
        "refused", "internal", "server", "exception", "terminating", "unknown", "could", "not", "reset"};
    bool sawPortuguese = false;
    std::string word;
    auto take = [&] {
        if (word.empty()) return true;
        if (english.count(word)) return false;
        sawPortuguese = sawPortuguese || portuguese.count(word) > 0;
        word.clear();
        return true;
    };
    for (const char ch : message) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80 || (c >= 'a' && c <= 'z')) {
            word += ch;
        } else if (c >= 'A' && c <= 'Z') {
            word += static_cast<char>(c - 'A' + 'a');
        } else if (!take()) {
            return false;
        }
    }
    return take() && sawPortuguese;
}

}  // namespace soak
