/*
 * Forks and execs a server with stdout and stderr joined in one pipe, and learns its address from
 * the listening line in what comes out. The constructor starts a thread running drain(), then
 * waits on the condition variable until the line, the end of output or the deadline arrives. Both
 * threads share output_ and the eof flag under Sync's mutex. stop() reaps the child before it
 * joins the thread and closes the pipe, and the destructor and kill() go through it.
 */
#include "tools/server_process.h"

#include "platform/data/errors.h"
#include "proto/listening_line.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace tools {

struct ServerProcess::Sync {
    std::mutex mutex;
    std::condition_variable changed;
    bool eof = false;
};

namespace {

// The listening line among the complete lines written so far.
std::optional<rdm::ListeningAddress> listeningAddressIn(const std::string& output) {
    // Text after the last newline is ignored, so an address cut in half by a read is not parsed
    // early.
    std::size_t start = 0;
    for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
        if (auto address = rdm::parseListeningLine(std::string_view(output).substr(start, end - start))) return address;
    return std::nullopt;
}

}  // namespace

std::string executableDir() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string path(buf, static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/'));
}

ServerProcess::ServerProcess(const std::string& executable, const std::vector<std::string>& args, int startTimeoutMs)
    : sync_(std::make_unique<Sync>()) {
    int pipeFds[2];
    // Close-on-exec drops both pipe ends at execv, while the copies dup2 makes stay open as the
    // child's output. The parent also closes its own write end, or read() would never report the
    // end.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw platform::Error("Não foi possível criar o canal com o servidor.");
    std::vector<std::string> argv = {executable, "--port", "0"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    cargv.reserve(argv.size() + 1);
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::execv(executable.c_str(), cargv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    fd_ = pipeFds[0];
    if (pid_ < 0) {
        ::close(fd_);
        throw platform::Error("Não foi possível iniciar " + executable + ".");
    }
    reader_ = std::thread([this] { drain(); });

    std::unique_lock lock(sync_->mutex);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(startTimeoutMs);
    std::optional<rdm::ListeningAddress> address;
    while (!(address = listeningAddressIn(output_))) {
        if (sync_->eof || sync_->changed.wait_until(lock, until) == std::cv_status::timeout) {
            const std::string out = output_;
            // drain() needs this mutex to record the end of output and stop() joins drain(), so
            // holding it here would deadlock.
            lock.unlock();
            // No destructor runs for an object whose constructor throws, and destroying a joinable
            // thread ends the program.
            stop(2000);
            throw platform::Error("O servidor " + executable + " não começou a escutar. Saída:\n" + out);
        }
    }
    host_ = address->host;
    port_ = address->port;
}

ServerProcess::~ServerProcess() { stop(); }

void ServerProcess::drain() {
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        std::lock_guard lock(sync_->mutex);
        if (n <= 0) {
            sync_->eof = true;
            sync_->changed.notify_all();
            return;
        }
        // Keeps the start and the latest output; the call log of a long run is dropped.
        if (output_.size() > (1u << 20)) output_.erase(4096, output_.size() - 4096 - (1u << 16));
        // A text past 1 MiB has just been cut to its first 4096 and last 65536 bytes, 69632 in
        // all.
        output_.append(buf, static_cast<std::size_t>(n));
        sync_->changed.notify_all();
    }
}

std::string ServerProcess::output() const {
    std::lock_guard lock(sync_->mutex);
    return output_;
}

int ServerProcess::stop(int graceMs) {
    // The guard matters beyond a repeated stop: kill(2) with -1 signals every process it may.
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        ::usleep(10000);
    }
    pid_ = -1;
    // The join comes before the close, so that drain() never reads a descriptor number already
    // reused.
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return status;
}

void ServerProcess::kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    stop(5000);
}

}  // namespace tools
