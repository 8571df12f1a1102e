// The stand-in's HTTPS front: TLS on a loopback socket with OpenSSL, a client
// certificate required and checked against the configured trust, HTTP/1.1 with
// connections kept open. Each connection has its own thread; each request body
// goes to the handler, whose reply says whether to answer, to cut the
// connection, or to answer with the given bytes as is.
#pragma once

#include <openssl/ssl.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace standin {

struct HttpRequest {
    std::string method, path, contentType, body;
    std::string clientCnpj;  // of the client certificate; empty when it names none
};

struct HttpReply {
    enum class Kind { Answer, Cut } kind = Kind::Answer;
    int status = 200;
    std::string contentType = "application/soap+xml; charset=utf-8";
    std::string body;
};

using RequestHandler = std::function<HttpReply(const HttpRequest&)>;

struct TlsSettings {
    std::string certificateFile, keyFile;  // the server's own, PEM
    std::vector<std::string> trustedFiles;  // PEM: CA certificates or self-signed client certificates
    // Client certificates accepted as they are: those of every NAME.p12 there (its password
    // in NAME.senha), read again when a client presents one not among those read.
    std::vector<std::string> trustedP12Folders;
};

class HttpsServer {
public:
    // Throws std::runtime_error when the certificates do not load or nothing is
    // trusted.
    HttpsServer(const TlsSettings& tls, RequestHandler handler);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // Binds host:port (0: any free port); returns the port bound.
    int listen(const std::string& host, int port);
    // Accepts connections until the process ends.
    [[noreturn]] void run();

    // True when `cert` is one of the p12 folders' certificates.
    bool isListedClient(X509* cert);

private:
    void serve(int fd);
    bool serveRequests(SSL* ssl, const std::string& clientCnpj);

    SSL_CTX* ctx_ = nullptr;
    RequestHandler handler_;
    int listenFd_ = -1;
    std::vector<std::string> p12Folders_;
    std::mutex listedLock_;
    std::vector<std::string> listed_;  // DER
};

}  // namespace standin
