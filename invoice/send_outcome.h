// What a change log sent with an unknown outcome (the connection broke after the request
// left) did on the server, judged from the rows stored now: applied, not applied, or
// neither (someone else changed them meanwhile).
#pragma once

#include "platform/data/delta.h"
#include "platform/data/errors.h"
#include "platform/data/packet.h"

#include <string>
#include <vector>

namespace cot {

enum class SendOutcome { Applied, NotApplied, Undetermined };

// A send that met a broken connection, once its outcome was looked for: not applied,
// undetermined, or not checked at all (the stored rows could not be read).
class UnknownOutcome : public platform::Error {
public:
    UnknownOutcome(const std::string& text, SendOutcome outcome, bool checked)
        : platform::Error(text), outcome(outcome), checked(checked) {}
    SendOutcome outcome;
    bool checked;
};

// `stored` holds at least every stored row the delta's keys could name (more is fine), with
// the delta's key fields. Inserts count as applied when their key is stored and as not
// applied when it is not; modifications by the values they changed; deletions by their
// key's absence. A delta is applied as a whole or not at all, so rows that disagree make
// the outcome undetermined.
SendOutcome sendOutcome(const platform::Delta& delta, const platform::Packet& stored,
                        const std::vector<std::string>& keyFields);

}  // namespace cot
