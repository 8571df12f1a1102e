// Exceptions of the platform layer.
#pragma once

#include "platform/data/data_export.h"

#include <stdexcept>
#include <string>

namespace platform {

// Any failure with a message meant for the user (Brazilian Portuguese).
class PLATFORM_DATA_EXPORT Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A malformed packet or delta, a field mismatch, an invalid conversion, a wrong dataset state.
class PLATFORM_DATA_EXPORT DataError : public Error {
public:
    using Error::Error;
};

// The silent abort: ends the current operation without a message.
// The handler guard swallows it; every other exception reaches the error dialog.
class PLATFORM_DATA_EXPORT Abort : public std::exception {
public:
    const char* what() const noexcept override { return "Operação abortada"; }
};

}  // namespace platform
