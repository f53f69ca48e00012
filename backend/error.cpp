/*
 * Turns error codes into a text name and an HTTP status, and builds and prints the error value
 * that carries them. Two switches map a code, and Error::Report calls both, so a report shows the
 * same name and status as a direct lookup. Nothing here holds state.
 */
#include "backend/error.h"

namespace zeph::backend {

const char* ErrorCodeName(ErrorCode code) {
    switch (code) {
        case ErrorCode::InvalidRequest: return "InvalidRequest";
        case ErrorCode::InvalidDeviceId: return "InvalidDeviceId";
        case ErrorCode::UnknownTitle: return "UnknownTitle";
        case ErrorCode::AccountNotFound: return "AccountNotFound";
        case ErrorCode::InvalidKey: return "InvalidKey";
        case ErrorCode::ValueTooLarge: return "ValueTooLarge";
        case ErrorCode::TooManyKeys: return "TooManyKeys";
        case ErrorCode::InvalidDisplayName: return "InvalidDisplayName";
        case ErrorCode::InvalidStatistic: return "InvalidStatistic";
        case ErrorCode::NotAuthenticated: return "NotAuthenticated";
        case ErrorCode::NotAllowed: return "NotAllowed";
        case ErrorCode::PlayerNotFound: return "PlayerNotFound";
        case ErrorCode::BodyTooLarge: return "BodyTooLarge";
        case ErrorCode::TooManyRequests: return "TooManyRequests";
        case ErrorCode::NotFound: return "NotFound";
        case ErrorCode::StorageUnavailable: return "StorageUnavailable";
        case ErrorCode::Internal: return "Internal";
    }
    // Reached only when a number outside the listed codes was cast to ErrorCode. The switch has no
    // default label, so a compiler can warn when a new enumerator lacks a case.
    return "Internal";
}

// A new code needs a case here as well as in ErrorCodeName; without one it answers 500.
int HttpStatusFor(ErrorCode code) {
    switch (code) {
        case ErrorCode::InvalidRequest:
        case ErrorCode::InvalidDeviceId:
        case ErrorCode::UnknownTitle:
        case ErrorCode::InvalidKey:
        case ErrorCode::ValueTooLarge:
        case ErrorCode::TooManyKeys:
        case ErrorCode::InvalidDisplayName:
        case ErrorCode::InvalidStatistic: return 400;
        case ErrorCode::NotAuthenticated: return 401;
        case ErrorCode::NotAllowed: return 403;
        case ErrorCode::AccountNotFound:
        case ErrorCode::PlayerNotFound:
        case ErrorCode::NotFound: return 404;
        case ErrorCode::BodyTooLarge: return 413;
        case ErrorCode::TooManyRequests: return 429;
        case ErrorCode::StorageUnavailable: return 503;
        case ErrorCode::Internal: return 500;
    }
    return 500;
}

std::string Error::Report() const {
    std::string r = "error: ";
    r += ErrorCodeName(code);
    r += "\nstatus: " + std::to_string(HttpStatusFor(code));
    // An empty request or field leaves out its whole line, so a bare Internal error prints just
    // error, status 500 and message.
    if (!request.empty()) r += "\nrequest: " + request;
    if (!field.empty()) r += "\nfield: " + field;
    r += "\nmessage: " + message;
    return r;
}

// Leaves request empty, so Report prints no request line until a caller fills it in.
Error MakeError(ErrorCode code, std::string message, std::string field) {
    Error e;
    e.code = code;
    e.message = std::move(message);
    e.field = std::move(field);
    return e;
}

}  // namespace zeph::backend
