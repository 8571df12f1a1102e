/*
 * Turns settings text into a flat list of entries, each holding the section it falls under and its
 * line number. readIniFile loads the whole file and hands it to parseIni, which goes line by line
 * and stops with an Error at the first malformed one. Repeated sections and keys are all kept in
 * file order, so choosing between them is up to the caller.
 */
#include "platform/data/ini_file.h"

#include "platform/data/errors.h"
#include "platform/data/utf8.h"

#include <fstream>
#include <sstream>

namespace platform {
namespace {

std::string_view trim(std::string_view s) {
    // '\r' counts as blank so that files with CRLF line ends parse the same.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

std::string unquoted(std::string_view value) {
    // The length check keeps a lone '"' as it is, since it cannot be both the opening and the
    // closing quote.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return std::string(value);
}

}  // namespace

std::string IniFile::where(int line) const { return escapeInvalidUtf8(path) + ":" + std::to_string(line); }

IniFile parseIni(std::string_view text, const std::string& path) {
    IniFile ini;
    ini.path = path;
    std::string section;
    int number = 0;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // the byte-order mark some editors write
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view raw = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++number;
        const std::string_view l = trim(raw);
        if (l.empty() || l.front() == ';' || l.front() == '#') continue;
        if (l.front() == '[') {
            // For a lone "[" the first test already fails, so the size() - 2 below never wraps
            // around.
            if (l.back() != ']' || trim(l.substr(1, l.size() - 2)).empty())
                throw Error(ini.where(number) + ": seção mal formada: " + escapeInvalidUtf8(l));
            section = std::string(trim(l.substr(1, l.size() - 2)));
            ini.sections.emplace_back(section, number);
            continue;
        }
        // The first '=' splits the line, so a value may itself contain '='.
        const auto eq = l.find('=');
        if (eq == std::string_view::npos || trim(l.substr(0, eq)).empty())
            throw Error(ini.where(number) + ": esperado chave = valor, encontrado: " + escapeInvalidUtf8(l));
        ini.entries.push_back({section, std::string(trim(l.substr(0, eq))), unquoted(trim(l.substr(eq + 1))), number});
    }
    return ini;
}

IniFile readIniFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("não foi possível ler o arquivo de configuração " + escapeInvalidUtf8(path));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw Error("não foi possível ler o arquivo de configuração " + escapeInvalidUtf8(path));
    return parseIni(text.str(), path);
}

}  // namespace platform
