/*
 * Converts between the HTTP API's JSON text and the backend's types, keeping no state between
 * calls. A request body enters at ParseRequestBody, which reads it into a JSON tree under a depth
 * cap and hands the tree to Parse, where the BodyKind picks the checks to run and the part of
 * ParsedBody to fill. Checking stops at the first fault, so a caller gets either a filled
 * ParsedBody or one error. In the other direction, ErrorJson and the ToJson overloads build trees
 * that the server turns into text.
 */
#include "server/api.h"

#include <charconv>

#include "backend/validate.h"

namespace zeph::server {

using backend::Error;
using backend::ErrorCode;
using backend::MakeError;
using nlohmann::json;

namespace {

// The field is the path of the faulty member as a client would write it, such as
// "statistics[2].value".
Error Bad(std::string message, std::string field) {
    return MakeError(ErrorCode::InvalidRequest, std::move(message), std::move(field));
}

// A string member: present and a string, or the error.
std::optional<Error> GetString(const json& obj, const char* name, std::string* out) {
    auto it = obj.find(name);
    if (it == obj.end()) return Bad(std::string(name) + " is missing", name);
    // A JSON null is present but not a string, so it ends here and not in the "is missing" case.
    if (!it->is_string()) return Bad(std::string(name) + " must be a string", name);
    *out = it->get<std::string>();
    // An empty optional means success, which lets callers chain checks as "if (auto e = ...)
    // return *e".
    return std::nullopt;
}

// Takes the value already looked up, so that the caller can pass a full path as the field name.
std::optional<Error> GetInt32(const json& v, const std::string& field, std::int32_t* out) {
    // Goes by how the number was written: 5.0 and 1e3 are read as floating point and refused,
    // although their values are whole.
    if (!v.is_number_integer()) return Bad(field + " must be a whole number", field);
    // The library stores non-negative integers as unsigned. They need their own branch:
    // 18446744073709551615 read as a signed 64-bit number would become -1 and pass the range check
    // below.
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT32_MAX)) return Bad(field + " is out of the 32-bit range", field);
        *out = static_cast<std::int32_t>(u);
        return std::nullopt;
    }
    auto i = v.get<std::int64_t>();
    // Negative numbers arrive here: -2147483648 passes, -2147483649 is refused.
    if (i < INT32_MIN || i > INT32_MAX) return Bad(field + " is out of the 32-bit range", field);
    *out = static_cast<std::int32_t>(i);
    return std::nullopt;
}

// Fills just the members of ParsedBody that belong to the kind; the others keep their defaults.
// Members of the body that a case does not look up are ignored, not refused.
backend::Result<ParsedBody> Parse(BodyKind kind, const json& j) {
    ParsedBody out;
    if (!j.is_object()) return Bad("the body must be a JSON object", "body");
    switch (kind) {
        case BodyKind::Login: {
            if (auto e = GetString(j, "titleId", &out.login.titleId)) return *e;
            if (auto e = GetString(j, "deviceId", &out.login.deviceId)) return *e;
            if (auto e = backend::CheckDeviceId(out.login.deviceId)) return *e;
            // Optional: when absent, LoginRequest's own default stands.
            if (auto it = j.find("createAccount"); it != j.end()) {
                if (!it->is_boolean()) return Bad("createAccount must be true or false", "createAccount");
                out.login.createAccount = it->get<bool>();
            }
            return out;
        }
        case BodyKind::UpdateUserData: {
            auto it = j.find("data");
            if (it == j.end()) return Bad("data is missing", "data");
            if (!it->is_object()) return Bad("data must be an object of key to text", "data");
            if (it->empty()) return Bad("data holds no key", "data");
            // Repeated keys in the text have already collapsed into one, so this counts distinct
            // keys. The 32 in the message is plain text and must be changed along with the
            // constant.
            if (it->size() > backend::kMaxKeysPerPlayer)
                return MakeError(ErrorCode::TooManyKeys, "at most 32 keys may be written", "data");
            for (auto kv = it->begin(); kv != it->end(); ++kv) {
                // A key that fails is reported against "data"; it becomes part of a field path
                // only once it has passed.
                if (auto e = backend::CheckKey(kv.key(), "data")) return *e;
                std::string field = "data." + kv.key();
                if (!kv->is_string()) return Bad(field + " must be a string", field);
                std::string value = kv->get<std::string>();
                if (auto e = backend::CheckValue(value, field)) return *e;
                out.data.emplace(kv.key(), std::move(value));
            }
            return out;
        }
        case BodyKind::DisplayName: {
            if (auto e = GetString(j, "displayName", &out.displayName)) return *e;
            // Run for its verdict alone: out.displayName keeps the text as sent, and the
            // normalized form is dropped here.
            auto n = backend::NormalizeDisplayName(out.displayName);
            if (!n) return n.error();
            return out;
        }
        case BodyKind::Statistics: {
            auto it = j.find("statistics");
            if (it == j.end()) return Bad("statistics is missing", "statistics");
            if (!it->is_array()) return Bad("statistics must be a list", "statistics");
            if (it->empty()) return Bad("statistics holds no entry", "statistics");
            if (it->size() > backend::kMaxStatisticsPerUpdate)
                return Bad("at most 25 statistics per update", "statistics");
            for (std::size_t i = 0; i < it->size(); ++i) {
                const json& s = (*it)[i];
                // Entries are addressed by zero-based index, so the third one's faults are
                // reported under "statistics[2]".
                std::string at = "statistics[" + std::to_string(i) + "]";
                if (!s.is_object()) return Bad(at + " must be an object", at);
                backend::StatisticUpdate u;
                auto name = s.find("name");
                if (name == s.end() || !name->is_string()) return Bad(at + ".name must be a string", at + ".name");
                u.name = name->get<std::string>();
                if (auto e = backend::CheckStatisticName(u.name, at + ".name")) return *e;
                auto value = s.find("value");
                if (value == s.end()) return Bad(at + ".value is missing", at + ".value");
                if (auto e = GetInt32(*value, at + ".value", &u.value)) return *e;
                // Entries keep the order of the list, and two with the same name are both kept.
                out.statistics.push_back(std::move(u));
            }
            return out;
        }
    }
    // Reached only for a value outside the listed kinds. The switch has no default, so compilers
    // can warn when a new BodyKind lacks a case.
    return Bad("unknown request", "body");
}

}  // namespace

// Thrown by the parse callback to abandon reading midway. It is unrelated to the library's
// exception types, so their catch clauses cannot take it.
struct TooDeep {};

backend::Result<ParsedBody> ParseRequestBody(BodyKind kind, std::string_view body) {
    // No body of ours nests deeper than 3; a deeper one is refused while it is read, so a
    // few megabytes of brackets cannot make millions of nodes.
    constexpr int kMaxDepth = 8;
    json j;
    try {
        // The depth is the number of containers already open: in a statistics body the outer
        // object is at 0, the list at 1, an entry at 2 and its name's value at 3. Returning true
        // keeps what was read.
        j = json::parse(body.begin(), body.end(), [](int depth, json::parse_event_t, json&) {
            if (depth > kMaxDepth) throw TooDeep{};
            return true;
        });
    } catch (const json::parse_error& e) {
        return Bad("the body is not valid JSON (at byte " + std::to_string(e.byte) + ")", "body");
    } catch (const json::out_of_range&) {
        // A number past a double's range ("1e6666") is out_of_range, not a parse_error.
        return Bad("the body holds a number too large to read", "body");
    } catch (const TooDeep&) {
        return Bad("the body nests deeper than 8 levels", "body");
    }
    // Parse tests types before converting, so this is a second barrier: a library exception
    // becomes an InvalidRequest error and does not reach the server's general exception handler.
    try {
        return Parse(kind, j);
    } catch (const json::exception& e) {
        return Bad(std::string("the body could not be read: ") + e.what(), "body");
    }
}

backend::Result<long long> ParseIntParam(const std::string& text, const std::string& field, long long lo, long long hi) {
    long long v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars skips no spaces and takes no plus sign, and it stops at the first character that
    // does not fit, so "10x" is caught by p falling short of the end. A number too big for long
    // long sets ec and gets this message, not the range one.
    if (text.empty() || ec != std::errc() || p != text.data() + text.size())
        return Bad(field + " must be a whole number", field);
    if (v < lo || v > hi)
        return Bad(field + " must be " + std::to_string(lo) + " to " + std::to_string(hi), field);
    return v;
}

json ErrorJson(const Error& e) {
    json j = {{"status", backend::HttpStatusFor(e.code)},
              {"code", backend::ErrorCodeName(e.code)},
              {"message", e.message},
              {"report", e.Report()}};
    // Empty members are left out, so a client should test for their presence.
    if (!e.field.empty()) j["field"] = e.field;
    if (!e.request.empty()) j["request"] = e.request;
    return j;
}

// A braced list of pairs that each start with a string becomes a JSON object; the other overloads
// rely on this too.
json ToJson(const backend::LoginResult& r) {
    return {{"playerId", r.playerId},
            {"sessionToken", r.sessionToken},
            {"newlyCreated", r.newlyCreated},
            {"expiresAtMs", r.expiresAtMs}};
}

json ToJson(const backend::UserDataResult& r) {
    // Starting from an explicit object makes an empty result {} and not null.
    json data = json::object();
    for (const auto& [k, v] : r.data) {
        json rec = {{"value", v.value}, {"lastUpdatedMs", v.lastUpdatedMs}};
        // The previous value and its time appear together or not at all.
        if (v.previousValue) {
            rec["previousValue"] = *v.previousValue;
            rec["previousUpdatedMs"] = v.previousUpdatedMs;
        }
        data[k] = std::move(rec);
    }
    return {{"data", std::move(data)}};
}

json ToJson(const backend::LeaderboardResult& r) {
    json list = json::array();
    for (const auto& e : r.entries) {
        json j = {{"playerId", e.playerId}, {"position", e.position}, {"value", e.value}};
        // Unlike previousValue, this member is always sent, as null when the player has no name.
        j["displayName"] = e.displayName ? json(*e.displayName) : json(nullptr);
        list.push_back(std::move(j));
    }
    return {{"entries", std::move(list)}};
}

}  // namespace zeph::server
