// One soak client: random work through the screen's connection component, with the
// screen's datasets and deltas, for a bounded time. Every write and read goes into the
// journal with what the client believes of it. On a transport failure the client turns to
// the next server address; a write whose answer was lost is never sent again as it was.
// With a user the client logs in first, every call carries its session (any refusal of it
// is a fault the run reports), and at the end it logs out and sees the session refused.
#pragma once

#include "tools/soak/journal.h"
#include "tools/soak/tags.h"

#include <memory>
#include <string>
#include <vector>

namespace soak {

struct SessionOptions {
    int client = 0;  // 0..99: part of every tag this client writes
    std::vector<std::string> servers;  // "HOST:PORT", tried in turn
    int seconds = 60;
    unsigned seed = 1;
    int deadlineMs = 5000;
    // The client's own user on a store with users, and the password it was created with
    // (changed at the first login, as a new user must); empty: a store without users.
    std::string user, password;
};

class Session {
public:
    Session(SessionOptions options, Journal& journal);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    void run();  // until the time is up

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace soak
