/*
 * Speaks just enough TLS and HTTP/1.1 over OpenSSL for a client to hold a conversation with a
 * test's handler. The constructor makes a certificate, listens on a port the system chooses and
 * starts a thread that accepts connections and gives each one its own thread. That thread reads a
 * request, records it under the lock, calls the handler and writes the reply or drops the
 * connection. Handlers run on those threads, so two connections can call the handler at once. All
 * loops watch one atomic stop flag, which the destructor sets before it joins the threads.
 */
#include "tests/server/https_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace servertest {
namespace {

// A self-signed server certificate for localhost and 127.0.0.1.
std::pair<EVP_PKEY*, X509*> makeServerCertificate() {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* cert = X509_new();
    // X.509 counts versions from zero, so 2 means version 3, the one that allows the extensions
    // added below.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from an hour ago until a day from now, so a small difference between clocks does not
    // make it "not yet valid".
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX v3;
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    // Clients match the host against the alternative names, and url() uses localhost. CA:TRUE lets
    // the certificate stand as its own authority in the client's bundle.
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
        // X509_add_ext stores a copy, so the extension is still ours to free.
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers every field set above. The caller owns both
    // returned pointers.
    X509_sign(cert, key, EVP_sha256());
    return {key, cert};
}

std::string pemOf(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The data pointer leads into the BIO's own memory, so the text is copied out before the BIO
    // is freed.
    std::string out(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return out;
}

int acceptAnyClient(int, X509_STORE_CTX*) { return 1; }  // the client's chain is not what is tested here

std::string lower(std::string s) {
    // tolower is undefined for negative values other than EOF, which a plain char above 127 can
    // be; hence the cast to unsigned char.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

HttpsResponder::HttpsResponder(Handler handler) : handler_(std::move(handler)) {
    auto [key, cert] = makeServerCertificate();
    certificatePem_ = pemOf(cert);
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx, cert);
    SSL_CTX_use_PrivateKey(ctx, key);
    // The handshake fails when the client sends no certificate, but whatever certificate it sends
    // is accepted.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, acceptAnyClient);
    // Resumed sessions of a client that was verified need a context id.
    static const unsigned char kSessionContext[] = "https_responder";
    SSL_CTX_set_session_id_context(ctx, kSessionContext, sizeof kSessionContext - 1);
    // The context holds its own references to the certificate and the key, so ours can go here.
    X509_free(cert);
    EVP_PKEY_free(key);
    ctx_ = ctx;
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 16) != 0)
        throw std::runtime_error("responder: cannot listen");
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    // The address was bound with port 0, so the real port is read back here. This comes before the
    // thread starts, so port() and url() are right as soon as the object exists.
    port_ = ntohs(addr.sin_port);
    // Started last: serve() uses the listener and the TLS context at once.
    thread_ = std::thread([this] { serve(); });
}

HttpsResponder::~HttpsResponder() {
    // The order matters. Once the accepting thread has ended, conversations_ can no longer grow
    // and can be walked without a lock. The TLS context goes last because the conversations use
    // it.
    stopping_ = true;
    thread_.join();
    for (std::thread& t : conversations_) t.join();
    ::close(listener_);
    SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::string HttpsResponder::url(const std::string& path) const {
    return "https://localhost:" + std::to_string(port_) + path;
}

std::vector<HttpRequest> HttpsResponder::requests() const {
    std::lock_guard lock(lock_);
    return requests_;
}

void HttpsResponder::serve() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        // The 50 ms limit brings the loop back to the stop flag even when nobody connects.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) continue;
        ++connections_;
        conversations_.emplace_back([this, fd] {
            converse(fd);
            ::close(fd);
        });
    }
}

// Serves requests on one connection until the client closes it or a reply cuts it.
void HttpsResponder::converse(int fd) {
    // Frees the session on every return below. It does not close the socket, which the thread's
    // lambda does afterwards.
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(static_cast<SSL_CTX*>(ctx_)), SSL_free);
    SSL_set_fd(ssl.get(), fd);
    // A client that fails the handshake has already been counted in connections_, but leaves no
    // request.
    if (SSL_accept(ssl.get()) != 1) return;
    std::string subject;
    if (X509* peer = SSL_get1_peer_certificate(ssl.get())) {
        char line[512];
        X509_NAME_oneline(X509_get_subject_name(peer), line, sizeof line);
        subject = line;
        X509_free(peer);
    }
    std::string buffer;
    char chunk[16384];
    while (!stopping_) {
        const std::size_t end = buffer.find("\r\n\r\n");
        if (end == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            // Bytes that OpenSSL has already decrypted no longer show on the socket, so poll alone
            // could wait for data that is already here.
            if (SSL_pending(ssl.get()) == 0 && ::poll(&p, 1, 50) <= 0) continue;
            const int n = SSL_read(ssl.get(), chunk, sizeof chunk);
            if (n <= 0) return;
            buffer.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        HttpRequest request;
        request.clientSubject = subject;
        const std::string head = buffer.substr(0, end);
        const std::size_t sp = head.find(' ');
        // For "POST /ws/a HTTP/1.1" the first space is at 4 and the second at 10, so this takes 10
        // - 4 - 1 = 5 characters from 5: "/ws/a". The method is not kept.
        request.path = head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
        std::size_t length = 0;
        // at stands on the line break before the header to read, which skips the request line. The
        // last header has no break after it, since head stops before the blank line, so it takes
        // the rest.
        for (std::size_t at = head.find("\r\n"); at != std::string::npos;) {
            const std::size_t next = head.find("\r\n", at + 2);
            const std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
                const std::string field = lower(line.substr(0, colon));
                const std::string value = line.substr(line.find_first_not_of(' ', colon + 1));
                if (field == "content-length") length = std::stoul(value);
                if (field == "content-type") request.contentType = value;
            }
            at = next;
        }
        // The 4 is the blank line's "\r\n\r\n". With a head of 100 bytes and a Content-Length of
        // 20, reading goes on until 124 bytes are there.
        while (buffer.size() < end + 4 + length) {
            const int n = SSL_read(ssl.get(), chunk, sizeof chunk);
            if (n <= 0) return;
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
        request.body = buffer.substr(end + 4, length);
        // Whatever follows the body belongs to the next request on this connection and stays in
        // the buffer.
        buffer.erase(0, end + 4 + length);
        {
            std::lock_guard lock(lock_);
            // Recorded before the handler runs, so requests() also shows those whose connection is
            // cut. The lock is released first, so a handler may call requests() itself.
            requests_.push_back(request);
        }
        const HttpReply reply = handler_(request);
        // Returning here sends neither a reply nor a TLS close notice: the client just sees the
        // connection end.
        if (reply.action == HttpReply::Action::CutConnection) return;
        // The length tells the client where the reply ends, as the connection stays open for the
        // next request.
        const std::string out = "HTTP/1.1 " + std::to_string(reply.status) +
                                " X\r\nContent-Type: application/soap+xml; "
                                "charset=utf-8\r\nContent-Length: " +
                                std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
        if (SSL_write(ssl.get(), out.data(), static_cast<int>(out.size())) <= 0) return;
    }
}

}  // namespace servertest
