// The JSON side of the HTTP API (see server/API.md): request bodies in, results and
// errors out. Kept apart from the server so that tests and fuzzers can drive the parsers
// on their own.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "backend/error.h"
#include "backend/service.h"

namespace zeph::server {

enum class BodyKind {
    Login,           // POST /v1/login/device
    UpdateUserData,  // PATCH /v1/players/{playerId}/data
    DisplayName,     // PUT /v1/players/{playerId}/display-name
    Statistics,      // POST /v1/players/{playerId}/statistics
};

struct ParsedBody {
    backend::LoginRequest login;
    std::map<std::string, std::string> data;
    std::string displayName;
    std::vector<backend::StatisticUpdate> statistics;
};

// Parses and validates one request body of the given kind: well-formed JSON, an object,
// every field of the right type and range, and the service's own rules on each value
// (device identifier, keys, value sizes, display name, statistic names). The error names
// the field at fault. Never throws.
backend::Result<ParsedBody> ParseRequestBody(BodyKind kind, std::string_view body);

// Query parameters: a whole number in [lo, hi], or an InvalidRequest error naming it.
backend::Result<long long> ParseIntParam(const std::string& text, const std::string& field, long long lo, long long hi);

nlohmann::json ErrorJson(const backend::Error& e);
nlohmann::json ToJson(const backend::LoginResult& r);
nlohmann::json ToJson(const backend::UserDataResult& r);
nlohmann::json ToJson(const backend::LeaderboardResult& r);

}  // namespace zeph::server
