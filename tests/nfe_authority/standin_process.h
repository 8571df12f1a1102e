// nfe_authority_standin started as a process for a test, a benchmark or the
// soak's helpers: its port read from its listening line, stopped (SIGTERM) with
// the object.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace standin {

class StandinProcess {
public:
    // Starts `binary` with `arguments` (a --port is the caller's) and waits for
    // its listening line; throws std::runtime_error with its standard error when
    // it ends first.
    StandinProcess(const std::string& binary, const std::vector<std::string>& arguments);
    ~StandinProcess();
    StandinProcess(const StandinProcess&) = delete;
    StandinProcess& operator=(const StandinProcess&) = delete;

    int port() const { return port_; }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
    // Stops it (SIGKILL) and waits, so a new one can be started on the same base.
    void kill();

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace standin
