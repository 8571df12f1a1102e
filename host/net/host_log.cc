/*
 * Keeps one process-wide sink behind one mutex and gives each line to it, or to standard error
 * while it is empty. The sink runs with the mutex held, so it must not log or replace itself.
 */
#include "host/net/host_log.h"

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace host {
namespace {

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

HostLogSink& sink() {
    static HostLogSink s;
    return s;
}

}  // namespace

HostLogSink setHostLogSink(HostLogSink next) {
    std::lock_guard lock(sinkMutex());
    HostLogSink previous = std::move(sink());
    sink() = std::move(next);
    return previous;
}

void logHostLine(const std::string& line) {
    std::lock_guard lock(sinkMutex());
    if (sink()) {
        sink()(line);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line.c_str());
    std::fflush(stderr);
}

}  // namespace host
