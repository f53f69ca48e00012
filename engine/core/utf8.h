// Walking UTF-8 one character at a time. A broken byte reads as U+FFFD and moves on by
// one, so a mangled name from the backend still draws (as boxes) instead of stopping.
#pragma once

#include <cstddef>
#include <string_view>

namespace zeph {

struct Utf8Char {
    char32_t code;
    size_t length;  // bytes
};

inline Utf8Char DecodeUtf8(std::string_view s, size_t at) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b = byte(at);
    if (b < 0x80) return {b, 1};
    size_t n = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || at + n > s.size()) return {0xFFFD, 1};
    char32_t code = b & (0x7F >> n);
    for (size_t i = 1; i < n; ++i) {
        unsigned char c = byte(at + i);
        if ((c & 0xC0) != 0x80) return {0xFFFD, 1};
        code = (code << 6) | (c & 0x3F);
    }
    return {code, n};
}

// Calls f(code, byteOffset, byteLength) for every character.
template <class F>
void ForEachUtf8(std::string_view s, F&& f) {
    for (size_t at = 0; at < s.size();) {
        Utf8Char c = DecodeUtf8(s, at);
        f(c.code, at, c.length);
        at += c.length;
    }
}

}  // namespace zeph
