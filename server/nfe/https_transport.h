// HTTPS POSTs to the tax authority through libcurl: the company's A1 certificate as the TLS
// client certificate (installed on the TLS context from memory, never written to a file),
// the authority's chain checked against a CA bundle, the connection kept for the next call.
#pragma once

#include "server/nfe/certificate.h"

#include <atomic>
#include <mutex>
#include <string>

typedef void CURL;

namespace server::nfe {

struct TransportSettings {
    std::string caBundle;  // PEM file of the authorities' CAs; empty: the system's
    long connectTimeoutMs = 10000;
    long timeoutMs = 60000;  // the whole call, answer included
    const std::atomic<bool>* abort = nullptr;  // when set and true, a call in flight ends (of unknown outcome)
};

// What became of a request. NotSent: nothing reached the authority (no connection, TLS
// refused), so sending again is safe. Unknown: the request may have been processed and
// its answer is lost (timeout, cut connection, HTTP failure).
enum class Delivery { Answered, NotSent, Unknown };

struct HttpAnswer {
    Delivery delivery = Delivery::NotSent;
    long status = 0;
    std::string body;
    std::string problem;  // why it is not Answered (Portuguese, with libcurl's detail)
};

class HttpsTransport {
public:
    HttpsTransport(Certificate client, TransportSettings settings);
    ~HttpsTransport();
    HttpsTransport(const HttpsTransport&) = delete;
    HttpsTransport& operator=(const HttpsTransport&) = delete;

    // One call at a time per transport; a second caller waits.
    HttpAnswer post(const std::string& url, const std::string& contentType, const std::string& body);

    const Certificate& clientCertificate() const { return client_; }

private:
    Certificate client_;
    TransportSettings settings_;
    std::mutex busy_;
    CURL* curl_ = nullptr;
};

}  // namespace server::nfe
