/*
 * Turns a caught exception into a message and delivers it to one replaceable handler shared by the
 * whole program, or to the error dialog when that handler is empty. reportFailure drops null and
 * Abort failures before it asks failureMessage for the text. An exception_ptr cannot be inspected
 * directly, so the helpers rethrow it and let the catch clauses sort it by type.
 */
#include "platform/widgets/guard.h"

#include "platform/data/errors.h"
#include "platform/widgets/dialogs.h"

#include <cstdio>

namespace platform {
namespace {

ErrorHandler& installedHandler() {
    static ErrorHandler handler;
    return handler;
}

}  // namespace

ErrorHandler setErrorHandler(ErrorHandler handler) {
    ErrorHandler previous = std::move(installedHandler());
    // The move above leaves the stored handler in an unspecified state, so this assignment must
    // follow it.
    installedHandler() = std::move(handler);
    return previous;
}

std::string failureMessage(const std::exception_ptr& failure) {
    try {
        // The failure must not be null here, which is why reportFailure tests for that first.
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Erro inesperado.";
    }
}

bool isAbort(const std::exception_ptr& failure) noexcept {
    if (!failure) return false;
    try {
        std::rethrow_exception(failure);
    } catch (const Abort&) {
        return true;
    } catch (...) {
        return false;
    }
}

void reportFailure(const std::exception_ptr& failure) noexcept {
    if (!failure || isAbort(failure)) return;
    try {
        const std::string message = failureMessage(failure);
        if (const ErrorHandler& handler = installedHandler()) {
            handler(message);
        } else {
            dialogs().error(message);
        }
    } catch (...) {
        // The error display itself failed: there is nobody left to tell but the log.
        std::fprintf(stderr, "erro ao mostrar uma falha: %s\n", failureMessage(std::current_exception()).c_str());
    }
}

}  // namespace platform
