// Session tokens and the hashes under which tokens and device identifiers are stored.
#pragma once

#include <string>
#include <string_view>

namespace zeph::backend {

// 256 random bits from the system's generator, as 64 lowercase hex digits.
std::string NewSessionToken();
// 63 random bits, never zero: player identifiers are not guessable in sequence.
long long NewPlayerId();
// SHA-256 of the text, as 64 lowercase hex digits.
std::string Sha256Hex(std::string_view text);
// HMAC-SHA-256 of the text under the key, as 64 lowercase hex digits.
std::string HmacSha256Hex(std::string_view key, std::string_view text);
// 256 random bits as 64 hex digits, for a new key.
std::string RandomKeyHex();

}  // namespace zeph::backend
