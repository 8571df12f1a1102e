// The server binary as a child process: its stdout read through a pipe, its log (stderr)
// kept in a file that can be read at any time, optionally under a given open-file limit.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace servertest {

struct FileLimit {
    rlim_t soft, hard;
};

class ServerProcess {
public:
    explicit ServerProcess(std::vector<std::string> args, std::optional<FileLimit> files = std::nullopt) {
        args.insert(args.begin(), INVOICE_SERVER_BIN);
        char logName[] = "/tmp/invoice_server_log_XXXXXX";
        const int log = mkstemp(logName);
        if (log < 0) throw std::runtime_error("mkstemp");
        logPath_ = logName;
        int out[2];
        if (pipe(out) != 0) {
            close(log);
            throw std::runtime_error("pipe");
        }
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        rlimit limit{};
        if (files) limit = {files->soft, files->hard};
        // Only async-signal-safe calls between fork and exec.
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            dup2(log, 2);
            close(out[0]);
            close(out[1]);
            close(log);
            if (files && setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(127);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        close(log);
        if (pid_ < 0) {
            close(out[0]);
            throw std::runtime_error("fork");
        }
        out_ = out[0];
    }
    ~ServerProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
        unlink(logPath_.c_str());
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // First line on stdout, or "" when the process ends without one.
    std::string firstLine() {
        std::string line;
        char c;
        while (read(out_, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    // The log written so far.
    std::string allStderr() const {
        std::ifstream in(logPath_, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void signal(int sig) { kill(pid_, sig); }
    pid_t pid() const { return pid_; }
    // A number of /proc/PID/status ("VmHWM:", "VmRSS:") in kB, 0 once the process is gone.
    std::uint64_t statusKb(const std::string& key) const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string k;
        std::uint64_t value = 0;
        for (std::string line; std::getline(status, line);) {
            std::istringstream fields(line);
            if (fields >> k && k == key && fields >> value) return value;
        }
        return 0;
    }
    // Exit status, or -signal when killed by one.
    int wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    // The exit status if the process has ended, without waiting.
    std::optional<int> exited() {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string logPath_;
};

}  // namespace servertest
