// What a zephrana-server answers, read as the game's results: shared by the desktop's
// HTTP client and the browser's, so that both trust exactly the same answers.
//
// Nothing the server sends is trusted: an answer is read only if every field has the
// type and range the API (server/API.md) gives it. A body over kMaxAnswerBody or a page
// with more rows than were asked is refused. Whatever comes back, the caller gets an
// error it can log, never an exception.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/json.h"

namespace zeph::answers {

// The longest answer read: the largest user data a player may hold (32 values of 64 KiB,
// escaped) fits with room to spare; a leaderboard page is a few kilobytes.
constexpr std::size_t kMaxAnswerBody = 4u << 20;

// An answer that is not what the API says: the request fails with this as its reason.
struct BadAnswer : std::runtime_error {
    using std::runtime_error::runtime_error;
};

BackendError Failure(std::string code, std::string message);

const Json& Member(const Json& j, const char* name);
std::string Text(const Json& j, const char* name);
// Whole numbers only, in [low, high]; a float is refused before any cast.
std::int64_t Whole(const Json& v, const char* name, std::int64_t low, std::int64_t high);
// Printable ASCII of 1 … `longest` bytes: a token or player id goes into a header or is shown.
std::string Token(const Json& j, const char* name, std::size_t longest);
const Json& Object(const Json& j, const char* name);

// The answers of the requests, each checked whole before anything of it is used.
// `token` receives the session token of a login.
LoginResult ReadLogin(const Json& j, bool withProfile, std::string& token);
GetUserDataResult ReadUserData(const Json& j);
UpdateUserTitleDisplayNameResult ReadDisplayName(const Json& j);
// A leaderboard page of at most `asked` rows.
std::vector<PlayerLeaderboardEntry> Entries(const Json& body, int asked);

// The error an answer other than 200 stands for: the server's own words when it gives them
// as the API does (an object with text members), else the status. `after` ends the message
// (the number of tries, or nothing).
BackendError Refusal(int status, const std::string& body, const std::string& after);

// A body of `size` bytes that is longer than any answer read: the error, or nothing.
std::optional<BackendError> TooLong(std::size_t size);

// A 200 answer's body read by `read` (Json -> result): the result, or the error saying why not.
template <class R, class Read>
std::optional<R> ReadBody(const std::string& body, Read& read, BackendError& error) {
    try {
        Json j = Json::parse(body, nullptr, false);
        if (j.is_discarded() || !j.is_object()) throw BadAnswer("it is not a JSON object");
        return read(j);
    } catch (const std::exception& e) {
        error = Failure("InvalidResponse", std::string("the game server's answer cannot be read: ") + e.what());
    } catch (...) {
        error = Failure("InvalidResponse", "the game server's answer cannot be read");
    }
    return std::nullopt;
}

// A request's body: a name typed by the player may hold bytes that are not UTF-8, which go
// as U+FFFD (a plain dump would throw).
std::string Dump(const Json& j);

// Query values are only ever statistic names and numbers, but they are escaped all the same.
std::string Escape(const std::string& s);

}  // namespace zeph::answers
