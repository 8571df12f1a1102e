/*
 * Builds a ServerSettings from defaults, INI files and command-line arguments, and checks that the
 * settings fit together. parseSettings() reads the files given with --config first and then walks
 * the arguments; both routes hand a key and its text to apply(), which finds the key in kKeys and
 * runs its setter. A setter can judge just its own value and throws SettingsError for a bad one.
 * Rules that span several settings are in validateSettings(), which parseSettings() does not call:
 * the caller runs it once the settings are complete. The other functions derive values from the
 * result, such as the memory budget, or produce text for the operator.
 */
#include "server/settings.h"

#include "platform/data/text_format.h"
#include "proto/code_form.h"
#include "server/local_socket.h"
#include "server/storage/database.h"
#include "proto/message_limit.h"
#include "platform/data/errors.h"
#include "platform/data/ini_file.h"
#include "platform/data/utf8.h"

#include <ctime>
#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <filesystem>

namespace server {
namespace {

// Accepts a whole decimal number within min and max, both inclusive, and throws SettingsError
// naming the key otherwise. The message gives the range but not the rejected text.
int parseInt(const std::string& key, std::string_view text, int min, int max) {
    int v = 0;
    const auto t = platform::trimmed(text);
    // from_chars stops at the first character that is not part of the number, so the end pointer
    // is compared as well: "80x" parses as 80 but leaves "x" behind and is refused. Empty text and
    // a number too large for int set r.ec. "-1" parses and is then caught by the range, as for
    // port, where min is 0.
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size() || v < min || v > max)
        throw SettingsError("valor inválido para " + key + ": deve ser um número de " + std::to_string(min) + " a " +
                            std::to_string(max));
    return v;
}

// "01:/path/file": the company's code (brought to its code form) and a file.
std::pair<std::string, std::string> companyAndFile(const std::string& key, const std::string& value) {
    // The slices below are views into value, which outlives them; the code and the file are
    // returned as strings of their own.
    const std::string_view v = value;
    // The split is at the first colon, so a file name may contain further colons: "01:/a:b.p12"
    // gives the code "01" and the file "/a:b.p12".
    const auto colon = v.find(':');
    if (colon == std::string_view::npos)
        throw SettingsError("valor inválido para " + key +
                            ": use EMPRESA:ARQUIVO, por exemplo 01:/etc/invoice/empresa01.p12");
    const std::string_view typed = platform::trimmed(v.substr(0, colon));
    // The lambda takes unsigned char because std::isalnum is undefined for negative values, which
    // a plain char holding a byte of an accented letter can have. all_of is true for an empty
    // range, so a missing code gets past this test and is left to the checks below.
    const bool plain = std::all_of(typed.begin(), typed.end(), [](unsigned char c) { return std::isalnum(c); });
    // The code form, not the text as typed, becomes the key in nfeCertificates. The certificate
    // and password settings both pass through here, so spellings with the same code form meet in
    // one entry.
    const auto code = plain ? rdm::codeForm(typed, nfe::kCompanyCodeWidth) : std::nullopt;
    const std::string file(platform::trimmed(v.substr(colon + 1)));
    // The order matters: code is tested for a value before it is dereferenced.
    if (!code || code->empty() || file.empty())
        throw SettingsError("valor inválido para " + key +
                            ": use EMPRESA:ARQUIVO, por exemplo 01:/etc/invoice/empresa01.p12");
    return {*code, file};
}

// "SP:homologacao:NFeAutorizacao=https://..." naming a service the endpoint list knows.
std::pair<std::string, std::string> endpointOverride(const std::string& value) {
    // The split is at the first '=', so a URL may carry more of them in its query. With no '='
    // both name and url end up empty, and the check below refuses the setting.
    const auto eq = value.find('=');
    const std::string name = value.substr(0, eq == std::string::npos ? 0 : eq);
    const std::string url = eq == std::string::npos ? "" : value.substr(eq + 1);
    bool known = false;
    // The name must equal one built-in line's three parts joined by colons, exactly and with the
    // same case. A misspelled service is thus refused at startup instead of being stored as an
    // override that matches nothing.
    for (const nfe::EndpointLine& l : nfe::Authorizers::builtIn().lines())
        known = known || name == l.authorizer + ":" + l.environment + ":" + l.service;
    if (!known || !url.starts_with("https://"))
        throw SettingsError(
            "valor inválido para nfe_url: use AUTORIZADOR:AMBIENTE:SERVICO=https://..., por exemplo "
            "SP:homologacao:NFeAutorizacao=https://homologacao.nfe.fazenda.sp.gov.br/ws/"
            "nfeautorizacao4.asmx");
    return {name, url};
}

using Setter = void (*)(ServerSettings&, const std::string& value);

// Couples a key with the code that stores its value. The setters are lambdas without captures,
// which convert to plain function pointers, so whatever they need must come through the two
// arguments.
struct Key {
    std::string_view name;  // the INI key; on the command line "--" and '-' for '_'
    Setter set;
};

// Every setting the server knows, in the INI file and on the command line. A key that is
// not here is refused by name.
const Key kKeys[] = {
    {"address", [](ServerSettings& s, const std::string& v) { s.address = v; }},
    {"port", [](ServerSettings& s, const std::string& v) { s.port = parseInt("port", v, 0, 65535); }},
    {"socket", [](ServerSettings& s, const std::string& v) { s.socketPath = v; }},
    {"database", [](ServerSettings& s, const std::string& v) { s.database = v; }},
    {"db", [](ServerSettings& s, const std::string& v) { s.database = v; }},
    {"tls_cert", [](ServerSettings& s, const std::string& v) { s.tlsCert = v; }},
    {"tls_key", [](ServerSettings& s, const std::string& v) { s.tlsKey = v; }},
    {"max_message_mb",
     [](ServerSettings& s, const std::string& v) {
         // The upper limit is the protocol's own constant, so this key cannot ask for more than
         // the message code allows.
         s.maxMessageMb = parseInt("max_message_mb", v, 1, cot06000::kLargestMaxMessageMb);
     }},
    {"memory_budget_mb",
     [](ServerSettings& s, const std::string& v) { s.memoryBudgetMb = parseInt("memory_budget_mb", v, 16, 1 << 20); }},
    {"connections", [](ServerSettings& s, const std::string& v) { s.connections = parseInt("connections", v, 1, 1024); }},
    {"health_interval_ms",
     [](ServerSettings& s, const std::string& v) {
         // From 10 milliseconds to one hour.
         s.healthIntervalMs = parseInt("health_interval_ms", v, 10, 3600 * 1000);
     }},
    {"stop_grace_s", [](ServerSettings& s, const std::string& v) { s.stopGraceS = parseInt("stop_grace_s", v, 0, 3600); }},
    {"tls_ca", [](ServerSettings& s, const std::string& v) { s.tlsCa = v; }},
    {"tls_client_ca", [](ServerSettings& s, const std::string& v) { s.tlsClientCa = v; }},
    {"tls_crl", [](ServerSettings& s, const std::string& v) { s.tlsCrl = v; }},
    {"session_hours",
     [](ServerSettings& s, const std::string& v) { s.sessionHours = parseInt("session_hours", v, 1, 24 * 31); }},
    {"session_idle_min",
     [](ServerSettings& s, const std::string& v) { s.sessionIdleMin = parseInt("session_idle_min", v, 1, 24 * 60); }},
    {"password_max_days",
     [](ServerSettings& s, const std::string& v) { s.passwordMaxDays = parseInt("password_max_days", v, 0, 3650); }},
    {"check", [](ServerSettings& s, const std::string& v) { s.checkAddress = v; }},
    {"nfe_certificate",
     [](ServerSettings& s, const std::string& v) {
         // Only the certificate half of the company's entry is written here and the password half
         // by the next key, so the two settings may come in either order. A later value for the
         // same company replaces the earlier one.
         auto [company, file] = companyAndFile("nfe_certificate", v);
         s.nfeCertificates[company].file = file;
     }},
    {"nfe_certificate_password_file",
     [](ServerSettings& s, const std::string& v) {
         auto [company, file] = companyAndFile("nfe_certificate_password_file", v);
         s.nfeCertificates[company].passwordFile = file;
     }},
    {"nfe_ambiente",
     [](ServerSettings& s, const std::string& v) {
         // The two words are matched exactly, case included. Refusing anything else keeps a typo
         // such as "Producao" from quietly meaning homologation, since the assignment below turns
         // every word but one into false.
         if (v != "homologacao" && v != "producao")
             throw SettingsError("valor inválido para nfe_ambiente: use homologacao ou producao");
         s.nfeProduction = v == "producao";
     }},
    {"nfe_envio",
     [](ServerSettings& s, const std::string& v) {
         if (v != "automatico" && v != "manual")
             throw SettingsError("valor inválido para nfe_envio: use automatico ou manual");
         s.nfeAutomatic = v == "automatico";
     }},
    {"nfe_ca_bundle", [](ServerSettings& s, const std::string& v) { s.nfeCaBundle = v; }},
    {"nfe_schemas", [](ServerSettings& s, const std::string& v) { s.nfeSchemas = v; }},
    {"nfe_url",
     [](ServerSettings& s, const std::string& v) {
         const auto [name, url] = endpointOverride(v);
         // Stored by name, so repeated nfe_url settings add up when they name different services,
         // and the last one wins for the same service.
         s.nfeUrls[name] = url;
     }},
    {"nfe_status_interval_s",
     [](ServerSettings& s, const std::string& v) {
         s.nfeStatusIntervalS = parseInt("nfe_status_interval_s", v, 0, 86400);
     }},
    {"nfe_retry_interval_ms",
     [](ServerSettings& s, const std::string& v) {
         // The upper limit is one day, 86,400,000 ms, which still fits in a 32-bit int.
         s.nfeRetryIntervalMs = parseInt("nfe_retry_interval_ms", v, 10, 24 * 3600 * 1000);
     }},
    {"nfe_call_timeout_ms",
     [](ServerSettings& s, const std::string& v) {
         s.nfeCallTimeoutMs = parseInt("nfe_call_timeout_ms", v, 100, 600 * 1000);
     }},
    {"nfe_lease_s",
     [](ServerSettings& s, const std::string& v) { s.nfeLeaseS = parseInt("nfe_lease_s", v, 1, 86400); }},
    {"nfe_contingencia",
     [](ServerSettings& s, const std::string& v) {
         // Switches contingency on or off without looking at its reason and start, which are
         // separate keys and may not have been read yet. nfe::contingencyProblem() judges the
         // three together in validateSettings().
         if (v != "SVC" && v != "nao") throw SettingsError("valor inválido para nfe_contingencia: use nao ou SVC");
         s.nfeContingency.on = v == "SVC";
     }},
    {"nfe_contingencia_justificativa", [](ServerSettings& s, const std::string& v) { s.nfeContingency.reason = v; }},
    {"nfe_contingencia_inicio", [](ServerSettings& s, const std::string& v) { s.nfeContingency.start = v; }},
    {"log_level",
     [](ServerSettings& s, const std::string& v) {
         // parseLogLevel() reports through its result whether the word is known and writes the
         // level straight into the settings.
         if (!parseLogLevel(v, s.logLevel)) throw SettingsError("nível de log inválido: use error, warning, info ou debug");
     }},
};

// The only section of the INI file; keys before any section belong to it too.
constexpr std::string_view kSection = "server";

// One setting by its key; false for an unknown key.
bool apply(ServerSettings& s, std::string_view key, const std::string& value) {
    // Keys are compared exactly, in the underscore form. False means just that the key is unknown;
    // a known key with a bad value leaves through the setter's SettingsError, so callers can word
    // the two cases differently.
    for (const Key& k : kKeys) {
        if (k.name != key) continue;
        k.set(s, value);
        return true;
    }
    return false;
}

// "password=..." in a keyword/value string, or "user:secret@" in a URI.
bool carriesPassword(const std::string& location) {
    // A guess from the text, without parsing the connection string, which is enough for a warning.
    // Locations that are not PostgreSQL's, such as a SQLite path, are ruled out first so that
    // their characters are not misread.
    if (!isPostgresLocation(location)) return false;
    if (location.find("password=") != std::string::npos) return true;
    const auto scheme = location.find("://");
    if (scheme == std::string::npos) return false;
    const auto at = location.find('@', scheme);
    return at != std::string::npos && location.find(':', scheme + 3) < at;
}

}  // namespace

// Applies one INI file on top of what s already holds. If an entry is refused, the entries before
// it have already been stored, so s should not be used after an exception.
void readIniFile(const std::string& path, ServerSettings& s) {
    platform::IniFile ini;
    try {
        ini = platform::readIniFile(path);
    } catch (const platform::Error& e) {
        // Turned into SettingsError so that callers handle unreadable files and bad values as one
        // type.
        throw SettingsError(e.what());
    }
    // The sections are checked before any entry is applied, so a file with a foreign section
    // changes nothing in s.
    for (const auto& [section, line] : ini.sections)
        if (section != kSection)
            throw SettingsError(ini.where(line) + ": seção desconhecida [" + platform::escapeInvalidUtf8(section) +
                                "] (a única seção é [server])");
    // Entries apply in file order, so the last of two equal keys wins, except for the keys stored
    // per company or per service, which accumulate.
    for (const platform::IniEntry& e : ini.entries) {
        try {
            if (!apply(s, e.key, e.value))
                throw SettingsError("chave desconhecida " + platform::escapeInvalidUtf8(e.key) + " (veja --help)");
        } catch (const SettingsError& error) {
            // Catches both the unknown key thrown just above and the errors of the setters, which
            // know the key but not where it was written, and puts the file and line in front.
            throw SettingsError(ini.where(e.line) + ": " + error.what());
        }
    }
}

// Goes over the arguments twice: once for the configuration files, then for the options
// themselves. Where the same key is given more than once, the later value wins, and an option
// beats the file wherever --config stands among the arguments.
ServerSettings parseSettings(const std::vector<std::string>& args) {
    ServerSettings s;
    // The INI file comes first so that the command line overrides it.
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--config") readIniFile(args[i + 1], s);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Help does not end the parsing, so a bad option after it still throws. This flag and the
        // two below take no value and have no entry in kKeys; an INI file that names them is
        // refused for an unknown key.
        if (a == "--help" || a == "-h") {
            s.help = true;
            continue;
        }
        if (a == "--demo") {
            s.demo = true;
            continue;
        }
        if (a == "--create-store") {  // a first start's choice, never a lasting setting
            s.createStore = true;
            continue;
        }
        if (!a.starts_with("--")) throw SettingsError("argumento inesperado: " + platform::escapeInvalidUtf8(a));
        std::string key = a.substr(2), value;
        // Both "--port=8080" and "--port 8080" are accepted. Splitting at the first '=' leaves
        // later ones in the value, which --nfe-url needs: its own value contains an '='.
        const auto eq = key.find('=');
        if (eq != std::string::npos) {
            // The value has to be copied out before key is cut at the '='.
            value = key.substr(eq + 1);
            key.resize(eq);
        } else {
            if (i + 1 >= args.size()) throw SettingsError("falta o valor de --" + platform::escapeInvalidUtf8(key));
            // Takes the next argument whatever it looks like and steps over it, so the loop does
            // not read it as an option. "--port --demo" therefore fails on the port's value and
            // does not turn on the demo.
            value = args[++i];
        }
        // config has no entry in kKeys, so apply() would report it as an unknown option.
        if (key == "config") continue;
        // Kept before the hyphens are replaced, so an error shows the option as it was typed.
        const std::string option = "--" + key;  // never the value: it may hold a password
        // Brings the option to the INI spelling, so one table serves both: "nfe-lease-s" becomes
        // "nfe_lease_s".
        for (char& c : key)
            if (c == '-') c = '_';
        if (!apply(s, key, value))
            throw SettingsError("opção desconhecida: " + platform::escapeInvalidUtf8(option) + " (veja --help)");
    }
    return s;
}

// Decides in validateSettings() whether an address may be used without TLS, so it errs towards
// false: another spelling of the IPv6 loopback, such as "0:0:0:0:0:0:0:1", is not recognized and
// is treated as an outside address.
bool isLoopbackAddress(const std::string& a) {
    if (a == "localhost" || a == "::1" || a == "[::1]") return true;
    // Only a literal 127.x.y.z address: a host name such as "127.example.com" resolves
    // wherever its owner likes.
    in_addr v4{};
    return inet_pton(AF_INET, a.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

// Half the budget is for requests being received, each counted at twice the largest message
// before its size is known.
int memoryBudgetMb(const ServerSettings& s) {
    // Zero means not set, since the key itself accepts nothing below 16. With 512 MB messages the
    // result is the default 2048; with 600 MB messages it grows to 2400.
    return s.memoryBudgetMb > 0 ? s.memoryBudgetMb : std::max(kDefaultMemoryBudgetMb, 4 * s.maxMessageMb);
}

// Checks the rules between settings, which cannot be judged while they are still arriving in any
// order. It changes nothing and throws at the first rule broken.
void validateSettings(const ServerSettings& s) {
    // Applies to a budget set explicitly; memoryBudgetMb() already keeps a derived one at or above
    // the minimum. With 512 MB messages a budget of 1024 is refused, as 2048 is needed. 4LL makes
    // the product 64-bit.
    if (s.memoryBudgetMb > 0 && s.memoryBudgetMb < 4LL * s.maxMessageMb)
        throw SettingsError("memory_budget_mb (" + std::to_string(s.memoryBudgetMb) +
                            ") deve ser ao menos 4 vezes max_message_mb (" + std::to_string(s.maxMessageMb) +
                            "): use memory_budget_mb = " + std::to_string(4LL * s.maxMessageMb) +
                            " ou mais, ou uma max_message_mb menor");
    if (!s.socketPath.empty()) {
        requireLocalSocketPath(s.socketPath);
        if (!s.tlsCert.empty())
            throw SettingsError(
                "o soquete local (socket) só é alcançado por este usuário e não usa TLS: "
                "retire tls_cert e tls_key ou escute em endereço e porta");
        return;
    }
    // True when exactly one of the two is given. From here on the certificate alone stands for the
    // pair, which is why the checks below do not look at the key.
    if (s.tlsCert.empty() != s.tlsKey.empty())
        throw SettingsError("TLS exige o certificado (tls_cert) e a chave (tls_key) juntos");
    if (!s.tlsClientCa.empty() && s.tlsCert.empty())
        throw SettingsError("certificados das estações (tls_client_ca) exigem TLS: configure tls_cert e tls_key");
    // The third link of a chain: a revocation list needs the workstations' authority, which the
    // check above ties to a server certificate.
    if (!s.tlsCrl.empty() && s.tlsClientCa.empty())
        throw SettingsError("a lista de revogação (tls_crl) é da autoridade das estações: configure tls_client_ca");
    if (!isLoopbackAddress(s.address) && !s.tlsCert.empty() && s.tlsClientCa.empty())
        throw SettingsError("recusado escutar em " + s.address +
                            " sem exigir o certificado das estações: configure tls_client_ca (a autoridade "
                            "certificadora do escritório) ou use 127.0.0.1");
    if (!isLoopbackAddress(s.address) && s.tlsCert.empty())
        throw SettingsError("recusado escutar em " + s.address +
                            " sem TLS: configure tls_cert e tls_key ou use 127.0.0.1");
    // An empty text means there is no objection. The current time is passed in because the
    // contingency includes a start time.
    if (const std::string problem = nfe::contingencyProblem(s.nfeContingency, std::time(nullptr)); !problem.empty())
        throw SettingsError("contingência SVC recusada: " + problem);
}

// Has a side effect: it creates the folder as well as naming the file, but not the database file
// itself.
std::string defaultDatabasePath() {
    namespace fs = std::filesystem;
    fs::path base;
    // A variable that is set but empty counts as unset; otherwise the path would become relative
    // to the current folder. That folder is the last resort, when neither variable is usable.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home) base = fs::path(home) / ".local" / "share";
    else base = fs::current_path();
    const fs::path dir = base / "invoice-server";
    std::error_code ec;
    // create_directories() returns true only when it made the folder, so the permissions of an
    // existing one stay as its owner set them. Errors go to ec instead of being thrown, and the
    // path is returned either way.
    if (fs::create_directories(dir, ec)) fs::permissions(dir, fs::perms::owner_all, ec);  // the owner's only
    return (dir / "invoice.db").string();
}

// Looks at the files given with --config and returns a warning for the first one that group or
// others may read. The text names the file but never shows the connection string.
std::string passwordExposureWarning(const std::vector<std::string>& args, const ServerSettings& s) {
    if (!carriesPassword(s.database)) return {};
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] != "--config") continue;
        std::error_code ec;
        const auto perms = std::filesystem::status(args[i + 1], ec).permissions();
        using std::filesystem::perms;
        // ec has to be tested first: a failed status() gives perms::unknown, whose value has the
        // read bits set and would look like an open file. Mode 0644 leaves 0044 after the mask and
        // warns; 0600 leaves nothing.
        if (!ec && (perms & (perms::group_read | perms::others_read)) != perms::none)
            return "o arquivo de configuração " + args[i + 1] +
                   " pode ser lido por outros usuários e a conexão ao armazenamento parece conter uma senha; "
                   "use o arquivo de senhas do PostgreSQL (~/.pgpass) ou restrinja o arquivo (chmod 600)";
    }
    return {};
}

// The port, message size and memory budget defaults come from their constants. The other defaults
// are typed into the text, so a change to one in ServerSettings has to be repeated here, and a new
// key in kKeys needs its own entry.
std::string usageText() {
    return "Uso: invoice_server [opções]\n"
           "Servidor de aplicação COT06000.rdmInvoice (gRPC).\n\n"
           "  --address ENDEREÇO   endereço de escuta (padrão 127.0.0.1; outro exige TLS)\n"
           "  --port PORTA         porta (padrão " +
           std::to_string(kDefaultPort) +
           "; 0 escolhe uma livre)\n"
           "  --socket CAMINHO     escuta num soquete local (Unix) em vez de endereço e porta: só\n"
           "                       este usuário o alcança (pasta e soquete do dono apenas)\n"
           "  --db ARMAZENAMENTO   arquivo SQLite, ou postgresql://... / \"host=... dbname=...\"\n"
           "                       (padrão: "
           "~/.local/share/invoice-server/invoice.db)\n"
           "  --config ARQUIVO     arquivo INI, seção [server], com as mesmas chaves\n"
           "  --tls-cert ARQUIVO   certificado TLS (PEM)\n"
           "  --tls-key ARQUIVO    chave privada TLS (PEM)\n"
           "  --log-level NÍVEL    error, warning, info (padrão) ou debug\n"
           "  --max-message-mb N   maior mensagem aceita ou enviada (padrão " +
           std::to_string(cot06000::kDefaultMaxMessageMb) +
           ")\n"
           "  --memory-budget-mb N memória para as solicitações em andamento, ao menos 4 vezes\n"
           "                       --max-message-mb (padrão " +
           std::to_string(kDefaultMemoryBudgetMb) +
           ", ou esse mínimo se maior): as que não\n"
           "                       cabem esperam a vez\n"
           "  --connections N      conexões ao armazenamento (padrão 16)\n"
           "  --health-interval-ms N  intervalo da verificação do armazenamento (padrão 2000)\n"
           "  --stop-grace-s N     ao receber SIGTERM, espera as chamadas em andamento por até N s\n"
           "                       (padrão 30)\n"
           "  --check ENDEREÇO     pergunta ao servidor em HOST:PORTA (ou unix:CAMINHO) se está em\n"
           "                       serviço e sai\n"
           "                       (0 em serviço; 1 fora de serviço ou inacessível; 2 opções)\n"
           "  --tls-ca ARQUIVO     autoridade certificadora (PEM) que --check aceita\n"
           "  --tls-client-ca ARQUIVO  autoridade (PEM) que assina os certificados das estações,\n"
           "                       exigidos de toda conexão (obrigatória fora de 127.0.0.1)\n"
           "  --tls-crl ARQUIVO    lista de revogação (PEM) dessa autoridade, relida quando muda\n"
           "  --nfe-certificate EMPRESA:ARQUIVO\n"
           "                       certificado A1 (PKCS#12) que assina as NF-e da empresa\n"
           "  --nfe-certificate-password-file EMPRESA:ARQUIVO\n"
           "                       arquivo cuja primeira linha é a senha desse certificado\n"
           "  --nfe-ambiente AMB   homologacao (padrão) ou producao: o ambiente das NF-e emitidas\n"
           "  --nfe-envio MODO     automatico (padrão): o servidor envia as NF-e ao autorizador;\n"
           "                       manual: só quando pedido\n"
           "  --nfe-ca-bundle ARQUIVO  autoridades certificadoras (PEM) dos autorizadores\n"
           "  --nfe-url AUTORIZADOR:AMBIENTE:SERVICO=URL\n"
           "                       endereço no lugar do da lista de autorizadores\n"
           "  --nfe-schemas PASTA  esquemas oficiais da NF-e (padrão: a cópia de scripts/nfe-schemas)\n"
           "  --nfe-status-interval-s N  menor intervalo entre consultas de status (padrão 60)\n"
           "  --nfe-retry-interval-ms N  intervalo de procura de notas pendentes (padrão 30000)\n"
           "  --nfe-call-timeout-ms N    prazo de uma chamada ao autorizador (padrão 60000)\n"
           "  --nfe-lease-s N      por quanto tempo um servidor retém a nota que envia; a de um\n"
           "                       servidor que morreu passa a outro depois disso (padrão 300)\n"
           "  --nfe-contingencia nao|SVC  as notas feitas a partir de agora saem em contingência,\n"
           "                       para o autorizador virtual (SVC-AN ou SVC-RS) da UF do emitente;\n"
           "                       só um operador a liga, nunca o servidor (padrão nao); vale\n"
           "                       ao iniciar quando mudou desde o último início, e entre um\n"
           "                       início e outro invoice_cli ContingenciaNF a liga ou desliga\n"
           "  --nfe-contingencia-justificativa TEXTO  o motivo (de 15 a 256 caracteres)\n"
           "  --nfe-contingencia-inicio DATA-HORA     desde quando (2027-01-03T08:00:00-03:00)\n"
           "  --session-hours N    duração de uma sessão a partir da entrada (padrão 12)\n"
           "  --session-idle-min N a sessão sem uso por N minutos termina (padrão 30)\n"
           "  --password-max-days N  senha mais antiga que N dias deve ser trocada ao entrar\n"
           "                       (padrão 0: não expira)\n"
           "  --demo               carrega os dados de demonstração num armazenamento vazio; as\n"
           "                       empresas de demonstração sem certificado configurado assinam\n"
           "                       com certificados de teste autoassinados (sem validade fiscal)\n"
           "                       feitos em certificados-teste ao lado do armazenamento\n"
           "  --create-store       cria o armazenamento SQLite se o arquivo não existe ou está\n"
           "                       vazio (sem esta opção, nem --demo, o servidor recusa iniciar)\n"
           "  --help               esta ajuda\n\n"
           "Usuários (o primeiro liga a exigência de entrada em todo servidor do armazenamento):\n"
           "  invoice_server users add NOME --roles PAPEL[,PAPEL...] | passwd NOME | disable NOME |\n"
           "                       enable NOME | roles NOME PAPEL[,PAPEL...] | list  [--db | --config]\n"
           "                       papéis: consulta, faturamento, fiscal, administrador\n\n"
           "Ao iniciar imprime \"listening on ENDEREÇO:PORTA\" (ou \"listening on unix:CAMINHO\") na saída\n"
           "padrão.\n";
}

}  // namespace server
