/*
 * Samples the accept queue of the process's own listening socket from a background thread. Each
 * sample either lengthens or clears a run of non-empty readings, and a long enough run calls the
 * callback and ends the thread. The destructor stops the thread through a flag and a condition
 * variable, then joins it.
 */
#include "server/listener_watch.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdlib>

namespace server {
namespace {

// A listening TCP socket bound to `port`.
bool isListenerOn(int fd, int port) {
    int listening = 0;
    socklen_t len = sizeof listening;
    // This also rejects descriptors that are not sockets, because getsockopt fails on them.
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening) return false;
    sockaddr_storage addr{};
    len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return false;
    if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port) == port;
    if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port) == port;
    return false;
}

// Needs a free descriptor of its own: found once at start, while there are some.
int findListener(int port) {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    int found = -1;
    while (dirent* e = readdir(dir)) {
        const int fd = std::atoi(e->d_name);
        // "." and ".." would read as descriptor 0, and the directory's own descriptor closes with
        // the scan.
        if (e->d_name[0] != '.' && fd != dirfd(dir) && isListenerOn(fd, port)) {
            found = fd;
            break;
        }
    }
    closedir(dir);
    return found;
}

}  // namespace

ListenerWatch::ListenerWatch(int port, std::function<void()> lost, std::chrono::milliseconds interval, int samples)
    : port_(port), lost_(std::move(lost)), interval_(interval), samples_(samples), fd_(findListener(port)) {
    thread_ = std::thread([this] { run(); });
}

ListenerWatch::~ListenerWatch() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // The callback must not destroy the watch, as the thread would then join itself.
    thread_.join();
}

bool ListenerWatch::queueWaiting() {
    // A kept number may have been closed and reused, so it is checked at every sample and searched
    // for again if it no longer fits.
    if (fd_ < 0 || !isListenerOn(fd_, port_)) fd_ = findListener(port_);
    if (fd_ < 0) return false;
    tcp_info info{};
    socklen_t len = sizeof info;
    if (getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return false;
    return info.tcpi_unacked > 0;  // on a listener: connections waiting to be accepted
}

void ListenerWatch::run() {
    int waitingSamples = 0;
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, interval_, [this] { return stop_; })) {
        // Readings must be consecutive: with 5 samples, four non-empty ones and an empty one start
        // again from 0.
        waitingSamples = queueWaiting() ? waitingSamples + 1 : 0;
        if (waitingSamples >= samples_) {
            // Unlocked so that the destructor can take the mutex while the callback runs.
            lock.unlock();
            lost_();
            return;
        }
    }
}

}  // namespace server
