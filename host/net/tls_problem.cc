/*
 * Opens its own TLS connection to the server, takes the certificate presented there and judges it
 * in two steps: first its chain against the given roots, then the name or address that was
 * dialled. The first step to fail supplies the Portuguese text, so a name mismatch is reported
 * only for a chain that verifies. An empty answer also covers a connection, handshake or setup
 * that failed, so it means no more than that no problem was found.
 */
#include "host/net/tls_problem.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <ctime>
#include <memory>

namespace host {
namespace {

// Owns the descriptor, so each early return after the connection closes it; -1 means there is none
// to close.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Tries the resolved addresses in turn and stops at the first that connects. The caller must close
// the descriptor returned; -1 means that resolution or every attempt failed.
int connectTo(const std::string& host, int port, int timeoutMs) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) return -1;
    int fd = -1;
    for (const addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        // 2500 ms becomes 2 s and 500000 µs; the microseconds part must stay below one million.
        timeval tv{timeoutMs / 1000, static_cast<suseconds_t>(timeoutMs % 1000) * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);  // bounds connect too
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(fd);
            // Back to -1 so that the loop goes on to the next address and a closed descriptor is
            // never returned.
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd;
}

std::string dayOf(const ASN1_TIME* t) {
    std::tm tm{};
    if (ASN1_TIME_to_tm(t, &tm) != 1) return "data ilegível";
    char text[16];
    std::strftime(text, sizeof text, "%d/%m/%Y", &tm);
    return text;
}

bool isAddressLiteral(const std::string& host) {
    unsigned char buf[16];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

std::string subjectName(X509* cert) {
    char cn[256] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn);
    return cn;
}

// The verification's outcome against `rootsPem` as the user reads it; empty when it verifies.
std::string chainProblem(X509* leaf, STACK_OF(X509) * chain, const std::string& rootsPem) {
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(rootsPem.data(), static_cast<int>(rootsPem.size())),
                                                  BIO_free);
    while (X509* root = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        // The store takes its own reference to the root, so the one read here is still freed.
        X509_STORE_add_cert(store.get(), root);
        X509_free(root);
    }
    // The reading loop ends on a PEM error, which would otherwise stay in the thread's OpenSSL
    // error queue for later calls to find.
    ERR_clear_error();
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(), X509_STORE_CTX_free);
    if (!store || !ctx || X509_STORE_CTX_init(ctx.get(), store.get(), leaf, chain) != 1) return {};
    if (X509_verify_cert(ctx.get()) == 1) return {};
    switch (X509_STORE_CTX_get_error(ctx.get())) {
    case X509_V_ERR_CERT_HAS_EXPIRED: return "venceu em " + dayOf(X509_get0_notAfter(leaf));
    case X509_V_ERR_CERT_NOT_YET_VALID: return "só vale a partir de " + dayOf(X509_get0_notBefore(leaf));
    default:
        return "não foi emitido por uma autoridade certificadora que esta estação aceita (a configurada em "
               "server/ca)";
    }
}

}  // namespace

std::string serverCertificateProblem(const std::string& host, int port, const std::string& rootsPem, int timeoutMs) {
    Fd socket{connectTo(host, port, timeoutMs)};
    if (socket.fd < 0) return {};
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    if (!context) return {};
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);  // the checks follow, each named
    SSL_CTX_set_alpn_protos(context.get(), reinterpret_cast<const unsigned char*>("\x02h2"), 3);
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context.get()), SSL_free);
    if (!ssl) return {};
    // Server name indication carries host names only, so an address literal is not sent.
    if (!isAddressLiteral(host)) SSL_set_tlsext_host_name(ssl.get(), host.c_str());
    SSL_set_fd(ssl.get(), socket.fd);
    if (SSL_connect(ssl.get()) != 1) {
        ERR_clear_error();
        return {};
    }
    // This call hands over a reference that must be freed, while the chain passed on below still
    // belongs to ssl.
    std::unique_ptr<X509, decltype(&X509_free)> leaf(SSL_get1_peer_certificate(ssl.get()), X509_free);
    if (!leaf) return {};
    std::string problem = chainProblem(leaf.get(), SSL_get_peer_cert_chain(ssl.get()), rootsPem);
    if (problem.empty()) {
        // An address literal is compared with the certificate's IP entries, a host name with its
        // DNS names.
        const bool matches = isAddressLiteral(host) ? X509_check_ip_asc(leaf.get(), host.c_str(), 0) == 1
                                                    : X509_check_host(leaf.get(), host.c_str(), 0, 0, nullptr) == 1;
        if (!matches) problem = "foi emitido para " + subjectName(leaf.get()) + ", não para " + host;
    }
    SSL_shutdown(ssl.get());
    ERR_clear_error();
    return problem;
}

}  // namespace host
