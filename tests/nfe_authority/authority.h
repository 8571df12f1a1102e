// The stand-in authorizer's rules: the answer (a ret... message of layout 4.00
// or events 1.00) to each request message, deciding by the official schemas,
// the signature, the transmitter's certificate and its own base. One request at
// a time.
#pragma once

#include "tests/nfe_authority/authority_base.h"
#include "tests/nfe_authority/schema_set.h"

#include <libxml/tree.h>

#include <cstdint>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>

namespace standin {

struct AuthorityConfig {
    std::string environment = "2";  // tpAmb this endpoint serves
    std::string verAplic = "STANDIN-4.00";
    int cancelHours = 24;  // cancellation allowed until this long after the authorization
    int oldestIssueDays = 30;  // an older dhEmi is refused (228)
    int futureToleranceSeconds = 300;  // a dhEmi further ahead of the clock is refused (703)
};

// The services, by the name of their namespace in the contract.
inline constexpr const char* kStatus = "NFeStatusServico4";
inline constexpr const char* kAuthorization = "NFeAutorizacao4";
inline constexpr const char* kReceipt = "NFeRetAutorizacao4";
inline constexpr const char* kConsultation = "NFeConsultaProtocolo4";
inline constexpr const char* kEvent = "NFeRecepcaoEvento4";
inline constexpr const char* kVoiding = "NFeInutilizacao4";

struct Request {
    std::string service;
    xmlDoc* message = nullptr;  // the document inside nfeDadosMsg
    std::string clientCnpj;  // of the TLS client certificate
    std::time_t now = 0;  // the stand-in's clock for this request
    int receiptPolls = 1;  // 105 answers for a new receipt
    bool asynchronous = false;  // answer a lot by a receipt even when it asks for
                                // a synchronous answer
};

struct Answer {
    std::string xml;  // the ret... element, with its namespace declared
    std::string schema;  // the file it must be valid against
};

class Authority {
public:
    Authority(AuthorityBase& base, const SchemaSet& schemas, AuthorityConfig config);

    // Empty xml when the service is unknown.
    Answer answer(const Request& request);
    // The service's answer saying it is unavailable (108 or 109), touching
    // nothing.
    Answer unavailable(const Request& request, int code);

private:
    Answer status(const Request& r, int forced);
    Answer authorization(const Request& r, int forced);
    Answer receipt(const Request& r, int forced);
    Answer consultation(const Request& r, int forced);
    Answer event(const Request& r, int forced);
    Answer voiding(const Request& r, int forced);

    struct Status {
        std::string code, reason;
    };
    // A query's refusal before its own rules: unavailable, outside its schema, another environment.
    std::optional<Status> queryRefusal(const Request& r, int forced, const char* schema) const;
    NoteOutcome judgeNote(const Request& r, xmlNode* nfe);
    std::string protNFe(const NoteOutcome& n) const;
    std::string judgeEvent(const Request& r, xmlNode* evento);

    AuthorityBase& base_;
    const SchemaSet& schemas_;
    AuthorityConfig config_;
    std::mutex mutex_;
};

// "AAAA-MM-DDThh:mm:ss-03:00", Brasília's time of `t`.
std::string brasiliaTime(std::time_t t);
// The instant a TDateTimeUTC text names; -1 when it is not one.
std::int64_t parseDateTime(const std::string& text);

}  // namespace standin
