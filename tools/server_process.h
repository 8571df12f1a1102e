// Runs the invoice_server executable as a child process on a free loopback port, for the
// tests and the benchmarks. Its output (the "listening on HOST:PORT" line, then the call
// log) is drained continuously so the server never blocks on a full pipe.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tools {

class ServerProcess {
public:
    // Starts `executable --port 0 ARGS...` and waits up to `startTimeoutMs` for its
    // listening line. Raises platform::Error with the server's output when it does not come.
    ServerProcess(const std::string& executable, const std::vector<std::string>& args, int startTimeoutMs = 20000);
    ~ServerProcess();  // stop()
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    const std::string& host() const { return host_; }
    int port() const { return port_; }
    // "HOST:PORT", an IPv6 host in brackets.
    std::string address() const {
        const bool v6 = host_.find(':') != std::string::npos;
        return (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_);
    }

    // SIGTERM, then SIGKILL when it has not ended after `graceMs`. Returns the exit status
    // as waitpid gives it (-1 when already stopped).
    int stop(int graceMs = 10000);
    void kill();  // SIGKILL at once, as a crash would
    int pid() const { return pid_; }

    // Everything the server wrote so far (stdout and stderr).
    std::string output() const;

private:
    void drain();

    int pid_ = -1;
    int fd_ = -1;
    std::string host_;
    int port_ = 0;
    std::thread reader_;
    mutable std::string output_;
    struct Sync;
    std::unique_ptr<Sync> sync_;  // freed however the constructor or destructor ends
};

// The folder of the running executable (where the build puts every program).
std::string executableDir();

}  // namespace tools
