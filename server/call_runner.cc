/*
 * Runs a call's work on a pooled connection and turns success, or the exception caught, into a
 * CallOutcome. The work may run several times, each on a freshly acquired connection, so it must
 * bear being repeated. The connection handle is destroyed before an outer handler runs, so the
 * pause before a retry does not hold it.
 */
#include "server/call_runner.h"

#include "platform/data/errors.h"
#include "server/service_error.h"

#include <chrono>
#include <thread>

namespace server {

CallOutcome runCall(ConnectionPool& pool, const std::function<void(Database&)>& work,
                    const std::function<bool()>& gaveUp, const std::function<void()>& beforeRetry) {
    for (int attempt = 1;; ++attempt) {
        try {
            auto db = pool.acquire();
            try {
                work(*db);
            } catch (const DatabaseError& e) {
                // Done in the inner handler because db no longer exists in the outer ones.
                if (e.kind() == DbErrorKind::Connection) db.discard();
                throw;
            }
            return {true, false, {}, {}, attempt};
        } catch (const ServiceError& e) {
            // Refusals give the user their own text; failures below give a fixed one and keep the
            // detail for the log note.
            return {false, true, e.what(), "recusado", attempt};
        } catch (const DatabaseError& e) {
            // A fifth busy run falls through and is reported as a storage failure.
            if (e.kind() == DbErrorKind::Busy && attempt < kCallAttempts) {
                if (gaveUp && gaveUp())
                    return {false, false, "A chamada foi cancelada ou passou do prazo; nada foi gravado.",
                            "armazenamento ocupado; o cliente desistiu antes de nova tentativa", attempt};
                if (beforeRetry) beforeRetry();
                // Waits 20, 40, 60 and 80 ms after runs 1 to 4, so 200 ms in all at most.
                std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
                continue;
            }
            const bool unavailable = e.kind() == DbErrorKind::Connection;
            return {false, false,
                    unavailable ? "O armazenamento do servidor está indisponível; nada foi gravado."
                                : "Falha no armazenamento do servidor; nada foi gravado.",
                    std::string("erro de armazenamento: ") + e.what(), attempt};
        } catch (const platform::Error& e) {
            return {false, true, e.what(), "recusado (dados)", attempt};
        } catch (const std::exception& e) {
            return {false, false, "Erro interno do servidor; nada foi gravado.",
                    std::string("erro interno: ") + e.what(), attempt};
        }
    }
}

}  // namespace server
