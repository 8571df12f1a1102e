// One call's work on a pooled storage connection, with its outcome for the answer and the
// log: refusals and failures become texts, and a transaction that met a lock timeout or a
// deadlock runs again a few times, while the caller still waits for it.
#pragma once

#include "server/storage/connection_pool.h"

#include <functional>
#include <string>

namespace server {

struct CallOutcome {
    bool ok = true;
    bool refused = false;  // a rule of the data refused the call (not a failure of the server)
    std::string message;  // for the user
    std::string logNote;  // for the log: no values, no secrets
    int attempts = 0;  // runs of the work (more than one after busy storage)
};

inline constexpr int kCallAttempts = 5;

// A failure of a write ends its message with "nada foi gravado"; a read's never does.
enum class CallKind { Read, Write };

// What the user reads of a failure: the cause, and for a write that nothing was stored.
std::string failureText(const std::string& cause, CallKind kind);

// Runs `work` on a connection of `pool`. A busy storage (DbErrorKind::Busy) runs it again
// after a short pause, at most kCallAttempts times in all, and never once `gaveUp` says the
// caller is gone (cancelled, or its deadline passed): nobody would read the answer, and the
// retry would only hold a connection and locks. `beforeRetry` resets what a run collected.
// A fault of the store (faultOfTheStore) drops the connection, so the next call reopens.
CallOutcome runCall(ConnectionPool& pool, CallKind kind, const std::function<void(Database&)>& work,
                    const std::function<bool()>& gaveUp, const std::function<void()>& beforeRetry = {});

}  // namespace server
