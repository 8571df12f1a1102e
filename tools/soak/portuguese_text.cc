/*
 * Judges a message's language by two word lists, without any grammar. Both tests share one walker,
 * which hands each lower-cased word to a callback and stops once the callback returns false. The
 * looser test uses that stop to end at the first common Portuguese word, the stricter one to end
 * at the first English word. The stricter test runs its own walk only after the looser one has
 * passed.
 */
#include "tools/soak/portuguese_text.h"

#include "platform/data/utf8.h"

#include <set>
#include <string>

namespace soak {

namespace {

// Walks the words of a message (outside double quotes when `skipQuoted`), lower-cased ASCII
// letters and any non-ASCII bytes; false as soon as `word` returns false.
template <class OnWord>
bool eachWord(std::string_view message, bool skipQuoted, OnWord word) {
    std::string current;
    bool quoted = false;
    // An empty word counts as "go on", so runs of spaces or punctuation never reach the callback.
    auto flush = [&] {
        const bool go = current.empty() || word(current);
        current.clear();
        return go;
    };
    for (const char ch : message) {
        // Where char is signed, the bytes of an accented letter are negative and would miss the
        // 0x80 test without this cast.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"') {
            if (!flush()) return false;
            quoted = skipQuoted && !quoted;
        } else if (quoted) {
            continue;
        } else if (c >= 0x80 || (c >= 'a' && c <= 'z')) {
            // Non-ASCII bytes are kept as they are: "Não" becomes "não" and matches the list, but
            // "NÃO" becomes "nÃo" and does not.
            current += ch;
        } else if (c >= 'A' && c <= 'Z') {
            current += static_cast<char>(c - 'A' + 'a');
        } else if (!flush()) {
            return false;
        }
    }
    // The last word has no separator after it, so it is handed over here.
    return flush();
}

const std::set<std::string>& portugueseWords() {
    static const std::set<std::string> words{"o",          "a",         "os",          "as",      "e",       "um",
                                             "uma",        "que",       "se",          "ao",      "à",       "não",
                                             "de",         "da",        "do",          "das",     "dos",     "em",
                                             "no",         "na",        "foi",         "já",      "nada",    "é",
                                             "está",       "são",       "tem",         "ou",      "por",     "para",
                                             "com",        "sem",       "mais",        "gravado", "gravada", "servidor",
                                             "recarregue", "verifique", "indisponível"};
    return words;
}

}  // namespace

bool hasPortugueseWords(std::string_view message) {
    if (!platform::isValidUtf8(message)) return false;
    bool seen = false;
    eachWord(message, false, [&](const std::string& w) {
        seen = portugueseWords().count(w) > 0;
        return !seen;
    });
    return seen;
}

bool readsAsPortuguese(std::string_view message) {
    static const std::set<std::string> english{"the",      "failed",   "error",       "connection",  "socket",
                                               "deadline", "exceeded", "unavailable", "timeout",     "refused",
                                               "internal", "server",   "exception",   "terminating", "unknown",
                                               "could",    "not",      "reset"};
    // One English word outside quotes is enough to fail; inside quotes it does not count.
    return hasPortugueseWords(message) &&
           eachWord(message, true, [&](const std::string& w) { return english.count(w) == 0; });
}

}  // namespace soak
