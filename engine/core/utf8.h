// Walking UTF-8 one character at a time, by the game's one rule of what UTF-8 is
// (platform/utf.h): a broken byte, an overlong form, an encoded surrogate or a code past
// U+10FFFF reads as U+FFFD and moves on by one, so a mangled name from the backend still
// draws (as boxes) instead of stopping, and draws as the server and the saves see it.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/utf.h"

namespace zeph {

struct Utf8Char {
    char32_t code;
    size_t length;  // bytes
};

inline Utf8Char DecodeUtf8(std::string_view s, size_t at) {
    const Utf8Step step = StepUtf8(s, at);
    return {step.code, step.length};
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
