// One call to a web service of the tax authority: the request checked against its official
// schema before it leaves, sent in its SOAP envelope over the company's HTTPS transport, and
// the answer checked against its ret... schema. An answer that fails its schema, or that
// never came, leaves the call of unknown outcome: never a success.
#pragma once

#include "server/nfe/authority_messages.h"
#include "server/nfe/authorizers.h"
#include "server/nfe/https_transport.h"
#include "server/nfe/nfe_schema.h"

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace server::nfe {

// What is sent, each with its request and answer schemas.
enum class AuthorityMessage { Status, Authorization, Receipt, Consultation, Cancellation, Correction, Voiding };

WebService serviceOf(AuthorityMessage m);

// A request its schema refuses: a fault of ours or of the note's data; nothing was sent.
class RequestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The request and answer schemas of every message, parsed once from the folder
// scripts/nfe-schemas fills (or the one a setting names).
class AuthoritySchemas {
public:
    explicit AuthoritySchemas(const std::string& folder);
    // The schemas of `folder`, parsed on first use and kept for the process. Throws as
    // the constructor does (and again on the next use: nothing is kept of a failure).
    static const AuthoritySchemas& of(const std::string& folder);
    const NFeSchema& request(AuthorityMessage m) const;
    const NFeSchema& answer(AuthorityMessage m) const;
    const NFeSchema& nfeProc() const { return *nfeProc_; }

private:
    std::map<AuthorityMessage, std::pair<std::unique_ptr<NFeSchema>, std::unique_ptr<NFeSchema>>> schemas_;
    std::unique_ptr<NFeSchema> nfeProc_;
};

struct CallOutcome {
    Delivery delivery = Delivery::NotSent;
    AuthorityAnswer answer;  // when Answered
    std::string problem;  // when not Answered (Portuguese)
};

class AuthorityClient {
public:
    AuthorityClient(const AuthoritySchemas& schemas, HttpsTransport& transport)
        : schemas_(schemas), transport_(transport) {}

    // Throws RequestError when `request` fails its schema. `beforeSend` runs once the
    // request passed its schema, right before it leaves (what must be stored first).
    CallOutcome call(AuthorityMessage message, const std::string& url, const ParsedXml& request,
                     const std::function<void()>& beforeSend = {});
    // The same for a request not parsed yet; RequestError when it is no XML.
    CallOutcome call(AuthorityMessage message, const std::string& url, std::string request);

private:
    const AuthoritySchemas& schemas_;
    HttpsTransport& transport_;
};

}  // namespace server::nfe
