// Watches the server's own listening socket. The transport stops accepting for good after
// an accept fails for want of descriptors, while the process stays alive: the kernel then
// keeps connections queued on the socket that nobody takes. A queue that stays non-empty
// through a whole window means the listener is lost; the watch reports it once, so that
// the server can exit non-zero and be restarted by its service manager.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace server {

class ListenerWatch {
public:
    // `port`: the bound TCP port; `lost` runs once, on the watch's thread.
    ListenerWatch(int port, std::function<void()> lost, std::chrono::milliseconds interval = std::chrono::seconds(1),
                  int samples = 5);
    ~ListenerWatch();
    ListenerWatch(const ListenerWatch&) = delete;
    ListenerWatch& operator=(const ListenerWatch&) = delete;

private:
    void run();
    bool queueWaiting();  // connections wait on the listener to be accepted

    int port_;
    std::function<void()> lost_;
    std::chrono::milliseconds interval_;
    int samples_;
    int fd_ = -1;  // the transport's listening descriptor, found in /proc/self/fd
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace server
