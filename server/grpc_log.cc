/*
 * Turns what gRPC logs into lines of the server's log. After installGrpcLogHandler has run, gRPC
 * calls toLog, which has grpcLogLine choose the level and text and hands both to logLine.
 * grpcLogLine tries a table of known English fragments first and otherwise keeps a shortened form
 * of gRPC's own text.
 */
#include "server/grpc_log.h"

#include "platform/data/utf8.h"

namespace server {
namespace {

struct KnownLine {
    std::string_view english;  // a part of gRPC's line that names the cause
    std::string_view portuguese;
};

// The most telling cause first: one line of gRPC may name a failure and its cause.
constexpr KnownLine kKnown[] = {
    {"Address already in use", "a porta de escuta já está em uso por outro programa"},
    {"Cannot assign requested address", "o endereço de escuta não pertence a esta máquina"},
    {"Permission denied", "sem permissão para usar o endereço ou a porta (portas abaixo de 1024 exigem privilégio)"},
    {"Too many open files", "descritores de arquivo esgotados (limite de arquivos abertos do processo)"},
    {"Received message larger than max",
     "recebida uma mensagem maior que o limite (max_message_mb); a chamada foi recusada"},
    {"Sending message larger than max", "uma resposta maior que o limite (max_message_mb) não foi enviada"},
    {"metadata size exceeds", "recebidos metadados de chamada maiores que o limite; a chamada foi recusada"},
    {"Handshake failed", "falha no handshake TLS de uma conexão"},
    {"ssl_transport_security", "falha no TLS de uma conexão"},
    {"No address added", "nenhum endereço de escuta pôde ser usado"},
    {"Failed to add", "não foi possível escutar no endereço configurado"},
};

// Counted in bytes of the message, before the ellipsis and the prefix are added.
constexpr std::size_t kLongestUnknown = 300;

std::string_view baseName(std::string_view file) {
    const auto slash = file.rfind('/');
    return slash == std::string_view::npos ? file : file.substr(slash + 1);
}

// A null file or message becomes "", since a string_view must not be built from a null pointer.
void toLog(gpr_log_func_args* args) {
    const GrpcLogLine line =
        grpcLogLine(args->severity, args->file ? args->file : "", args->message ? args->message : "");
    logLine(line.level, line.text);
}

}  // namespace

GrpcLogLine grpcLogLine(gpr_log_severity severity, std::string_view file, std::string_view message) {
    const LogLevel level = severity == GPR_LOG_SEVERITY_ERROR ? LogLevel::Warning : LogLevel::Debug;
    // The first match wins and replaces the whole message: a line with both "Failed to add" and
    // "Address already in use" gives the text about the port.
    for (const KnownLine& k : kKnown)
        if (message.find(k.english) != std::string_view::npos) return {level, "gRPC: " + std::string(k.portuguese)};
    std::string text(message.substr(0, kLongestUnknown));
    // Without the cast, a signed char would make UTF-8 bytes from 0x80 up negative, and they would
    // be blanked too.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';  // one line in the log
    // Tests the message, not the text, which is already cut to the limit: 300 bytes get no
    // ellipsis, 301 do.
    if (message.size() > kLongestUnknown) text += "…";
    return {level, "gRPC (" + std::string(baseName(file)) + ", sem tradução): " + platform::escapeInvalidUtf8(text)};
}

void installGrpcLogHandler(LogLevel level) {
    gpr_set_log_verbosity(level >= LogLevel::Debug ? GPR_LOG_SEVERITY_DEBUG : GPR_LOG_SEVERITY_ERROR);
    gpr_set_log_function(toLog);
}

}  // namespace server
