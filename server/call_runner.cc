/*
 * Turns one piece of storage work into a CallOutcome, so that the exceptions handled here become
 * texts instead of reaching the caller. An inner handler deals with the connection while it is
 * still in scope; the outer ones sort the exception into a refusal, another run or a failure. For
 * storage and internal failures the user reads only a general cause, while the exception's own
 * text goes to the log note.
 */
#include "server/call_runner.h"

#include "platform/data/errors.h"
#include "server/service_error.h"

#include <chrono>
#include <thread>

namespace server {

std::string failureText(const std::string& cause, CallKind kind) {
    return cause + (kind == CallKind::Write ? "; nada foi gravado." : ".");
}

namespace {

std::string storageFailure(DbErrorKind error) {
    switch (error) {
    case DbErrorKind::Connection: return "O armazenamento do servidor está indisponível";
    case DbErrorKind::DiskFull: return "O disco do armazenamento do servidor está cheio";
    case DbErrorKind::ReadOnly: return "O armazenamento do servidor não aceita gravações (somente leitura)";
    case DbErrorKind::Damaged: return "O arquivo do armazenamento do servidor está danificado";
    default: return "Falha no armazenamento do servidor";
    }
}

}  // namespace

CallOutcome runCall(ConnectionPool& pool, CallKind kind, const std::function<void(Database&)>& work,
                    const std::function<bool()>& gaveUp, const std::function<void()>& beforeRetry) {
    for (int attempt = 1;; ++attempt) {
        try {
            auto db = pool.acquire();
            try {
                work(*db);
            } catch (const DatabaseError& e) {
                // Must happen here: the rethrow ends the scope of db, so the outer handlers can no
                // longer reach the connection.
                if (faultOfTheStore(e.kind())) db.discard();
                throw;
            }
            return {true, false, {}, {}, attempt};
        } catch (const ServiceError& e) {
            return {false, true, e.what(), "recusado", attempt};
        } catch (const DatabaseError& e) {
            // Busy on the fifth run falls through to the failure below, with the default storage
            // text.
            if (e.kind() == DbErrorKind::Busy && attempt < kCallAttempts) {
                if (gaveUp && gaveUp())
                    return {false, false, failureText("A chamada foi cancelada ou passou do prazo", kind),
                            "armazenamento ocupado; o cliente desistiu antes de nova tentativa", attempt};
                if (beforeRetry) beforeRetry();
                // The pauses grow: 20, 40, 60 and 80 ms, 200 ms in all when every retry is used.
                // By now db is out of scope.
                std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
                continue;
            }
            return {false, false, failureText(storageFailure(e.kind()), kind),
                    std::string("erro de armazenamento: ") + e.what(), attempt};
        } catch (const platform::Error& e) {
            return {false, true, e.what(), "recusado (dados)", attempt};
        } catch (const std::exception& e) {
            return {false, false, failureText("Erro interno do servidor", kind),
                    std::string("erro interno: ") + e.what(), attempt};
        }
    }
}

}  // namespace server
