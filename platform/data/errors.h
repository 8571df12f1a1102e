// Exceptions of the platform layer.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// Any failure with a message meant for the user (Brazilian Portuguese).
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A malformed packet or delta, a field mismatch, an invalid conversion, a wrong dataset state.
class DataError : public Error {
public:
    using Error::Error;
};

// The silent abort: ends the current operation without a message.
// The handler guard swallows it; every other exception reaches the error dialog.
class Abort : public std::exception {
public:
    const char* what() const noexcept override { return "Operação abortada"; }
};

}  // namespace platform
