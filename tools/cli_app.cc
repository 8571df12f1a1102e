/*
 * Runs one command-line call against the invoice server and turns the outcome into output and an
 * exit code. runInvoiceCli parses the arguments, settles server address, TLS files and session
 * token, opens the connection and passes it to callMethod, which picks the handler by method name.
 * Handlers check their arguments before calling the server, build the whole answer in a string and
 * write it last, so an exception on the way leaves the output stream empty. Local mistakes travel
 * as UsageError, and runInvoiceCli alone maps exceptions to exit codes. Standard input is shared
 * by "-" files and password lines, so what one reader takes is gone for the next.
 */
#include "tools/cli_app.h"

#include "host/net/net_connection.h"
#include "host/danfe.h"
#include "platform/data/client_dataset.h"
#include "platform/data/today.h"
#include "platform/data/whole_file.h"
#include "platform/report/report_render.h"
#include "tools/cli_options.h"
#include "tools/json_date.h"
#include "tools/json_writer.h"
#include "tools/packet_json.h"

#include <QGuiApplication>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>

namespace tools {

namespace {

// Where invoice_server listens when started without settings.
constexpr const char* kDefaultServer = "127.0.0.1:47060";

// "-" drains standard input to its end, so a second "-" in the same command reads an empty string.
std::string readInput(const std::string& path) {
    if (path == "-") return std::string(std::istreambuf_iterator<char>(std::cin), {});
    // Binary mode keeps the bytes exactly as stored; encoded packets, certificates and keys must
    // not have line ends translated.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw UsageError("Não foi possível ler o arquivo \"" + path + "\".");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The encoded packet or delta of a data argument given as --NAME-json or --NAME.
std::string dataArgument(const CliOptions& o, const std::string& name, bool isDelta) {
    const auto json = o.files.find("--" + name + "-json");
    const auto raw = o.files.find("--" + name);
    // The two tests are equal when both options are given or both are missing; exactly one must be
    // present.
    if ((json == o.files.end()) == (raw == o.files.end()))
        throw UsageError("Informe --" + name + "-json ARQUIVO ou --" + name + " ARQUIVO.");
    // The raw form is passed on byte for byte; only the JSON form is parsed and re-encoded here.
    if (raw != o.files.end()) return readInput(raw->second);
    const std::string text = readInput(json->second);
    // A DataError that left this function would be reported by runInvoiceCli as an invalid server
    // answer. Here the fault is in the user's file, so it becomes a UsageError naming that file.
    try {
        return isDelta ? deltaFromJson(text).encode() : packetFromJson(text).encode();
    } catch (const platform::DataError& e) {
        throw UsageError(json->second + ": " + e.what());
    }
}

platform::Date parseCliDate(const std::string& text) {
    platform::Date out;
    if (!tryParseAnyDate(text, out))
        throw UsageError("Data inválida: \"" + text + "\" (use aaaa-mm-dd ou dd/mm/aaaa).");
    return out;
}

double parseCliDouble(const std::string& text) {
    std::string s = text;
    // A decimal comma is accepted: "1,5" becomes "1.5". Thousands separators are not: "1.234,5"
    // becomes "1.234.5", strtod stops at the second dot and the text is refused.
    for (char& c : s)
        if (c == ',') c = '.';
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // Empty text needs its own test: strtod consumes nothing, so end already equals the end of the
    // string and the second test would pass it. Trailing characters, as in "12x", fail the second
    // test.
    if (s.empty() || end != s.c_str() + s.size()) throw UsageError("Número inválido: \"" + text + "\".");
    return v;
}

// Accepts whole decimal numbers from 0 to 999999999. The upper limit also lets callers narrow the
// result to a 32-bit int without loss.
std::int64_t parseCliInteger(const std::string& text) {
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good number look out of range.
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || v < 0 || v > 999999999)
        throw UsageError("Número inválido: \"" + text + "\" (de 0 a 999999999).");
    return v;
}

// The count must match exactly, so after this call a handler can index positional up to count - 1.
// `names` is only text for the message.
void requireArgs(const CliOptions& o, std::size_t count, const char* names) {
    if (o.positional.size() != count)
        throw UsageError(o.method + " recebe " + std::to_string(count) + " argumento(s): " + names + ".");
}

// Leaves the object open so that the caller can add members; finishResult writes the closing
// brace. An empty payload gives "packet":null, while one that does not decode throws DataError.
void appendResultJson(std::string& json, const host::ServerResult& r) {
    json += "{\"ok\":";
    json += r.ok ? "true" : "false";
    json += ",\"message\":";
    appendJsonString(json, r.message);
    json += ",\"packet\":";
    if (r.payload.empty()) json += "null";
    else appendPacketJson(json, platform::Packet::decode(r.payload));
}

// Writes a result-returning method's answer; `extra` is appended inside the object.
int finishResult(const host::ServerResult& r, std::ostream& out, const std::string& extra = {}) {
    // `extra` must be empty or start with a comma, because it directly follows the packet value.
    // callGetInvoice passes ",\"args\":{...}".
    std::string json;
    appendResultJson(json, r);
    json += extra;
    json += "}\n";
    out << json;
    return r.ok ? kExitOk : kExitRefused;
}

// Writes the answer of a method whose payload is a text, as `name`.
int finishText(const host::ServerResult& r, const char* name, std::ostream& out) {
    // The payload goes out as a JSON string and is never decoded as a packet, so plain text is
    // fine here where finishResult would fail.
    std::string json = "{\"ok\":";
    json += r.ok ? "true" : "false";
    json += ",\"message\":";
    appendJsonString(json, r.message);
    json += ",\"";
    json += name;
    json += "\":";
    appendJsonString(json, r.payload);
    json += "}\n";
    out << json;
    return r.ok ? kExitOk : kExitRefused;
}

int callGetInvoice(const CliOptions& o, host::InvoiceServer& server, std::ostream& out) {
    std::string texts[5];
    // Without arguments the query runs with five empty texts and today as both ends of the period;
    // with arguments, all seven are needed.
    platform::Date from = platform::today(), to = platform::today();
    if (!o.positional.empty()) {
        requireArgs(o, 7, "IDGERNF LISTACLIE IDTCLIENTE LISTAFIL IDTFILIAL DTVENCINI DTVENCFIM");
        for (int i = 0; i < 5; ++i) texts[i] = o.positional[i];
        from = parseCliDate(o.positional[5]);
        to = parseCliDate(o.positional[6]);
    }
    const host::ServerResult r = server.GetInvoice(texts[0], texts[1], texts[2], texts[3], texts[4], from, to);
    // The order must match the texts array, since names and values are paired by index.
    static const char* const names[5] = {"IDGERNF", "LISTACLIE", "IDTCLIENTE", "LISTAFIL", "IDTFILIAL"};
    std::string args = ",\"args\":{";
    for (int i = 0; i < 5; ++i) {
        appendJsonString(args, names[i]);
        args += ':';
        appendJsonString(args, texts[i]);
        args += ',';
    }
    // Echoes the dates actually used, in ISO form whichever form was typed, including today's date
    // when none was given.
    args += "\"DTVENCINI\":";
    appendJsonString(args, isoDate(from));
    args += ",\"DTVENCFIM\":";
    appendJsonString(args, isoDate(to));
    args += '}';
    return finishResult(r, out, args);
}

int callGeraNF(const CliOptions& o, host::InvoiceServer& server, std::ostream& out) {
    requireArgs(o, 3, "FILIPROC DATAPROC VRINDICE");
    const std::string header = dataArgument(o, "header", false);
    const std::string items = dataArgument(o, "items", false);
    const std::string messages = dataArgument(o, "messages", false);
    const platform::Date dataProc = parseCliDate(o.positional[1]);
    // Not const, and printed after the call, so the answer shows the value it holds once GeraNF
    // has returned.
    double vrIndice = parseCliDouble(o.positional[2]);
    const std::string nrNota = server.GeraNF(header, items, messages, o.positional[0], dataProc, vrIndice);
    // GeraNF returns a plain string with no ok flag, so reaching this line counts as success; a
    // platform::Error thrown by the call goes to refusalJson instead.
    std::string json = "{\"ok\":true,\"nr_nota\":";
    appendJsonString(json, nrNota);
    json += ",\"vr_indice\":";
    appendJsonNumber(json, vrIndice);
    json += "}\n";
    out << json;
    return kExitOk;
}

int callGetXmlNF(const CliOptions& o, host::InvoiceServer& server, std::ostream& out) {
    requireArgs(o, 2, "CDFILIAL NRINVOICE");
    // Checked before the server is called, so a missing --out costs no request.
    if (o.outFile.empty()) throw UsageError("GetXmlNF grava o XML num arquivo: informe --out ARQUIVO.");
    const host::ServerResult r = server.GetXmlNF(o.positional[0], o.positional[1]);
    std::string json = "{\"ok\":";
    json += r.ok ? "true" : "false";
    json += ",\"message\":";
    appendJsonString(json, r.message);
    if (r.ok) {
        // With "-" the XML itself is the output; the JSON built so far is dropped so the stream
        // holds nothing else. A refusal still prints JSON.
        if (o.outFile == "-") {
            out << r.payload;
            return kExitOk;
        }
        if (!platform::writeWholeFile(o.outFile, r.payload))
            throw UsageError("Não foi possível gravar o arquivo \"" + o.outFile + "\".");
        json += ",\"file\":";
        appendJsonString(json, o.outFile);
        json += ",\"bytes\":" + std::to_string(r.payload.size());
    }
    json += "}\n";
    out << json;
    return r.ok ? kExitOk : kExitRefused;
}

// The DANFE of an invoice's note, from the XML the server returns, written as a PDF.
int callDanfe(const CliOptions& o, host::InvoiceServer& server, std::ostream& out) {
    requireArgs(o, 2, "CDFILIAL NRINVOICE");
    // "-" is refused because the JSON answer is what goes to the output stream.
    if (o.outFile.empty() || o.outFile == "-")
        throw UsageError("danfe grava o PDF num arquivo: informe --out ARQUIVO.pdf.");
    const host::ServerResult r = server.GetXmlNF(o.positional[0], o.positional[1]);
    // The state is asked for only when the XML arrived. Otherwise the first refusal is carried
    // over, so `state` alone decides ok, message and exit code below.
    const host::ServerResult state = r.ok ? server.GetEstadoNF(o.positional[0], o.positional[1]) : r;
    std::string json = "{\"ok\":";
    json += state.ok ? "true" : "false";
    json += ",\"message\":";
    appendJsonString(json, state.message);
    if (state.ok) {
        // Fonts and paint devices need a GUI application; no display is needed.
        std::unique_ptr<QGuiApplication> gui;
        // Qt allows one application object per process, so an existing one is reused. `gui` is
        // declared before the designer and therefore destroyed after it.
        if (!QCoreApplication::instance()) {
            // A platform already chosen in the environment is kept.
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
            // QGuiApplication keeps references to argc and argv for as long as it lives, so they
            // are static rather than locals of this block.
            static int argc = 1;
            static char name[] = "invoice_cli";
            static char* argv[] = {name, nullptr};
            gui = std::make_unique<QGuiApplication>(argc, argv);
        }
        host::TReportDesigner designer;
        const std::string noteState = host::noteStateOf(state.payload);
        host::setUpDanfe(designer, r.payload, noteState);
        const platform::report::Document doc = designer.Prepare();
        platform::report::writePdf(doc, o.outFile);
        json += ",\"file\":";
        appendJsonString(json, o.outFile);
        json += ",\"pages\":" + std::to_string(doc.pages.size()) + ",\"state\":";
        appendJsonString(json, noteState);
    }
    json += "}\n";
    out << json;
    return state.ok ? kExitOk : kExitRefused;
}

// One line of standard input: a password, never an argument (others may read those).
std::string stdinLine(const char* what) {
    // An empty line is returned as an empty string; only end of input is an error.
    std::string line;
    if (!std::getline(std::cin, line)) throw UsageError(std::string("Falta ") + what + " na entrada padrão.");
    // getline removes the line feed only, so a CRLF line would otherwise leave a carriage return
    // at the end of the password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

int sessionJson(const host::SessionInfo& s, std::ostream& out) {
    std::string json = std::string("{\"ok\":") + (s.ok ? "true" : "false") + ",\"message\":";
    appendJsonString(json, s.message);
    json += ",\"token\":";
    appendJsonString(json, s.token);
    json += ",\"usuario\":";
    appendJsonString(json, s.user);
    // Both lists go through one loop by pointer, without copying; an empty list is written as [].
    for (const auto& [name, list] : {std::pair{"papeis", &s.roles}, std::pair{"metodos", &s.methods}}) {
        json += std::string(",\"") + name + "\":[";
        for (std::size_t i = 0; i < list->size(); ++i) {
            if (i) json += ',';
            appendJsonString(json, (*list)[i]);
        }
        json += ']';
    }
    json += std::string(",\"trocar_senha\":") + (s.mustChangePassword ? "true" : "false");
    json += std::string(",\"login_exigido\":") + (s.loginRequired ? "true" : "false") + "}\n";
    out << json;
    return s.ok ? kExitOk : kExitRefused;
}

// Names are compared exactly, case included. Each branch checks the argument count before it
// indexes p.
int callMethod(const CliOptions& o, host::InvoiceServer& server, std::ostream& out) {
    const std::string& m = o.method;
    const auto& p = o.positional;
    if (m == "Login") {
        requireArgs(o, 1, "USUÁRIO");
        return sessionJson(server.Login(p[0], stdinLine("a senha")), out);
    }
    if (m == "TrocarSenha") {
        requireArgs(o, 1, "USUÁRIO");
        // Read in its own statement because C++ does not fix the order in which call arguments are
        // evaluated; two stdinLine calls inside one call could swap the current and new passwords.
        const std::string current = stdinLine("a senha atual");
        return sessionJson(server.TrocarSenha(p[0], current, stdinLine("a nova senha")), out);
    }
    if (m == "GetSessao") {
        requireArgs(o, 0, "nenhum");
        return sessionJson(server.GetSessao(), out);
    }
    if (m == "Logout") {
        requireArgs(o, 0, "nenhum");
        server.Logout();
        out << "{\"ok\":true}\n";
        return kExitOk;
    }
    if (m == "Ping") {
        requireArgs(o, 0, "nenhum");
        server.Ping();
        out << "{\"ok\":true}\n";
        return kExitOk;
    }
    if (m == "GetInvoice") return callGetInvoice(o, server, out);
    if (m == "GetMax") {
        requireArgs(o, 1, "CDFILIAL");
        return finishResult(server.GetMax(p[0]), out);
    }
    if (m == "GetItens" || m == "GetDadosAdi") {
        requireArgs(o, 2, "CDFILIAL NRINVOICE");
        return finishResult(m == "GetItens" ? server.GetItens(p[0], p[1]) : server.GetDadosAdi(p[0], p[1]), out);
    }
    if (m == "SetInvoice" || m == "SetItens" || m == "SetDadosAdi") {
        requireArgs(o, 0, "nenhum além do delta");
        // The true flag makes a --delta-json file go through deltaFromJson instead of
        // packetFromJson.
        const std::string delta = dataArgument(o, "delta", true);
        return finishResult(m == "SetInvoice" ? server.SetInvoice(delta)
                            : m == "SetItens" ? server.SetItens(delta)
                                              : server.SetDadosAdi(delta),
                            out);
    }
    if (m == "GetMovIndice") {
        requireArgs(o, 4, "CDINDICE CDTPINDICE IDPERVALOR DTVENC");
        return finishResult(server.GetMovIndice(p[0], p[1], p[2], p[3]), out);
    }
    if (m == "GeraNF") return callGeraNF(o, server, out);
    if (m == "history" || m == "GetHistorico") {
        requireArgs(o, 2, "CDFILIAL NRINVOICE");
        return finishResult(server.GetHistorico(p[0], p[1]), out);
    }
    if (m == "GetXmlNF") return callGetXmlNF(o, server, out);
    if (m == "GetEstadoNF" || m == "GetChamadasNF" || m == "TransmitirNF" || m == "ReenviarNF") {
        requireArgs(o, 2, "CDFILIAL NRINVOICE");
        // Only the selected branch of the conditional runs, so a single server call is made.
        return finishResult(m == "GetEstadoNF"     ? server.GetEstadoNF(p[0], p[1])
                            : m == "GetChamadasNF" ? server.GetChamadasNF(p[0], p[1])
                            : m == "TransmitirNF"  ? server.TransmitirNF(p[0], p[1])
                                                   : server.ReenviarNF(p[0], p[1]),
                            out);
    }
    if (m == "GetEventosNF") {
        requireArgs(o, 2, "CDFILIAL NRINVOICE");
        return finishResult(server.GetEventosNF(p[0], p[1]), out);
    }
    if (m == "CancelarNF" || m == "CartaCorrecaoNF") {
        requireArgs(o, 3, m == "CancelarNF" ? "CDFILIAL NRINVOICE JUSTIFICATIVA" : "CDFILIAL NRINVOICE TEXTO");
        return finishResult(m == "CancelarNF" ? server.CancelarNF(p[0], p[1], p[2])
                                              : server.CartaCorrecaoNF(p[0], p[1], p[2]),
                            out);
    }
    if (m == "InutilizarNumerosNF") {
        requireArgs(o, 5, "CDFILIAL SERIE NRINICIAL NRFINAL JUSTIFICATIVA");
        return finishResult(server.InutilizarNumerosNF(p[0], static_cast<int>(parseCliInteger(p[1])),
                                                       parseCliInteger(p[2]), parseCliInteger(p[3]), p[4]),
                            out);
    }
    if (m == "ContingenciaNF") {
        // SVC takes exactly three arguments, any other first word exactly one. That word is sent
        // to the server as typed, with empty texts for the other two.
        if (p.empty() || (p[0] == "SVC" ? p.size() != 3 : p.size() != 1))
            throw UsageError("ContingenciaNF recebe SVC JUSTIFICATIVA INICIO (liga) ou nao (desliga).");
        if (p[0] != "SVC") return finishResult(server.ContingenciaNF(p[0], {}, {}), out);
        return finishResult(server.ContingenciaNF(p[0], p[1], p[2]), out);
    }
    if (m == "GetAvisoCertificado") {
        requireArgs(o, 1, "CDFILIAL");
        return finishText(server.GetAvisoCertificado(p[0]), "aviso", out);
    }
    if (m == "danfe") return callDanfe(o, server, out);
    // Reached after the connection was opened, so with no server available the connection error
    // comes first.
    throw UsageError("Método desconhecido: \"" + m + "\" (veja --help).");
}

void refusalJson(std::ostream& out, const std::string& message) {
    std::string json = "{\"ok\":false,\"message\":";
    appendJsonString(json, message);
    json += "}\n";
    out << json;
}

}  // namespace

int runInvoiceCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // Handlers are tried from top to bottom. platform::Error stays last, since higher up it would
    // also take any listed type derived from it.
    try {
        const CliOptions o = parseCli(args);
        // Requested help is a success on the normal output; a missing method prints the same text
        // to the error stream with the usage code.
        if (o.help || o.method.empty()) {
            (o.help ? out : err) << cliHelpText();
            return o.help ? kExitOk : kExitUsage;
        }
        std::string server = o.server;
        // The option wins over INVOICE_SERVER, which wins over the default; a variable set to
        // empty text counts as unset.
        if (server.empty())
            if (const char* env = std::getenv("INVOICE_SERVER")) server = env;
        if (server.empty()) server = kDefaultServer;
        host::TNetConnection conn;
        std::string hostName;
        int port = 0;
        splitServer(server, hostName, port);
        conn.setHost(hostName);
        conn.setPort(port);
        if (o.deadlineMs > 0) conn.setDeadlineMs(o.deadlineMs);
        if (!o.tlsCa.empty()) conn.setTlsRootCertificates(readInput(o.tlsCa));
        // The test is true when just one of the two is given; both or neither pass.
        if (o.cert.empty() != o.key.empty()) throw UsageError("--cert e --key vão juntos.");
        if (!o.cert.empty()) conn.setTlsClientCertificate({readInput(o.cert), readInput(o.key)});
        // Same precedence as the server address, but with no default: without either source the
        // token is set to an empty string.
        std::string session = o.session;
        if (session.empty())
            if (const char* env = std::getenv("INVOICE_SESSION")) session = env;
        conn.setSessionToken(session);
        conn.setThrowException(true);
        conn.Open();
        return callMethod(o, conn.AppServer(), out);
    } catch (const UsageError& e) {
        err << "invoice_cli: " << e.what() << '\n';
        return kExitUsage;
    } catch (const host::ServerUnavailable& e) {
        err << "invoice_cli: " << e.what() << '\n';
        return kExitUnavailable;
    } catch (const host::InvalidAnswer& e) {
        // The server answered, and its answer does not decode: no refusal, no missing method.
        err << "invoice_cli: resposta inválida do servidor: " << e.what() << '\n';
        return kExitRefused;
    } catch (const platform::DataError& e) {
        // A reply whose packet does not decode.
        err << "invoice_cli: resposta inválida do servidor: " << e.what() << '\n';
        return kExitRefused;
    } catch (const platform::Error& e) {
        // A refusal is an answer, so it goes to the normal output as JSON, while the cases above
        // write plain text to the error stream.
        refusalJson(out, e.what());
        return kExitRefused;
    }
}

}  // namespace tools
