// A minimal HTTPS server on loopback for the authority client's own tests: it requires a
// client certificate, keeps connections open (HTTP/1.1 keep-alive) and answers each POST
// with what the test's handler says, or cuts the connection instead.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace servertest {

struct HttpRequest {
    std::string path, contentType, body;
    std::string clientSubject;  // the TLS client certificate's subject (one line)
};

struct HttpReply {
    enum class Action { Answer, CutConnection } action = Action::Answer;
    int status = 200;
    std::string body;
};

class HttpsResponder {
public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;
    explicit HttpsResponder(Handler handler);
    ~HttpsResponder();
    HttpsResponder(const HttpsResponder&) = delete;
    HttpsResponder& operator=(const HttpsResponder&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path) const;  // https://localhost:PORT/path
    // The server certificate (PEM), for the client's CA bundle.
    const std::string& certificatePem() const { return certificatePem_; }
    int connectionsAccepted() const { return connections_; }
    std::vector<HttpRequest> requests() const;

private:
    void serve();
    void converse(int fd);

    Handler handler_;
    int listener_ = -1, port_ = 0;
    std::string certificatePem_;
    void* ctx_ = nullptr;  // SSL_CTX
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex lock_;
    std::vector<HttpRequest> requests_;
    std::thread thread_;
    std::vector<std::thread> conversations_;  // one per connection, joined at the end
};

}  // namespace servertest
