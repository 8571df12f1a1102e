// A refusal meant for the user: the method answers ok = false (or a call error for
// GeraNF) with this message, in Brazilian Portuguese.
#pragma once

#include <stdexcept>
#include <string>

namespace server {

class ServiceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace server
