// Errors of the game service: every operation answers with a result or one of these.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace zeph::backend {

enum class ErrorCode {
    InvalidRequest,      // a field is missing, of the wrong type or out of range
    InvalidDeviceId,     // not 10..128 characters of letters, digits and -_.:
    UnknownTitle,        // the title identifier is not one this service serves
    AccountNotFound,     // login without account creation for an unknown device
    InvalidKey,          // a user-data key is not letters, digits and _, 1..64 long
    ValueTooLarge,       // a user-data value over 64 KiB
    TooManyKeys,         // a player would hold more than 32 user-data keys
    InvalidDisplayName,  // empty after trimming, too long, or with control characters
    InvalidStatistic,    // a statistic name that is not letters, digits and _, 1..64 long
    NotAuthenticated,    // no session token, or a forged or expired one
    NotAllowed,          // a player reaching another player's data
    PlayerNotFound,      // a player identifier that names no account
    BodyTooLarge,        // a request body over the server's limit
    TooManyRequests,     // one client sent more than its share
    NotFound,            // no such route
    StorageUnavailable,  // the database or the rank store failed; nothing was changed
    Internal,            // a fault of our own
};

// The stable name of a code, as the HTTP API returns it ("InvalidDeviceId").
const char* ErrorCodeName(ErrorCode code);
// The HTTP status that goes with a code (400, 401, 403, 404, 413, 429, 500, 503).
int HttpStatusFor(ErrorCode code);

struct Error {
    ErrorCode code = ErrorCode::Internal;
    std::string message;  // one sentence for a person, naming the field when there is one
    std::string field;    // the request field at fault, or empty
    std::string request;  // the operation that failed ("LoginWithDeviceId"), set by the service

    // The full report: code, status, operation, field and message on one line each, as
    // the game writes it to its debug log. Never holds a token, device identifier or value.
    std::string Report() const;
};

Error MakeError(ErrorCode code, std::string message, std::string field = {});

// A value or an error; `ok()` tells which.
template <typename T>
class Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error error) : v_(std::move(error)) {}
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const Error& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

// For operations that answer with nothing but success.
struct Done {};

}  // namespace zeph::backend
