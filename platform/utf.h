// Texts are UTF-8 in memory; lengths and cuts that players see count UTF-16 units, as
// a phone's text fields do. These helpers keep both sound: invalid bytes become U+FFFD,
// and a cut never splits a character (a surrogate pair counts two units, whole or not at all).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zeph {

// The code point at `at` and its byte length; an invalid sequence (stray continuation,
// truncated, overlong, a surrogate, beyond U+10FFFF) gives length 1 and valid false.
struct Utf8Step {
    char32_t code;
    size_t length;
    bool valid;
};

inline Utf8Step StepUtf8(std::string_view s, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b = byte(at);
    if (b < 0x80) return {b, 1, true};
    size_t n = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || at + n > s.size()) return {0xFFFD, 1, false};
    char32_t code = b & (0x7F >> n);
    for (size_t i = 1; i < n; ++i) {
        const unsigned char c = byte(at + i);
        if ((c & 0xC0) != 0x80) return {0xFFFD, 1, false};
        code = (code << 6) | (c & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kMin[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {0xFFFD, 1, false};
    return {code, n, true};
}

// `s` with every invalid byte replaced by U+FFFD.
inline std::string ValidUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t at = 0; at < s.size();) {
        Utf8Step c = StepUtf8(s, at);
        if (c.valid)
            out.append(s.substr(at, c.length));
        else
            out.append("\xEF\xBF\xBD");
        at += c.length;
    }
    return out;
}

inline size_t Utf16Length(std::string_view s) {
    size_t units = 0;
    for (size_t at = 0; at < s.size();) {
        Utf8Step c = StepUtf8(s, at);
        units += c.code >= 0x10000 ? 2 : 1;
        at += c.length;
    }
    return units;
}

// The longest start of `s` that fits in `maxUnits` UTF-16 units without splitting a
// character; invalid bytes are replaced as by ValidUtf8.
inline std::string CutUtf16(std::string_view s, size_t maxUnits) {
    std::string out;
    size_t units = 0;
    for (size_t at = 0; at < s.size();) {
        Utf8Step c = StepUtf8(s, at);
        const size_t need = c.code >= 0x10000 ? 2 : 1;
        if (units + need > maxUnits) break;
        units += need;
        if (c.valid)
            out.append(s.substr(at, c.length));
        else
            out.append("\xEF\xBF\xBD");
        at += c.length;
    }
    return out;
}

}  // namespace zeph
