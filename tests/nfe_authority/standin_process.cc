/*
 * Runs a server binary as a child process and learns its port by reading the child's standard
 * output through a pipe until a line parses as a listening line. The constructor blocks until
 * then; afterwards pid_ tells kill() and the destructor whether a child is left to signal and
 * reap.
 */
#include "tests/nfe_authority/standin_process.h"

#include "proto/listening_line.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace standin {

StandinProcess::StandinProcess(const std::string& binary, const std::vector<std::string>& arguments) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        std::vector<char*> argv{const_cast<char*>(binary.c_str())};
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // The parent's write end is closed by now, so fgets sees end of file if the child exits
    // without printing the line.
    FILE* lines = ::fdopen(out[0], "r");
    char line[512];
    while (std::fgets(line, sizeof line, lines)) {
        if (const auto address = rdm::parseListeningLine(line)) {
            port_ = address->port;
            break;
        }
    }
    std::fclose(lines);  // later output goes nowhere; the stand-in writes none but
                         // this line
    if (port_ == 0) {
        // A constructor that throws runs no destructor, so the child is reaped here.
        kill();
        throw std::runtime_error("nfe_authority_standin terminou sem escutar (veja sua saída de erro)");
    }
}

StandinProcess::~StandinProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

void StandinProcess::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // Keeps the destructor or a second kill() from signalling a pid already reaped.
    pid_ = -1;
}

}  // namespace standin
