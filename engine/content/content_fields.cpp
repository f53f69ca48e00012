/*
 * Turns parsed JSON values into the numbers, colours and layer masks that content fields hold, and
 * words the messages for values that do not fit. A colour written as a list goes through
 * ReadFloats, which passes its items to ReadFiniteNumber; the text form and the masks are decoded
 * in their own readers. Bad input goes to LoadContext::Fail, and the readers count on that call
 * not returning, since the lines after it use the value as already checked.
 */
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <cstdlib>

#include "platform/content.h"

namespace zeph {

const char* JsonTypeName(const Json& j) {
    switch (j.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "true/false";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "an integer";
        case Json::value_t::number_float: return "a number";
        case Json::value_t::string: return "a text";
        case Json::value_t::array: return "a list";
        case Json::value_t::object: return "an object";
        default: return "something else";
    }
}

namespace {

// One value that holds nothing inside it, as JSON writes it; a list or an object inside
// is only named.
std::string FlatExcerpt(const Json& j) {
    constexpr size_t kMaxText = 40;
    switch (j.type()) {
        case Json::value_t::array: return j.empty() ? "[]" : "[...]";
        case Json::value_t::object: return j.empty() ? "{}" : "{...}";
        case Json::value_t::string: {
            const std::string& s = j.get_ref<const std::string&>();
            if (s.size() <= kMaxText) return Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
            // s is longer than 40 bytes here, so s[cut] is a valid index. UTF-8 continuation bytes
            // have the form 10xxxxxx, so the loop steps back to the start of a character.
            size_t cut = kMaxText;
            // Cut between characters, not inside one.
            while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
            // With the replace handler, dump writes a substitute for malformed UTF-8 instead of
            // throwing, so a message can still be made from a badly encoded file.
            std::string shown = Json(s.substr(0, cut)).dump(-1, ' ', false, Json::error_handler_t::replace);
            // The dump ends in a closing quote; inserting before it keeps the dots inside the
            // quotes.
            return shown.insert(shown.size() - 1, "...");
        }
        default: return j.dump();
    }
}

}  // namespace

// Goes one level down and shows at most four items: [1, [2], 3, 4, 5] becomes "[1, [...], 3, 4,
// ...]".
std::string JsonExcerpt(const Json& j) {
    constexpr size_t kMaxItems = 4;
    if (j.is_array() && !j.empty()) {
        std::string out = "[";
        for (size_t i = 0; i < j.size() && i < kMaxItems; ++i) out += (i ? ", " : "") + FlatExcerpt(j[i]);
        return out + (j.size() > kMaxItems ? ", ...]" : "]");
    }
    if (j.is_object() && !j.empty()) {
        std::string out = "{";
        size_t n = 0;
        for (auto it = j.begin(); it != j.end() && n < kMaxItems; ++it, ++n)
            out += (n ? ", " : "") + FlatExcerpt(Json(it.key())) + ": " + FlatExcerpt(*it);
        return out + (j.size() > kMaxItems ? ", ...}" : "}");
    }
    return FlatExcerpt(j);
}

// %g keeps six significant digits, so 1000000 reads "1e+06"; 32 bytes hold the longest result.
std::string FormatNumber(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

double ReadFiniteNumber(const Json& j, double limit, LoadContext& ctx) {
    if (!j.is_number()) ctx.Fail(std::string("expected a number, got ") + JsonTypeName(j));
    const double v = j.get<double>();
    // The limit itself passes. NaN needs the isfinite test, because comparing it with the limit is
    // false.
    if (!std::isfinite(v) || std::fabs(v) > limit)
        ctx.Fail(JsonExcerpt(j) + " is too large a number (at most " + FormatNumber(limit) + " either way)");
    return v;
}

// `out` must have room for maxCount floats. Only j.size() of them are written, so a caller's
// defaults stay in the rest.
void ReadFloats(const Json& j, float* out, size_t minCount, size_t maxCount, LoadContext& ctx) {
    auto want = [&] {
        return minCount == maxCount ? "a list of " + std::to_string(minCount) + " numbers"
                                    : "a list of " + std::to_string(minCount) + " to " +
                                          std::to_string(maxCount) + " numbers";
    };
    if (!j.is_array() || j.size() < minCount || j.size() > maxCount)
        ctx.Fail("expected " + want() + ", got " + (j.is_array() ? "a list of " + std::to_string(j.size())
                                                                  : std::string(JsonTypeName(j))));
    for (size_t i = 0; i < j.size(); ++i) {
        if (!j[i].is_number()) ctx.Fail("expected " + want() + ", item " + std::to_string(i) + " is " + JsonTypeName(j[i]));
        // Checked as a double against the largest float, so the narrowing cast cannot overflow.
        out[i] = static_cast<float>(ReadFiniteNumber(j[i], std::numeric_limits<float>::max(), ctx));
    }
}

// Colours are [r, g, b] or [r, g, b, a] in 0..1, or "#rrggbb" / "#rrggbbaa".
void FieldCodec<Color>::Read(const Json& j, Color& out, LoadContext& ctx) {
    if (j.is_string()) {
        std::string s = j.get<std::string>();
        bool ok = (s.size() == 7 || s.size() == 9) && s[0] == '#';
        for (size_t i = 1; ok && i < s.size(); ++i) ok = std::isxdigit(static_cast<unsigned char>(s[i]));
        if (!ok) ctx.Fail("expected a colour like \"#ff8800\" or \"#ff8800cc\", got \"" + s + "\"");
        // Two hex digits from `at`, scaled to 0..1: in "#ff8800", byte(3) reads "88", 136 / 255,
        // about 0.53.
        auto byte = [&](size_t at) { return std::strtol(s.substr(at, 2).c_str(), nullptr, 16) / 255.0f; };
        out = {byte(1), byte(3), byte(5), s.size() == 9 ? byte(7) : 1.0f};
        return;
    }
    // The fourth 1 is the alpha of a list that gives only three numbers.
    float v[4] = {1, 1, 1, 1};
    ReadFloats(j, v, 3, 4, ctx);
    out = {v[0], v[1], v[2], v[3]};
}

// A mask is an integer of bits, or a list of layer names or numbers.
void FieldCodec<LayerMask>::Read(const Json& j, LayerMask& out, LoadContext& ctx) {
    if (j.is_number_integer()) {
        long long v = j.get<long long>();
        if (v < -1 || v > 0xffffffffLL) ctx.Fail("a layer mask must fit in 32 bits");
        // -1 is shorthand for all 32 bits set.
        out.value = v == -1 ? 0xffffffffu : static_cast<uint32_t>(v);
        return;
    }
    if (!j.is_array()) ctx.Fail(std::string("expected a list of layers or a bit mask, got ") + JsonTypeName(j));
    // A list replaces the mask's earlier value, and an empty one leaves no layers: [0, 3] gives 1
    // | 8 = 9.
    out.value = 0;
    for (auto& e : j) {
        // Stays -1 for an entry that is neither text nor integer, which the range check below then
        // refuses.
        int layer = -1;
        if (e.is_string()) {
            layer = ctx.LayerByName(e.get<std::string>());
            if (layer < 0) ctx.Fail("no layer named '" + e.get<std::string>() + "'");
        } else if (e.is_number_integer()) {
            layer = e.get<int>();
        }
        if (layer < 0 || layer > 31) ctx.Fail("layers are names or numbers from 0 to 31");
        out.value |= 1u << layer;
    }
}

}  // namespace zeph
