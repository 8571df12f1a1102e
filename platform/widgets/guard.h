// The handler guard. Every handler that Qt calls runs inside it: platform::Abort ends the
// operation silently, any other exception goes to the application's error handler (by
// default an error dialog through platform::dialogs()). Nothing crosses Qt's event loop.
#pragma once

#include "platform/widgets/export.h"

#include <exception>
#include <functional>
#include <string>

namespace platform {

using Handler = std::function<void()>;

// Receives the message of every failure that is not the silent abort.
using ErrorHandler = std::function<void(const std::string& message)>;

// Replaces the application's error handler; an empty handler restores the default
// (an error dialog through platform::dialogs()). Returns the previous one.
PLATFORM_WIDGETS_EXPORT ErrorHandler setErrorHandler(ErrorHandler handler);

// Text shown for a failure: what() of a std::exception, a generic pt-BR text otherwise.
PLATFORM_WIDGETS_EXPORT std::string failureMessage(const std::exception_ptr& failure);

// Sends a caught failure where it belongs: nothing for platform::Abort, the error handler
// for anything else. Never throws.
PLATFORM_WIDGETS_EXPORT void reportFailure(const std::exception_ptr& failure) noexcept;

// True when the failure is the silent abort.
PLATFORM_WIDGETS_EXPORT bool isAbort(const std::exception_ptr& failure) noexcept;

// Runs fn; returns true when it completed, false when it raised (the failure reported).
template <class Fn>
bool guard(Fn&& fn) noexcept {
    try {
        fn();
        return true;
    } catch (...) {
        reportFailure(std::current_exception());
        return false;
    }
}

// Runs fn and hands back its failure, if any, without reporting it (the caller reports it
// once the focus or the row has been put back).
template <class Fn>
std::exception_ptr capture(Fn&& fn) noexcept {
    try {
        fn();
        return nullptr;
    } catch (...) {
        return std::current_exception();
    }
}

// A guarded copy of a handler, for Qt connections: connect(b, &QPushButton::clicked, guarded(h)).
inline std::function<void()> guarded(Handler h) {
    return [h = std::move(h)] {
        if (h) guard(h);
    };
}

}  // namespace platform
