/*
 * Turns command-line arguments and an INI file into one ServerSettings. Both sources end in
 * apply(), which converts a single key and its text into a field, so an option and its INI key
 * share ranges and error messages, and a later value for the same field replaces the earlier one.
 * Bad input surfaces as SettingsError with a text for the user. parseSettings() checks each value
 * by itself; rules that span several fields are in validateSettings(), which has to be called
 * separately once both sources have been applied.
 */
#include "server/settings.h"

#include "proto/code_form.h"
#include "server/storage/database.h"
#include "proto/message_limit.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace server {
namespace {

// Accepts a decimal number within min..max, both included, with blanks around it.
int parseInt(const std::string& key, std::string_view text, int min, int max) {
    int v = 0;
    const auto t = rdm::trimBlanks(text);
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    // from_chars stops at the first character it can't use, so the end pointer must be compared
    // too: "80a" yields 80 with one character left over and is refused. A number too large for int
    // comes back as an error code, and empty text does as well.
    if (r.ec != std::errc() || r.ptr != t.data() + t.size() || v < min || v > max)
        throw SettingsError("valor inválido para " + key + ": deve ser um número de " + std::to_string(min) +
                            " a " + std::to_string(max));
    return v;
}

// "01:/path/file": the company's code (brought to its code form) and a file.
std::pair<std::string, std::string> companyAndFile(const std::string& key, const std::string& value) {
    const std::string_view v = value;
    // The first colon separates the two parts, so the file name may itself hold colons: "01:/a:b"
    // gives company 01 and file "/a:b".
    const auto colon = v.find(':');
    if (colon == std::string_view::npos)
        throw SettingsError("valor inválido para " + key + ": use EMPRESA:ARQUIVO, por exemplo 01:/etc/invoice/empresa01.p12");
    const std::string_view typed = rdm::trimBlanks(v.substr(0, colon));
    // isalnum needs a value in the range of unsigned char, hence the lambda's parameter type;
    // bytes of accented UTF-8 letters would be negative as plain char. An empty code passes this
    // test, and the check for an empty code or file below refuses it.
    const bool plain = std::all_of(typed.begin(), typed.end(), [](unsigned char c) { return std::isalnum(c); });
    const auto code = plain ? rdm::codeForm(typed, nfe::kCompanyCodeWidth) : std::nullopt;
    const std::string file(rdm::trimBlanks(v.substr(colon + 1)));
    if (!code || code->empty() || file.empty())
        throw SettingsError("valor inválido para " + key + ": use EMPRESA:ARQUIVO, por exemplo 01:/etc/invoice/empresa01.p12");
    return {*code, file};
}

// One setting by its INI key; false for an unknown key.
bool apply(ServerSettings& s, std::string_view key, const std::string& value) {
    // An unknown key returns false rather than throwing, because only the caller knows how to name
    // its source: the INI reader adds path and line number, the command line the option as typed.
    // A known key with a bad value throws from here.
    if (key == "address") s.address = value;
    else if (key == "port") s.port = parseInt("port", value, 0, 65535);
    else if (key == "database" || key == "db") s.database = value;
    else if (key == "tls_cert") s.tlsCert = value;
    else if (key == "tls_key") s.tlsKey = value;
    else if (key == "max_message_mb") s.maxMessageMb = parseInt("max_message_mb", value, 1, cot06000::kLargestMaxMessageMb);
    else if (key == "connections") s.connections = parseInt("connections", value, 1, 1024);
    else if (key == "health_interval_ms") s.healthIntervalMs = parseInt("health_interval_ms", value, 10, 3600 * 1000);
    else if (key == "stop_grace_s") s.stopGraceS = parseInt("stop_grace_s", value, 0, 3600);
    else if (key == "tls_ca") s.tlsCa = value;
    else if (key == "check") s.checkAddress = value;
    else if (key == "nfe_certificate") {
        auto [company, file] = companyAndFile("nfe_certificate", value);
        // operator[] creates the company's entry on first mention, so the certificate and its
        // password file may be given in either order, and several companies can be configured by
        // repeating the key.
        s.nfeCertificates[company].file = file;
    } else if (key == "nfe_certificate_password_file") {
        auto [company, file] = companyAndFile("nfe_certificate_password_file", value);
        s.nfeCertificates[company].passwordFile = file;
    } else if (key == "nfe_ambiente") {
        // Exact, case-sensitive match: a misspelt environment stops with an error instead of
        // silently leaving the setting at its previous value.
        if (value != "homologacao" && value != "producao")
            throw SettingsError("valor inválido para nfe_ambiente: use homologacao ou producao");
        s.nfeProduction = value == "producao";
    } else if (key == "log_level") {
        if (!parseLogLevel(value, s.logLevel))
            throw SettingsError("nível de log inválido: use error, warning, info ou debug");
    } else return false;
    return true;
}

// "password=..." in a keyword/value string, or "user:secret@" in a URI.
bool carriesPassword(const std::string& location) {
    if (!isPostgresLocation(location)) return false;
    if (location.find("password=") != std::string::npos) return true;
    const auto scheme = location.find("://");
    if (scheme == std::string::npos) return false;
    const auto at = location.find('@', scheme);
    return at != std::string::npos && location.find(':', scheme + 3) < at;
}

}  // namespace

void readIniFile(const std::string& path, ServerSettings& s) {
    std::ifstream in(path);
    if (!in) throw SettingsError("não foi possível ler o arquivo de configuração " + path);
    std::string line, section;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::string_view l = rdm::trimBlanks(line);
        // getline leaves the '\r' of a CRLF file on the line; without this step a section header
        // would not end in ']' and values would carry the '\r'. The second trim removes blanks
        // that stood before it.
        if (!l.empty() && l.back() == '\r') l = rdm::trimBlanks(l.substr(0, l.size() - 1));
        // Comments take whole lines only; a ';' or '#' after a value is part of that value.
        if (l.empty() || l[0] == ';' || l[0] == '#') continue;
        if (l.front() == '[') {
            // A lone "[" fails here as well, so the line has at least two characters when the
            // brackets are cut off below.
            if (l.back() != ']') throw SettingsError(path + ":" + std::to_string(number) + ": seção mal formada");
            section = std::string(rdm::trimBlanks(l.substr(1, l.size() - 2)));
            continue;
        }
        // Splits at the first '=', which keeps connection strings whole: "database = host=a
        // dbname=b" gives the value "host=a dbname=b".
        const auto eq = l.find('=');
        if (eq == std::string_view::npos)
            throw SettingsError(path + ":" + std::to_string(number) + ": esperado chave = valor");
        // Keys of other sections are skipped before they are looked up, so unknown names there are
        // no error, though each line must still have the form key = value.
        if (!section.empty() && section != "server") continue;
        const std::string key(rdm::trimBlanks(l.substr(0, eq)));
        if (!apply(s, key, std::string(rdm::trimBlanks(l.substr(eq + 1)))))
            throw SettingsError(path + ":" + std::to_string(number) + ": chave desconhecida " + key);
    }
}

ServerSettings parseSettings(const std::vector<std::string>& args) {
    ServerSettings s;
    // The INI file comes first so that the command line overrides it.
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--config") readIniFile(args[i + 1], s);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            s.help = true;
            continue;
        }
        if (a == "--demo") {
            s.demo = true;
            continue;
        }
        if (!a.starts_with("--")) throw SettingsError("argumento inesperado: " + a);
        std::string key = a.substr(2), value;
        const auto eq = key.find('=');
        // "--port=8080" becomes key "port" and value "8080". The value is copied out before the
        // key is cut short, and later '=' characters stay in it.
        if (eq != std::string::npos) {
            value = key.substr(eq + 1);
            key.resize(eq);
        } else {
            if (i + 1 >= args.size()) throw SettingsError("falta o valor de --" + key);
            // Advancing i consumes the value, so the loop does not read it as an option. It is
            // taken as is, even when it begins with "--".
            value = args[++i];
        }
        if (key == "config") continue;
        const std::string option = "--" + key;  // never the value: it may hold a password
        // Maps the option's spelling to the INI key, for example "tls-cert" to "tls_cert".
        for (char& c : key)
            if (c == '-') c = '_';
        if (!apply(s, key, value)) throw SettingsError("opção desconhecida: " + option + " (veja --help)");
    }
    return s;
}

bool isLoopbackAddress(const std::string& a) {
    if (a == "localhost" || a == "::1" || a == "[::1]") return true;
    // Only a literal 127.x.y.z address: a host name such as "127.example.com" resolves
    // wherever its owner likes.
    in_addr v4{};
    return inet_pton(AF_INET, a.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

void validateSettings(const ServerSettings& s) {
    // Must precede the loopback check: once certificate and key are known to be both set or both
    // empty, testing the certificate alone is enough there.
    if (s.tlsCert.empty() != s.tlsKey.empty())
        throw SettingsError("TLS exige o certificado (tls_cert) e a chave (tls_key) juntos");
    if (!isLoopbackAddress(s.address) && s.tlsCert.empty())
        throw SettingsError("recusado escutar em " + s.address +
                            " sem TLS: configure tls_cert e tls_key ou use 127.0.0.1");
}

std::string defaultDatabasePath() {
    namespace fs = std::filesystem;
    fs::path base;
    // A variable set to an empty string counts as unset, which avoids building a path relative to
    // the working directory from it.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home) base = fs::path(home) / ".local" / "share";
    else base = fs::current_path();
    const fs::path dir = base / "invoice-server";
    std::error_code ec;
    // The error_code overload keeps a failed creation from throwing; the path is returned either
    // way.
    fs::create_directories(dir, ec);
    return (dir / "invoice.db").string();
}

std::string passwordExposureWarning(const std::vector<std::string>& args, const ServerSettings& s) {
    if (!carriesPassword(s.database)) return {};
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] != "--config") continue;
        std::error_code ec;
        const auto perms = std::filesystem::status(args[i + 1], ec).permissions();
        using std::filesystem::perms;
        // When status() fails it reports perms::unknown, which has all bits set, so ec is tested
        // first. Mode 0640 or 0644 triggers the warning, 0600 does not.
        if (!ec && (perms & (perms::group_read | perms::others_read)) != perms::none)
            return "o arquivo de configuração " + args[i + 1] +
                   " pode ser lido por outros usuários e a conexão ao armazenamento parece conter uma senha; "
                   "use o arquivo de senhas do PostgreSQL (~/.pgpass) ou restrinja o arquivo (chmod 600)";
    }
    return {};
}

// The port and message size defaults are taken from their constants; the others are written out in
// the text and must be edited together with ServerSettings.
std::string usageText() {
    return "Uso: invoice_server [opções]\n"
           "Servidor de aplicação COT06000.rdmInvoice (gRPC).\n\n"
           "  --address ENDEREÇO   endereço de escuta (padrão 127.0.0.1; outro exige TLS)\n"
           "  --port PORTA         porta (padrão " + std::to_string(kDefaultPort) + "; 0 escolhe uma livre)\n"
           "  --db ARMAZENAMENTO   arquivo SQLite, ou postgresql://... / \"host=... dbname=...\"\n"
           "                       (padrão: " "~/.local/share/invoice-server/invoice.db)\n"
           "  --config ARQUIVO     arquivo INI, seção [server], com as mesmas chaves\n"
           "  --tls-cert ARQUIVO   certificado TLS (PEM)\n"
           "  --tls-key ARQUIVO    chave privada TLS (PEM)\n"
           "  --log-level NÍVEL    error, warning, info (padrão) ou debug\n"
           "  --max-message-mb N   maior mensagem aceita ou enviada (padrão " +
           std::to_string(cot06000::kDefaultMaxMessageMb) + ")\n"
           "  --connections N      conexões ao armazenamento (padrão 16)\n"
           "  --health-interval-ms N  intervalo da verificação do armazenamento (padrão 2000)\n"
           "  --stop-grace-s N     ao receber SIGTERM, espera as chamadas em andamento por até N s\n"
           "                       (padrão 30)\n"
           "  --check ENDEREÇO     pergunta ao servidor em HOST:PORTA se está em serviço e sai\n"
           "                       (0 em serviço; 1 fora de serviço ou inacessível; 2 opções)\n"
           "  --tls-ca ARQUIVO     autoridade certificadora (PEM) que --check aceita\n"
           "  --nfe-certificate EMPRESA:ARQUIVO\n"
           "                       certificado A1 (PKCS#12) que assina as NF-e da empresa\n"
           "  --nfe-certificate-password-file EMPRESA:ARQUIVO\n"
           "                       arquivo cuja primeira linha é a senha desse certificado\n"
           "  --nfe-ambiente AMB   homologacao (padrão) ou producao: o ambiente das NF-e emitidas\n"
           "  --demo               carrega os dados de demonstração num armazenamento vazio; as\n"
           "                       empresas de demonstração sem certificado configurado assinam\n"
           "                       com certificados de teste autoassinados (sem validade fiscal)\n"
           "                       feitos em certificados-teste ao lado do armazenamento\n"
           "  --help               esta ajuda\n\n"
           "Ao iniciar imprime \"listening on ENDEREÇO:PORTA\" na saída padrão.\n";
}

}  // namespace server
