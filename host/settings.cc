/*
 * Builds the host's settings in layers: the built-in defaults, then the INI file, then the
 * command-line options, and last the PEM texts read from the resulting paths. The table kIniKeys
 * drives the file, pairing each accepted section and key with a setter, while applyOverrides tests
 * the options one by one. Both use the same parsing helpers, and a malformed value ends in bad(),
 * which raises platform::Error. loadSettings only returns its result; setCurrentSettings puts it
 * in force, handing the connection defaults to TNetConnection before storing it.
 */
#include "host/settings.h"

#include "host/consiste.h"
#include "host/net/net_connection.h"

#include "platform/data/client_dataset.h"
#include "platform/data/errors.h"
#include "platform/data/ini_file.h"
#include "platform/data/utf8.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace host {
namespace {

HostSettings& current() {
    static HostSettings settings;
    return settings;
}

[[noreturn]] void bad(const QString& what) { throw platform::Error(what.toStdString()); }

// Branch codes as the local tables store them, whatever form the administrator typed.
constexpr int kBranchWidth = 4;
std::string branchCode(const QString& typed) { return Consiste::Ajusta(typed.toStdString(), kBranchWidth); }

// Accepts 1 to max, with blanks around the number ignored; text that is no integer or overflows an
// int is refused through ok. Since 0 never passes, the rest of the file can read 0 as "not set",
// as loadSettingsFile does for the port.
int parsePositive(const QString& text, const QString& what, int max) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v <= 0 || v > max) bad(QStringLiteral("Valor inválido para %1: \"%2\".").arg(what, text));
    return v;
}

platform::Date parseDateSetting(const QString& text, const QString& what) {
    platform::Date d;
    if (!platform::tryParseDate(text.trimmed().toStdString(), d))
        bad(QStringLiteral("Data inválida para %1: \"%2\" (use dd/mm/aaaa).").arg(what, text));
    return d;
}

void setServer(HostSettings& s, const QString& hostPort) {
    // The last colon separates the port, so a host that holds colons itself stays whole:
    // "[::1]:5000" gives host "[::1]" and port 5000. A missing colon (-1) or nothing before it (0)
    // is refused.
    const auto colon = hostPort.lastIndexOf(':');
    if (colon <= 0) bad(QStringLiteral("Servidor inválido: \"%1\" (use HOST:PORTA).").arg(hostPort));
    s.serverHost = hostPort.left(colon).trimmed().toStdString();
    s.serverPort = parsePositive(hostPort.mid(colon + 1), QStringLiteral("a porta do servidor"), 65535);
}

void addFailover(HostSettings& s, const QString& hostPort) {
    // The probe is thrown away: setServer runs on it only to raise on a malformed address, leaving
    // the main server in s untouched. What is kept is the text, not the split host and port.
    HostSettings probe;
    setServer(probe, hostPort);  // the same form as --server
    s.failoverServers.push_back(hostPort.trimmed().toStdString());
}

void setProcessingDate(HostSettings& s, const QString& branchEqDate) {
    const auto eq = branchEqDate.indexOf('=');
    if (eq <= 0)
        bad(QStringLiteral("Data de processamento inválida: \"%1\" (use FILIAL=dd/mm/aaaa).").arg(branchEqDate));
    const QString branch = branchEqDate.left(eq).trimmed();
    // "1=05/03/2024" stores 5 March 2024 under the code "0001". The right side of the assignment
    // is evaluated first, so an invalid date raises before the map gains an entry. Giving the same
    // branch again replaces its date.
    s.processingDates[branchCode(branch)] =
        parseDateSetting(branchEqDate.mid(eq + 1), QStringLiteral("a filial %1").arg(branch));
}

// The settings options, each taking one value, as a user is told them.
const char* const kSettingOptions[] = {"--server HOST:PORTA",    "--failover HOST:PORTA",
                                       "--server-ca ARQUIVO",    "--local-db BANCO",
                                       "--branch FILIAL",        "--processing-date FILIAL=dd/mm/aaaa",
                                       "--product-mask MÁSCARA", "--deadline-ms N",
                                       "--max-message-mb N",     "--config ARQUIVO"};

// Compares with the part of each usage text before its first space, so "--server HOST:PORTA"
// accepts exactly "--server". An option added to kSettingOptions also needs its branch in
// applyOverrides, or it ends there as unknown.
bool isSettingOption(const QString& opt) {
    for (const char* usage : kSettingOptions)
        if (QString::fromUtf8(usage).section(' ', 0, 0) == opt) return true;
    return false;
}

// An option that is not one of ours is named, with the ones accepted.
[[noreturn]] void unknownOption(const QString& opt) {
    bad(QStringLiteral("Opção desconhecida: %1.\n%2").arg(opt, commandLineUsage()));
}

// Options of the host application itself, with the number of values each takes.
int appOptionValues(const QString& opt) {
    // The caller skips this many arguments after the option; -1 means the option is not one of
    // these, which leaves 0 free for an option without a value.
    if (opt == QLatin1String("--abrir") || opt == QLatin1String("--screenshot")) return 1;
    return -1;
}

// A text from the settings file as a message quotes it.
QString shown(const std::string& raw) { return QString::fromStdString(platform::escapeInvalidUtf8(raw)); }

using IniSetter = void (*)(HostSettings&, const std::string& key, const std::string& value);

// One row of the settings file's grammar. The setter receives the entry's key as well as its value
// because in processing_dates the key is data, the branch code.
struct IniKey {
    std::string_view section;
    std::string_view key;  // empty: any key of the section (processing_dates: the branch)
    IniSetter set;
};

// Every key of the settings file. A section or key that is not here is refused by name.
const IniKey kIniKeys[] = {
    {"server", "host",
     [](HostSettings& s, const std::string&, const std::string& v) { s.serverHost = shown(v).trimmed().toStdString(); }},
    {"server", "port",
     [](HostSettings& s, const std::string&, const std::string& v) {
         s.serverPort = parsePositive(shown(v), QStringLiteral("server/port"), 65535);
     }},
    {"server", "failover",
     [](HostSettings& s, const std::string&, const std::string& v) {
         // Blank pieces are dropped, so a trailing comma does no harm: "a:1, b:2," adds two
         // servers. They are appended, so addresses given later with --failover join these instead
         // of replacing them.
         for (const QString& a : shown(v).split(','))
             if (!a.trimmed().isEmpty()) addFailover(s, a);
     }},
    {"server", "ca",
     [](HostSettings& s, const std::string&, const std::string& v) {
         s.serverCa = QString::fromStdString(v).trimmed().toStdString();
     }},
    {"server", "cert",
     [](HostSettings& s, const std::string&, const std::string& v) {
         s.workstationCert = QString::fromStdString(v).trimmed().toStdString();
     }},
    {"server", "key",
     [](HostSettings& s, const std::string&, const std::string& v) {
         s.workstationKey = QString::fromStdString(v).trimmed().toStdString();
     }},
    {"server", "deadline_ms",
     [](HostSettings& s, const std::string&, const std::string& v) {
         // The upper limit is 3,600,000 ms, one hour, the same as for --deadline-ms; keep the two
         // in step.
         s.callDeadlineMs = parsePositive(shown(v), QStringLiteral("server/deadline_ms"), 3600 * 1000);
     }},
    {"server", "max_message_mb",
     [](HostSettings& s, const std::string&, const std::string& v) {
         s.maxMessageMb =
             parsePositive(shown(v), QStringLiteral("server/max_message_mb"), cot06000::kLargestMaxMessageMb);
     }},
    {"local", "database",
     [](HostSettings& s, const std::string&, const std::string& v) {
         s.localDatabase = QString::fromStdString(v).trimmed().toStdString();
     }},
    {"processing", "branch",
     [](HostSettings& s, const std::string&, const std::string& v) { s.processingBranch = branchCode(shown(v)); }},
    {"processing_dates", "",
     [](HostSettings& s, const std::string& branch, const std::string& v) {
         s.processingDates[branchCode(shown(branch))] =
             parseDateSetting(shown(v), QStringLiteral("processing_dates/%1").arg(shown(branch)));
     }},
    {"masks", "product", [](HostSettings& s, const std::string&, const std::string& v) { s.productMask = v; }},
};

// The first matching row wins, and a row with an empty key matches whatever key its section holds.
// A named key added to such a section must therefore stand before that row.
const IniKey* findIniKey(const std::string& section, const std::string& key) {
    for (const IniKey& k : kIniKeys)
        if (k.section == section && (k.key.empty() || k.key == key)) return &k;
    return nullptr;
}

// Needed besides findIniKey because a section with no entries never reaches that lookup; this is
// how an empty unknown section is still refused.
bool isKnownSection(const std::string& section) {
    for (const IniKey& k : kIniKeys)
        if (k.section == section) return true;
    return false;
}

}  // namespace

bool HostSettings::localIsPostgres() const {
    const std::string& s = localDatabase;
    // Either URI prefix counts only at the start of the text, while an '=' counts anywhere, as in
    // "host=db dbname=x". Whatever matches none of these is taken as an SQLite file path.
    return s.rfind("postgresql://", 0) == 0 || s.rfind("postgres://", 0) == 0 || s.find('=') != std::string::npos;
}

bool HostSettings::localIsServerStore() const {
    if (serverStore.empty() || localDatabase.empty() || localIsPostgres()) return false;
    const QFileInfo local(QString::fromStdString(localDatabase));
    const QFileInfo store(QString::fromStdString(serverStore));
    // canonicalFilePath resolves symbolic links and relative parts, so two spellings of one file
    // compare equal. It returns an empty string for a file that does not exist; without the
    // exists() test two missing files would look like the same one.
    return local.exists() && local.canonicalFilePath() == store.canonicalFilePath();
}

QString defaultSettingsPath() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (dir.isEmpty()) dir = QDir::homePath() + QStringLiteral("/.config/invoice_host");
    return dir + QStringLiteral("/invoice_host.ini");
}

HostSettings loadSettingsFile(const QString& iniPath) {
    HostSettings s;
    // A missing file is not an error: the defaults stand, with an empty server host.
    if (!QFileInfo::exists(iniPath)) return s;
    platform::IniFile ini;
    try {
        ini = platform::readIniFile(iniPath.toStdString());
    } catch (const platform::Error& e) {
        bad(QStringLiteral("Configuração inválida: %1.").arg(QString::fromStdString(e.what())));
    }
    // Sections are checked before entries, so an unknown section is reported as such and not
    // through the first key inside it.
    for (const auto& [section, line] : ini.sections)
        if (!isKnownSection(section))
            bad(QStringLiteral("Configuração inválida em %1: seção desconhecida [%2].")
                    .arg(QString::fromStdString(ini.where(line)), shown(section)));
    for (const platform::IniEntry& e : ini.entries) {
        const IniKey* key = findIniKey(e.section, e.key);
        if (!key && e.section.empty())
            bad(QStringLiteral("Configuração inválida em %1: a chave %2 está fora de uma seção.")
                    .arg(QString::fromStdString(ini.where(e.line)), shown(e.key)));
        if (!key)
            bad(QStringLiteral("Configuração inválida em %1: chave desconhecida %2 na seção [%3].")
                    .arg(QString::fromStdString(ini.where(e.line)), shown(e.key), shown(e.section)));
        key->set(s, e.key, e.value);
    }
    // Tested after all entries because host and port may come in either order. It runs before the
    // command line is applied, so a --server option does not make up for a file that gives a host
    // without a port.
    if (!s.serverHost.empty() && s.serverPort == 0)
        bad(QStringLiteral("server/host está definido sem server/port em %1.").arg(iniPath));
    return s;
}

void applyOverrides(HostSettings& s, const QStringList& args) {
    // Starts at 1 because args[0] is the program name. Each branch below moves i past the values
    // it consumes, so the loop header lands on the next option.
    for (int i = 1; i < args.size(); ++i) {
        const QString& opt = args[i];
        const int skip = appOptionValues(opt);
        if (skip >= 0) {
            i += skip;
            continue;
        }
        if (!isSettingOption(opt)) unknownOption(opt);
        if (opt == QLatin1String("--config")) {
            ++i;  // read by loadSettings
            continue;
        }
        // A following argument that starts with "--" is taken as the next option, not as a value:
        // "--server --branch 1" reports that --server lacks its value.
        if (i + 1 >= args.size() || args[i + 1].startsWith(QLatin1String("--")))
            bad(QStringLiteral("Falta o valor da opção %1.").arg(opt));
        const QString& value = args[++i];
        // Options run from left to right, so a repeated one replaces the earlier value, except
        // --failover, which adds a server, and --processing-date, which adds or replaces one
        // branch.
        if (opt == QLatin1String("--server")) setServer(s, value);
        else if (opt == QLatin1String("--failover")) addFailover(s, value);
        else if (opt == QLatin1String("--server-ca")) s.serverCa = value.trimmed().toStdString();
        else if (opt == QLatin1String("--local-db")) s.localDatabase = value.trimmed().toStdString();
        else if (opt == QLatin1String("--branch")) s.processingBranch = branchCode(value);
        else if (opt == QLatin1String("--processing-date")) setProcessingDate(s, value);
        else if (opt == QLatin1String("--product-mask")) s.productMask = value.toStdString();
        else if (opt == QLatin1String("--deadline-ms"))
            s.callDeadlineMs = parsePositive(value, QStringLiteral("--deadline-ms"), 3600 * 1000);
        else if (opt == QLatin1String("--max-message-mb"))
            s.maxMessageMb = parsePositive(value, QStringLiteral("--max-message-mb"), cot06000::kLargestMaxMessageMb);
        else unknownOption(opt);
    }
}

HostSettings loadSettings(const QStringList& args) {
    QString path = defaultSettingsPath();
    // Looks for --config ahead of the other options, since the file must be read before they can
    // override it. When it is repeated, the last one wins.
    for (int i = 1; i + 1 < args.size(); ++i)
        if (args[i] == QLatin1String("--config")) path = args[i + 1];
    HostSettings s = loadSettingsFile(path);
    applyOverrides(s, args);
    // Comes last so that the certificate files are read from the final paths, after --server-ca
    // has had its chance to replace the one in the file.
    loadServerCa(s);
    return s;
}

namespace {

// The text of a PEM file of the settings, which must hold `marker`; `what` names it.
std::string pemFile(const std::string& path, const char* marker, const QString& what) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) bad(QStringLiteral("Não foi possível ler %1 %2.").arg(what, file.fileName()));
    std::string pem = file.readAll().toStdString();
    // Only the presence of the marker is tested; the contents are not parsed. This catches a wrong
    // or binary file early, with its name in the message.
    if (pem.find(marker) == std::string::npos)
        bad(QStringLiteral("%1 não contém %2 em PEM.").arg(file.fileName(), what));
    return pem;
}

}  // namespace

void loadServerCa(HostSettings& s) {
    // Cleared first so that loading again after a path was removed leaves no text from the earlier
    // load.
    s.serverCaPem.clear();
    s.workstationCertPem.clear();
    s.workstationKeyPem.clear();
    if (!s.serverCa.empty())
        s.serverCaPem =
            pemFile(s.serverCa, "-----BEGIN CERTIFICATE-----", QStringLiteral("a autoridade certificadora do servidor"));
    // The comparison of the two tests is true when exactly one path is set; both or neither is
    // accepted.
    if (s.workstationCert.empty() != s.workstationKey.empty())
        bad(QStringLiteral("O certificado da estação ([server] cert) e sua chave ([server] key) vão juntos."));
    if (s.workstationCert.empty()) return;
    s.workstationCertPem =
        pemFile(s.workstationCert, "-----BEGIN CERTIFICATE-----", QStringLiteral("o certificado da estação"));
    // The marker is only the end of the header line, so "BEGIN PRIVATE KEY" and "BEGIN RSA PRIVATE
    // KEY" both pass.
    s.workstationKeyPem = pemFile(s.workstationKey, "PRIVATE KEY-----", QStringLiteral("a chave da estação"));
}

// The reference is to the single stored object, which setCurrentSettings assigns in place: a
// caller that keeps it sees later settings, and one that needs a stable value must copy it.
const HostSettings& currentSettings() { return current(); }
void setCurrentSettings(HostSettings settings) {
    // Every connection the module makes from now on gets the configured call deadline.
    TNetConnection::setDefaultDeadlineMs(settings.callDeadlineMs > 0 ? settings.callDeadlineMs
                                                                     : TNetConnection::kDefaultDeadlineMs);
    TNetConnection::setDefaultMaxMessageMb(settings.maxMessageMb > 0 ? settings.maxMessageMb
                                                                     : cot06000::kDefaultMaxMessageMb);
    // With an empty server host the failover list is passed as empty even if one is configured.
    TNetConnection::setDefaultFailoverAddresses(settings.embeddedServer() ? std::vector<std::string>{}
                                                                          : settings.failoverServers);
    TNetConnection::setDefaultTlsRootCertificates(settings.serverCaPem);
    TNetConnection::setDefaultTlsClientCertificate({settings.workstationCertPem, settings.workstationKeyPem});
    // The move comes last because the lines above still read from settings.
    current() = std::move(settings);
}

QString commandLineUsage() {
    QStringList usages;
    for (const char* usage : kSettingOptions) usages << QString::fromUtf8(usage);
    // These two belong to appOptionValues, not to kSettingOptions, so they are listed by hand; an
    // option added there needs its line here too.
    usages << QStringLiteral("--abrir COT06000") << QStringLiteral("--screenshot PASTA");
    return QStringLiteral("Opções aceitas:\n  %1").arg(usages.join(QStringLiteral("\n  ")));
}

}  // namespace host
