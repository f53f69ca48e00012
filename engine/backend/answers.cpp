/*
 * Turns a server answer's parsed JSON into the game's result structs, throwing BadAnswer at the
 * first field with a wrong type or range. The readers for logins, user data, display names and
 * leaderboard pages are built on small checkers that look up a member and test it; ReadBody in the
 * header parses the text, runs a reader and turns the exception into a BackendError. Refusal
 * stands apart from that path: it takes the raw body of a failed request and falls back on the
 * status where the body is no help. The readers do not look at the body's length, so TooLong is a
 * separate check for the caller.
 */
#include "engine/backend/answers.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace zeph::answers {

BackendError Failure(std::string code, std::string message) {
    // Built before the moves below, which leave both strings unspecified.
    std::string report = "error: " + code + "\nmessage: " + message;
    return BackendError{std::move(code), std::move(message), std::move(report)};
}

// The reference points into `j`, so `j` must outlive it. A value that is not an object has no
// members to find and is reported as missing one.
const Json& Member(const Json& j, const char* name) {
    auto it = j.find(name);
    if (it == j.end()) throw BadAnswer(std::string("\"") + name + "\" is missing");
    return *it;
}

std::string Text(const Json& j, const char* name) {
    const Json& v = Member(j, name);
    if (!v.is_string()) throw BadAnswer(std::string("\"") + name + "\" is not a text");
    return v.get<std::string>();
}

std::int64_t Whole(const Json& v, const char* name, std::int64_t low, std::int64_t high) {
    std::int64_t n = 0;
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        // Compared while still unsigned: 2^63 would turn negative in the cast below and be judged
        // as another number.
        if (u > static_cast<std::uint64_t>(high)) throw BadAnswer(std::string("\"") + name + "\" is out of range");
        n = static_cast<std::int64_t>(u);
    } else if (v.is_number_integer()) {
        n = v.get<std::int64_t>();
    } else {
        // A cast of 1e300 to an integer is undefined.
        throw BadAnswer(std::string("\"") + name + "\" is not a whole number");
    }
    if (n < low || n > high) throw BadAnswer(std::string("\"") + name + "\" is out of range");
    return n;
}

std::string Token(const Json& j, const char* name, std::size_t longest) {
    std::string t = Text(j, name);
    if (t.empty() || t.size() > longest) throw BadAnswer(std::string("\"") + name + "\" has a length the API never gives");
    // Accepts 0x21 to 0x7E, so the space is refused too, as are line breaks, which would end a
    // header line early.
    for (unsigned char c : t)
        if (c <= 0x20 || c >= 0x7F) throw BadAnswer(std::string("\"") + name + "\" holds a character the API never gives");
    return t;
}

const Json& Object(const Json& j, const char* name) {
    const Json& v = Member(j, name);
    if (!v.is_object()) throw BadAnswer(std::string("\"") + name + "\" is not an object");
    return v;
}

LoginResult ReadLogin(const Json& j, bool withProfile, std::string& token) {
    // Kept in a local until everything else has passed: if a later field throws, the caller's
    // `token` is unchanged.
    std::string t = Token(j, "sessionToken", 512);
    LoginResult r;
    r.PlayerId = Token(j, "playerId", 64);
    if (auto it = j.find("newlyCreated"); it != j.end()) {
        if (!it->is_boolean()) throw BadAnswer("\"newlyCreated\" is not true or false");
        r.NewlyCreated = it->get<bool>();
    }
    if (withProfile) r.InfoResultPayload = PlayerProfile{r.PlayerId, std::nullopt};
    token = std::move(t);
    return r;
}

GetUserDataResult ReadUserData(const Json& j) {
    // Only an object is "no data" when empty: a list, null or a missing member is not an
    // answer, and must never make a returning player a new one.
    const Json& data = Object(j, "data");
    std::map<std::string, UserDataRecord> out;
    for (auto& [key, record] : data.items()) {
        if (!record.is_object()) throw BadAnswer("the record \"" + key + "\" is not an object");
        UserDataRecord r;
        r.Value = Text(record, "value");
        // Optional: without it the record keeps its default time, but a present value of the wrong
        // type, null included, fails the whole answer.
        if (auto it = record.find("lastUpdatedMs"); it != record.end())
            r.LastUpdatedMs = Whole(*it, "lastUpdatedMs", 0, std::numeric_limits<std::int64_t>::max());
        out[key] = std::move(r);
    }
    return GetUserDataResult{std::move(out)};
}

UpdateUserTitleDisplayNameResult ReadDisplayName(const Json& j) {
    return UpdateUserTitleDisplayNameResult{Text(j, "displayName")};
}

std::vector<PlayerLeaderboardEntry> Entries(const Json& body, int asked) {
    const Json& entries = Member(body, "entries");
    if (!entries.is_array()) throw BadAnswer("\"entries\" is not a list");
    // A negative `asked` cast to size_t would be huge and let any page through; raised to 0, it
    // allows only an empty one.
    if (entries.size() > static_cast<std::size_t>(std::max(asked, 0)))
        throw BadAnswer("the page has " + std::to_string(entries.size()) + " rows where " + std::to_string(asked) +
                        " were asked for");
    std::vector<PlayerLeaderboardEntry> out;
    out.reserve(entries.size());
    for (const Json& e : entries) {
        if (!e.is_object()) throw BadAnswer("a leaderboard entry is not an object");
        PlayerLeaderboardEntry entry;
        // A missing or null name leaves the entry's default; any other value that is not a text
        // refuses the page.
        if (auto it = e.find("displayName"); it != e.end() && !it->is_null()) {
            if (!it->is_string()) throw BadAnswer("\"displayName\" is not a text");
            entry.DisplayName = it->get<std::string>();
        }
        entry.PlayerId = Token(e, "playerId", 64);
        // Below the largest int, so that the place shown (position + 1) is one too.
        entry.Position = static_cast<int>(Whole(Member(e, "position"), "position", 0, std::numeric_limits<int>::max() - 1));
        entry.StatValue = static_cast<std::int32_t>(Whole(Member(e, "value"), "value", std::numeric_limits<std::int32_t>::min(),
                                                          std::numeric_limits<std::int32_t>::max()));
        out.push_back(std::move(entry));
    }
    return out;
}

BackendError Refusal(int status, const std::string& body, const std::string& after) {
    // With exceptions off, a body that is not JSON gives a discarded value; `text` then returns
    // empty strings and the status decides.
    const Json j = Json::parse(body, nullptr, false);
    auto text = [&](const char* name) -> std::string {
        if (!j.is_object()) return {};
        auto it = j.find(name);
        return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    BackendError e{text("code"), text("message"), text("report")};
    // A 401 overrides whatever code the server sent.
    if (status == 401) e.error = "NotAuthenticated";
    // A code without a message keeps the code and gets the status as its message. An empty body
    // with status 503 gives "ServiceUnavailable" and "the game server answered with status 503".
    if (e.error.empty() || e.errorMessage.empty()) {
        if (e.error.empty()) e.error = status == 401 ? "NotAuthenticated" : "ServiceUnavailable";
        e.errorMessage = "the game server answered with status " + std::to_string(status);
    }
    // Added before the report is composed, so a report made here includes it; one sent by the
    // server stays as it came.
    e.errorMessage += after;
    if (e.report.empty()) e.report = "error: " + e.error + "\nmessage: " + e.errorMessage;
    return e;
}

std::optional<BackendError> TooLong(std::size_t size) {
    if (size <= kMaxAnswerBody) return std::nullopt;
    return Failure("InvalidResponse",
                   "the game server's answer is longer than " + std::to_string(kMaxAnswerBody >> 20) + " MiB");
}

std::string Dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string Escape(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Unsigned, as isalnum and the table index need a non-negative value. A space (0x20) becomes
    // "%20", and a two-byte UTF-8 letter becomes two escapes.
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += static_cast<char>(c);
        else out += {'%', hex[c >> 4], hex[c & 15]};
    }
    return out;
}

}  // namespace zeph::answers
