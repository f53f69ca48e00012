// The "physics2d" project settings and the layer collision table.
#include <cmath>
#include <string>

#include "platform/physics2d.h"

namespace zeph {

namespace {

const std::string kWhere = "project.json: \"physics2d\"";

// Being noreturn lets ReadLayer end on a call to this without returning a value.
[[noreturn]] void Fail(const std::string& what) { throw ContentError(kWhere + ": " + what); }

// The error text for gravity spells this limit out, so the two must change together.
constexpr double kMaxGravity = 1000;

// Each layer's partners are the bits of one 32-bit word, hence 32 layers.
bool ValidLayer(int l) { return l >= 0 && l < 32; }

// A name's place in the list is its layer number; if a name occurs twice, the first one counts.
int ReadLayer(const Json& v, const std::vector<std::string>& names, const std::string& at) {
    if (v.is_string()) {
        const std::string name = v.get<std::string>();
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return static_cast<int>(i);
        // A project that names no layers can still refer to layer 0 as "Default".
        if (names.empty() && name == "Default") return 0;
        Fail(at + ": no layer named '" + name + "'");
    }
    if (v.is_number_integer()) {
        // Read wide and checked before narrowing: 4294967296 cut down to an int first would pass
        // as layer 0.
        long long n = v.get<long long>();
        if (n < 0 || n > 31) Fail(at + ": layer numbers go from 0 to 31, got " + std::to_string(n));
        return static_cast<int>(n);
    }
    Fail(at + ": expected a layer name or number, got " + JsonTypeName(v));
}

int ReadIterations(const Json& v, const std::string& key) {
    // A number written as 8.0 is refused too, since JSON holds it as a float. Past this check the
    // value fits an int.
    if (!v.is_number_integer() || v.get<long long>() < 1 || v.get<long long>() > 100)
        Fail("\"" + key + "\" must be a whole number from 1 to 100");
    return v.get<int>();
}

}  // namespace

// Row a, bit b: once layers 2 and 5 ignore each other, bit 5 of row 2 is clear and the shift
// yields 0. A layer outside the table collides with everything.
bool Physics2DSettings::Collides(int a, int b) const {
    if (!ValidLayer(a) || !ValidLayer(b)) return true;
    return (collidesWith[static_cast<size_t>(a)] >> b) & 1u;
}

// Both rows are written, so Collides(a, b) and Collides(b, a) agree. With a equal to b the same
// bit is set twice, which does no harm. A layer out of range leaves the table as it was.
void Physics2DSettings::SetIgnore(int a, int b, bool ignore) {
    if (!ValidLayer(a) || !ValidLayer(b)) return;
    auto set = [ignore](uint32_t& bits, int other) {
        if (ignore)
            bits &= ~(1u << other);
        else
            bits |= 1u << other;
    };
    set(collidesWith[static_cast<size_t>(a)], b);
    set(collidesWith[static_cast<size_t>(b)], a);
}

// Starts from the default settings, so a key left out keeps its default. Unknown keys throw, so
// that a misspelt setting does not pass unnoticed.
Physics2DSettings Physics2DSettings::FromJson(const Json& j,
                                              const std::vector<std::string>& layerNames) {
    Physics2DSettings s;
    if (!j.is_object()) Fail(std::string("expected an object, got ") + JsonTypeName(j));
    for (auto& [key, v] : j.items()) {
        // Searching backwards from position 0 can only match at the start, which makes this a
        // prefix test.
        if (key.rfind("//", 0) == 0) continue;  // comments
        if (key == "gravity") {
            // Far past any world's pull; a step of a larger one carries bodies past what a
            // float holds, and Box2D asserts on the NaN that follows.
            if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number() ||
                !(std::fabs(v[0].get<double>()) <= kMaxGravity) || !(std::fabs(v[1].get<double>()) <= kMaxGravity))
                Fail("\"gravity\" must be a list of two numbers [x, y], each from -1000 to 1000");
            s.gravity = {v[0].get<float>(), v[1].get<float>()};
        } else if (key == "velocityIterations") {
            s.velocityIterations = ReadIterations(v, key);
        } else if (key == "positionIterations") {
            s.positionIterations = ReadIterations(v, key);
        } else if (key == "ignore") {
            if (!v.is_array()) Fail("\"ignore\" must be a list of [layerA, layerB] pairs");
            for (size_t i = 0; i < v.size(); ++i) {
                const std::string at = "ignore[" + std::to_string(i) + "]";
                if (!v[i].is_array() || v[i].size() != 2)
                    Fail(at + ": expected a pair [layerA, layerB]");
                // Pairs add up and their order does not matter; [3, 3] stops layer 3 from
                // colliding with itself. The index in the message counts from 0.
                s.SetIgnore(ReadLayer(v[i][0], layerNames, at), ReadLayer(v[i][1], layerNames, at));
            }
        } else {
            Fail("unknown setting \"" + key +
                 "\" (known: gravity, velocityIterations, positionIterations, ignore)");
        }
    }
    return s;
}

}  // namespace zeph
