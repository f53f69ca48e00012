/*
 * Checks the text a request carries and answers with the first broken rule as an Error, or with
 * nothing when the input passes. Device identifiers, keys and statistic names are judged byte by
 * byte against a small ASCII set. Values and display names go through Decode, which turns UTF-8
 * into code points and refuses malformed input. NormalizeDisplayName then trims, classifies and
 * re-encodes those code points, so its caller must keep the returned string, not the input.
 * Nothing here holds state between calls.
 */
#include "backend/validate.h"

#include <vector>

namespace zeph::backend {
namespace {

// Compares ranges directly instead of calling std::isalnum, so the locale has no say and bytes of
// 0x80 and up fail, whether char is signed or not.
bool IsAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Decodes valid UTF-8 into code points; false on any malformed, overlong or surrogate form.
bool Decode(std::string_view s, std::vector<char32_t>* out) {
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        int extra;
        // The lead byte fixes the length. 0x80 to 0xBF is a stray continuation byte, 0xC0 and 0xC1
        // could only start overlong forms, and anything above 0xF4 would pass U+10FFFF, so no
        // branch takes them.
        if (c < 0x80) { cp = c; extra = 0; }
        else if (c >= 0xC2 && c <= 0xDF) { cp = c & 0x1F; extra = 1; }
        else if (c >= 0xE0 && c <= 0xEF) { cp = c & 0x0F; extra = 2; }
        else if (c >= 0xF0 && c <= 0xF4) { cp = c & 0x07; extra = 3; }
        else return false;
        // Must come before the loop below, which reads s[i + k] without a bounds check. A sequence
        // cut off by the end of the text fails here.
        if (extra > 0 && i + static_cast<std::size_t>(extra) >= s.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then
            // 0x20AC.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong two-byte forms are already gone with the lead byte. This catches the longer
        // ones, such as E0 80 80, and F4 90 80 80, which would give 0x110000.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;
        // With a null out the text is only checked. On a later failure the vector keeps what was
        // decoded so far, so callers drop it.
        if (out) out->push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

bool IsWhite(char32_t c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// Tab, line feed and U+0085 are white space as well as controls: trimmed at the ends of a display
// name, refused inside it.
bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Marks that reorder the text around them: a name holding one can make the rest of a
// leaderboard line read backwards.
bool IsBidiControl(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Code points no text should hold: the noncharacters, and the tag characters (invisible
// letters that ride along with the visible ones).
bool IsNoncharacterOrTag(char32_t c) {
    // The mask drops the plane and the lowest bit, so the last two code points of each plane
    // match: U+1FFFF & 0xFFFE gives 0xFFFE.
    return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE || (c >= 0xE0000 && c <= 0xE007F);
}

// Characters that show nothing by themselves: joiners, variation selectors and the like.
// A name may hold them among visible characters (emoji sequences need them), not alone.
bool IsInvisible(char32_t c) {
    return (c >= 0x200B && c <= 0x200D) || c == 0x2060 || c == 0x034F || c == 0x180E || c == 0x115F ||
           c == 0x1160 || c == 0x3164 || c == 0xFFA0 || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) ||
           (c >= 0x2061 && c <= 0x2064) || c == 0x00AD;
}

// The reverse of Decode. It checks nothing itself and relies on code points that Decode let
// through.
void Encode(char32_t cp, std::string& out) {
    if (cp < 0x80) out += static_cast<char>(cp);
    else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::optional<Error> CheckName(std::string_view s, const std::string& field, ErrorCode code,
                               const char* what) {
    // Counts bytes, which equals characters for a name that passes, since the loop below admits
    // ASCII alone.
    if (s.empty() || s.size() > kKeyMax)
        return MakeError(code, std::string(what) + " must be 1 to 64 characters long", field);
    for (char c : s)
        if (!IsAsciiAlnum(c) && c != '_')
            return MakeError(code, std::string(what) + " may hold only letters, digits and _", field);
    return std::nullopt;
}

}  // namespace

bool IsValidText(std::string_view s) {
    // NUL is valid UTF-8, so Decode would let it pass.
    if (s.find('\0') != std::string_view::npos) return false;
    return Decode(s, nullptr);
}

std::size_t Utf16Length(std::string_view utf8) {
    std::vector<char32_t> cps;
    // Malformed text gives 0, the same as empty text.
    if (!Decode(utf8, &cps)) return 0;
    std::size_t n = 0;
    for (char32_t c : cps) n += c > 0xFFFF ? 2 : 1;
    return n;
}

std::optional<Error> CheckDeviceId(std::string_view id) {
    if (id.size() < kDeviceIdMin || id.size() > kDeviceIdMax)
        return MakeError(ErrorCode::InvalidDeviceId, "device identifier must be 10 to 128 characters long", "deviceId");
    for (char c : id)
        if (!IsAsciiAlnum(c) && c != '-' && c != '_' && c != '.' && c != ':')
            return MakeError(ErrorCode::InvalidDeviceId,
                             "device identifier may hold only letters, digits and - _ . :", "deviceId");
    return std::nullopt;
}

std::optional<Error> CheckKey(std::string_view key, const std::string& field) {
    return CheckName(key, field, ErrorCode::InvalidKey, "user-data key");
}

std::optional<Error> CheckStatisticName(std::string_view name, const std::string& field) {
    return CheckName(name, field, ErrorCode::InvalidStatistic, "statistic name");
}

std::optional<Error> CheckValue(std::string_view value, const std::string& field) {
    // The size is compared before the scan, so an oversized value is never decoded. Exactly 65536
    // bytes still pass.
    if (value.size() > kValueMaxBytes)
        return MakeError(ErrorCode::ValueTooLarge, "user-data value is over 65536 bytes", field);
    if (!IsValidText(value))
        return MakeError(ErrorCode::InvalidRequest, "user-data value must be UTF-8 text without NUL characters", field);
    return std::nullopt;
}

Result<std::string> NormalizeDisplayName(std::string_view name) {
    std::vector<char32_t> cps;
    if (name.find('\0') != std::string_view::npos || !Decode(name, &cps))
        return MakeError(ErrorCode::InvalidDisplayName, "display name must be UTF-8 text", "displayName");
    // Trimming works on code points, because white space such as U+3000 takes several bytes. The
    // range left is b up to, not including, e.
    std::size_t b = 0, e = cps.size();
    while (b < e && IsWhite(cps[b])) ++b;
    while (e > b && IsWhite(cps[e - 1])) --e;
    if (b == e) return MakeError(ErrorCode::InvalidDisplayName, "display name is empty", "displayName");
    std::size_t units = 0;
    std::string out;
    bool visible = false;
    for (std::size_t i = b; i < e; ++i) {
        if (IsControl(cps[i]))
            return MakeError(ErrorCode::InvalidDisplayName, "display name holds a control character", "displayName");
        if (IsBidiControl(cps[i]))
            return MakeError(ErrorCode::InvalidDisplayName, "display name holds a text-direction control", "displayName");
        if (IsNoncharacterOrTag(cps[i]))
            return MakeError(ErrorCode::InvalidDisplayName, "display name holds a noncharacter or a tag character",
                             "displayName");
        // One visible character anywhere is enough: a lone U+200D is refused, while the same
        // joiner between two emoji passes.
        visible = visible || !(IsInvisible(cps[i]) || IsWhite(cps[i]));
        units += cps[i] > 0xFFFF ? 2 : 1;
        Encode(cps[i], out);
    }
    if (!visible)
        return MakeError(ErrorCode::InvalidDisplayName, "display name has no visible character", "displayName");
    // Checked after the loop, so a forbidden character is reported ahead of the length. Twelve
    // emoji above U+FFFF make 24 units and pass; thirteen make 26 and fail.
    if (units > kDisplayNameMaxUnits)
        return MakeError(ErrorCode::InvalidDisplayName, "display name is longer than 25 characters", "displayName");
    return out;
}

}  // namespace zeph::backend
