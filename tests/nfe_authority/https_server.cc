/*
 * Serves HTTP/1.1 over TLS to clients whose certificate is accepted. The constructor loads the
 * server's certificate, key and trust into one SSL_CTX; listen must then bind the socket before
 * run starts accepting. Each accepted socket goes to serve on its own thread, which does the
 * handshake, reads the client's CNPJ from its certificate and loops in serveRequests, passing
 * requests to the handler. The handler can therefore run on several threads at once. The list of
 * accepted p12 certificates is shared by these threads and guarded by listedLock_.
 */
#include "tests/nfe_authority/https_server.h"

#include "tests/nfe_authority/certificate_cnpj.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace standin {
namespace {

// Bounds the wait for the end of a request head, and also for the end of a chunk-size line.
constexpr std::size_t kMaxHeader = 64UL * 1024;
constexpr std::size_t kMaxBody = 16UL * 1024 * 1024;

std::string openSslError(const std::string& what) {
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    return what + ": " + text;
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// byte above 0x7F has where char is signed.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    const auto e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Adds each certificate in the file to the store. The store takes its own reference, so the one
// read here is freed at once.
void trustPemFile(X509_STORE* store, const std::string& file) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(file.c_str(), "r"), BIO_free);
    if (!bio) throw std::runtime_error("não foi possível abrir " + file);
    int added = 0;
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        X509_STORE_add_cert(store, cert);
        X509_free(cert);
        ++added;
    }
    ERR_clear_error();  // the end of the file reads as an error
    if (added == 0) throw std::runtime_error(file + " não contém certificados PEM");
}

std::string firstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// The certificates of every NAME.p12 in `folder`, DER, the password the first line of NAME.senha.
std::vector<std::string> p12FolderCertificates(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".p12") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // d2i_PKCS12 moves the pointer it is given past what it parsed, so it gets a copy of the
        // address.
        const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
        std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(d2i_PKCS12(nullptr, &p, static_cast<long>(bytes.size())),
                                                            PKCS12_free);
        auto passwordFile = entry.path();
        passwordFile.replace_extension(".senha");
        const std::string password = std::filesystem::exists(passwordFile) ? firstLine(passwordFile) : "";
        // PKCS12_parse allocates both objects and hands them over; they are freed at the end of
        // the loop body.
        EVP_PKEY* key = nullptr;
        X509* cert = nullptr;
        // A file being replaced (its password first) may not open yet: it is read again later.
        if (!p12 || !PKCS12_parse(p12.get(), password.c_str(), &key, &cert, nullptr)) {
            ERR_clear_error();
            continue;
        }
        unsigned char* der = nullptr;
        const int size = i2d_X509(cert, &der);
        if (size > 0) out.emplace_back(reinterpret_cast<char*>(der), static_cast<std::size_t>(size));
        OPENSSL_free(der);
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    return out;
}

// With a null pointer passed in, i2d_X509 allocates the output, which must go back through
// OPENSSL_free. A failed encoding gives an empty string, which matches nothing in listed_ because
// only non-empty encodings are stored there.
std::string derOf(X509* cert) {
    unsigned char* der = nullptr;
    const int size = i2d_X509(cert, &der);
    std::string out = size > 0 ? std::string(reinterpret_cast<char*>(der), static_cast<std::size_t>(size)) : "";
    OPENSSL_free(der);
    return out;
}

// OpenSSL calls this during chain verification. What normal verification accepts stays accepted;
// an error is overruled only at depth 0, the client's own certificate, and only when that
// certificate is in a p12 folder. An error higher in the chain still refuses the client.
int verifyClient(int preverified, X509_STORE_CTX* store) {
    if (preverified) return 1;
    if (X509_STORE_CTX_get_error_depth(store) != 0) return 0;
    // The callback has no argument for the server, so it goes from the store context to the
    // connection, then to the SSL_CTX whose app data the constructor set.
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* server = static_cast<HttpsServer*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    if (!server->isListedClient(X509_STORE_CTX_get_current_cert(store))) return 0;
    // Returning 1 alone would let the handshake go on but leave the old error as the connection's
    // verify result.
    X509_STORE_CTX_set_error(store, X509_V_OK);
    return 1;
}

// Reads from the TLS connection into `buffer`; false when the peer closed or
// failed.
bool readMore(SSL* ssl, std::string& buffer) {
    char chunk[16 * 1024];
    // The receive timeout set in serve also ends up here as a failed read, so an idle client is
    // treated like one that closed.
    const int n = SSL_read(ssl, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
}

bool writeAll(SSL* ssl, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const int n = SSL_write(ssl, bytes.data() + sent, static_cast<int>(bytes.size() - sent));
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

struct Head {
    std::string method, path;
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    // The first header of that name wins, and a missing one gives an empty string. The name must
    // be passed in lower case.
    std::string header(const std::string& name) const {
        for (const auto& [n, v] : headers)
            if (n == name) return v;
        return {};
    }
};

// Takes the text before the blank line. Lines split at '\n' still end in '\r', which trim removes
// from the values. Only the first colon separates, so "Host: a:80" gives "host" and "a:80"; lines
// without a colon are skipped.
Head parseHead(const std::string& text) {
    Head head;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    std::istringstream first(line);
    first >> head.method >> head.path;
    while (std::getline(lines, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        head.headers.emplace_back(lower(trim(line.substr(0, colon))), trim(line.substr(colon + 1)));
    }
    return head;
}

// The chunked body at the start of `buffer`, read further as needed.
bool readChunked(SSL* ssl, std::string& buffer, std::string& body) {
    // For "5\r\nhello\r\n0\r\n\r\n" the first pass reads size 5, drops three bytes, waits for
    // seven, keeps "hello" and drops all seven. The second pass reads size 0, drops the final line
    // end and returns, leaving later bytes in buffer for the next request.
    for (;;) {
        std::size_t eol;
        while ((eol = buffer.find("\r\n")) == std::string::npos)
            if (buffer.size() > kMaxHeader || !readMore(ssl, buffer)) return false;
        // strtoul stops at the first character that is not a hex digit, so a chunk extension after
        // ';' is ignored.
        const std::size_t size = std::strtoul(buffer.substr(0, eol).c_str(), nullptr, 16);
        if (body.size() + size > kMaxBody) return false;
        buffer.erase(0, eol + 2);
        while (buffer.size() < size + 2)
            if (!readMore(ssl, buffer)) return false;
        body.append(buffer, 0, size);
        buffer.erase(0, size + 2);
        if (size == 0) return true;  // no trailers are sent by the clients that talk to us
    }
}

std::string statusText(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    default: return "Internal Server Error";
    }
}

}  // namespace

HttpsServer::HttpsServer(const TlsSettings& tls, RequestHandler handler) : handler_(std::move(handler)) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_) throw std::runtime_error(openSslError("SSL_CTX_new"));
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate_chain_file(ctx_, tls.certificateFile.c_str()) != 1)
        throw std::runtime_error(openSslError("certificado do servidor " + tls.certificateFile));
    if (SSL_CTX_use_PrivateKey_file(ctx_, tls.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error(openSslError("chave do servidor " + tls.keyFile));
    // The store belongs to ctx_ and must not be freed here.
    X509_STORE* store = SSL_CTX_get_cert_store(ctx_);
    for (const auto& f : tls.trustedFiles) trustPemFile(store, f);
    // Only the existence of the folders is checked now; their certificates are read when a client
    // first needs them.
    for (const auto& d : tls.trustedP12Folders)
        if (!std::filesystem::is_directory(d)) throw std::runtime_error("pasta de certificados ausente: " + d);
    if (tls.trustedFiles.empty() && tls.trustedP12Folders.empty())
        throw std::runtime_error("nenhum certificado de cliente confiável (--trust, --trust-p12-folder)");
    p12Folders_ = tls.trustedP12Folders;
    // A client resuming its TLS session keeps the certificate it showed; without a session
    // context OpenSSL refuses such a resumption with an internal error.
    static const unsigned char kSessionContext[] = "nfe_authority_standin";
    SSL_CTX_set_session_id_context(ctx_, kSessionContext, sizeof kSessionContext - 1);
    // verifyClient finds the server through this pointer, which stays valid because the class
    // cannot be copied.
    SSL_CTX_set_app_data(ctx_, this);
    // A client without a certificate fails the handshake, so serve asks for the peer certificate
    // only after SSL_accept succeeds.
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, verifyClient);
}

HttpsServer::~HttpsServer() {
    if (listenFd_ >= 0) ::close(listenFd_);
    SSL_CTX_free(ctx_);
}

// The first pass compares with the list kept in memory. A miss rereads the folders and the second
// pass compares with the fresh list, so a certificate added while running is accepted without a
// restart. The lock is held during the file reads too, so other handshakes needing the list wait.
bool HttpsServer::isListedClient(X509* cert) {
    const std::string der = derOf(cert);
    std::lock_guard lock(listedLock_);
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (const std::string& listed : listed_)
            if (listed == der) return true;
        // Not among those read: the folders may have gained or renewed certificates since.
        listed_.clear();
        for (const auto& folder : p12Folders_)
            for (auto& c : p12FolderCertificates(folder)) listed_.push_back(std::move(c));
    }
    return false;
}

int HttpsServer::listen(const std::string& host, int port) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // SO_REUSEADDR lets a restarted server bind its port while old connections are still in
    // TIME_WAIT.
    const int on = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    // Only a numeric IPv4 address passes; a name such as "localhost" is refused.
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        throw std::runtime_error("endereço IPv4 inválido: " + host);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listenFd_, 128) != 0)
        throw std::runtime_error("não foi possível escutar em " + host + ":" + std::to_string(port) + ": " +
                                 std::strerror(errno));
    // With port 0 the system picks the port, so the real one is read back from the socket.
    socklen_t size = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

void HttpsServer::run() {
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Detached threads use this object through this, so it must outlive them; run itself never
        // returns.
        std::thread([this, fd] { serve(fd); }).detach();
    }
}

// Serves requests on one TLS connection until it closes; true when the handler
// asked for it cut.
bool HttpsServer::serveRequests(SSL* ssl, const std::string& clientCnpj) {
    // Lives as long as the connection: bytes read beyond one request are the start of the next.
    std::string buffer;
    for (;;) {
        std::size_t end;
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos && buffer.size() <= kMaxHeader)
            if (!readMore(ssl, buffer)) return false;
        // Reached when the head passes kMaxHeader with no blank line; the connection ends with no
        // reply.
        if (end == std::string::npos) return false;
        const Head head = parseHead(buffer.substr(0, end));
        buffer.erase(0, end + 4);
        // Such a client may hold back its body until it sees this interim answer, so it must go
        // out before the body is read.
        if (lower(head.header("expect")) == "100-continue" && !writeAll(ssl, "HTTP/1.1 100 Continue\r\n\r\n"))
            return false;
        HttpRequest request{head.method, head.path, head.header("content-type"), {}, clientCnpj};
        HttpReply reply;
        if (lower(head.header("transfer-encoding")) == "chunked") {
            // Failure here ends the connection unanswered, whereas a Content-Length above the
            // limit gets a 413.
            if (!readChunked(ssl, buffer, request.body)) return false;
        } else {
            // A missing Content-Length converts to 0, which means an empty body.
            const std::size_t length = std::strtoul(head.header("content-length").c_str(), nullptr, 10);
            if (length > kMaxBody) {
                reply.status = 413;
            } else {
                while (buffer.size() < length)
                    if (!readMore(ssl, buffer)) return false;
                request.body = buffer.substr(0, length);
                buffer.erase(0, length);
            }
        }
        // The status is still 200 unless the body was refused above, in which case the handler is
        // not called.
        if (reply.status == 200) reply = handler_(request);
        if (reply.kind == HttpReply::Kind::Cut) return true;
        // After a 413 the unread body is still on its way and would be taken for the next request,
        // so the connection has to close.
        const bool close = lower(head.header("connection")) == "close" || reply.status == 413;
        std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + statusText(reply.status) + "\r\n";
        out += "Content-Type: " + reply.contentType + "\r\n";
        out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        out += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
        out += reply.body;
        if (!writeAll(ssl, out) || close) return false;
    }
}

void HttpsServer::serve(int fd) {
    // TCP_NODELAY sends small replies at once instead of holding them to fill a packet.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    timeval idle{120, 0};  // an idle kept-alive connection ends after two minutes
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, fd);
    bool cut = false;
    if (SSL_accept(ssl) == 1) {
        // This call returns a reference of our own, hence the X509_free once the CNPJ is read.
        X509* peer = SSL_get1_peer_certificate(ssl);
        const std::string clientCnpj = certificateCnpj(peer);
        X509_free(peer);
        cut = serveRequests(ssl, clientCnpj);
    }
    // A cut connection ends without the TLS close: the client sees it broken, as
    // when a link or the authority's front fails.
    if (!cut) SSL_shutdown(ssl);
    ::shutdown(fd, SHUT_RDWR);
    // SSL_set_fd does not make the SSL object owner of the socket, so the descriptor is closed
    // separately.
    SSL_free(ssl);
    ::close(fd);
}

}  // namespace standin
