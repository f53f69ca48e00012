// Included first in every file of the WebAssembly build: what its C++ library (libc++ 13)
// lacks of C++20, so that the game's code builds unchanged.
#pragma once

#ifdef __cplusplus
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <type_traits>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
    requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> && is_trivially_copyable_v<From>)
constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif

// Floating-point from_chars in the general format, as the standard has it: no leading
// space or '+', no hex without being asked; the browser's C locale reads '.' as the point.
namespace std {
inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format = chars_format::general) {
    if (first == last || *first == '+' || *first == ' ' || (*first >= '\t' && *first <= '\r'))
        return {first, errc::invalid_argument};
    // strtod reads up to a terminator: a bounded copy (numbers are short).
    string text(first, last);
    const size_t digits = text[0] == '-' ? 1 : 0;
    if (text.size() > digits + 1 && text[digits] == '0' && (text[digits + 1] | 0x20) == 'x')
        text.resize(digits + 1);  // "0x1" is the zero before the x in general format
    char* end = nullptr;
    errno = 0;
    const double v = strtod(text.c_str(), &end);
    if (end == text.c_str()) return {first, errc::invalid_argument};
    const char* stop = first + (end - text.c_str());
    if (errno == ERANGE) return {stop, errc::result_out_of_range};
    value = v;
    return {stop, errc{}};
}
inline from_chars_result from_chars(const char* first, const char* last, float& value,
                                    chars_format fmt = chars_format::general) {
    double d = 0;
    from_chars_result r = from_chars(first, last, d, fmt);
    if (r.ec == errc{}) value = static_cast<float>(d);
    return r;
}
}  // namespace std
#endif

// glibc's: the browser's allocator gives memory back by its own rules.
#ifdef __cplusplus
extern "C" {
#endif
int malloc_trim(unsigned long pad);
#ifdef __cplusplus
}
#endif
