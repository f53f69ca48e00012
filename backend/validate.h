// The rules the service applies at its door, shared by the core and the HTTP front so
// that both refuse the same things with the same words.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "backend/error.h"

namespace zeph::backend {

inline constexpr std::size_t kDeviceIdMin = 10;
inline constexpr std::size_t kDeviceIdMax = 128;
inline constexpr std::size_t kKeyMax = 64;                // user-data key and statistic name
inline constexpr std::size_t kValueMaxBytes = 64 * 1024;  // one user-data value, UTF-8 bytes
inline constexpr std::size_t kMaxKeysPerPlayer = 32;
inline constexpr std::size_t kDisplayNameMaxUnits = 25;   // UTF-16 code units after trimming
inline constexpr int kLeaderboardMax = 100;
inline constexpr std::size_t kMaxStatisticsPerUpdate = 25;

// Each returns the error to answer with, or nothing when the input passes.
std::optional<Error> CheckDeviceId(std::string_view id);
std::optional<Error> CheckKey(std::string_view key, const std::string& field);
std::optional<Error> CheckValue(std::string_view value, const std::string& field);
std::optional<Error> CheckStatisticName(std::string_view name, const std::string& field);

// Valid UTF-8 with no NUL byte (PostgreSQL text refuses NUL, and so do we everywhere).
bool IsValidText(std::string_view s);

// Trims white space at both ends and checks the display-name rules; the trimmed name or
// the error.
Result<std::string> NormalizeDisplayName(std::string_view name);

// The number of UTF-16 code units of valid UTF-8 text.
std::size_t Utf16Length(std::string_view utf8);

}  // namespace zeph::backend
