// The project's 3D physics settings and the layer collision matrix.
#include <cmath>
#include <string>

#include "platform/physics3d.h"

namespace zeph {
namespace {

const char* kWhere = "project.json: \"physics3d\"";

// Does not return, so the readers below need no error value. The path is glued straight onto
// kWhere, which is why it starts with a dot, or is empty for the object as a whole.
[[noreturn]] void Fail(const std::string& path, const std::string& what) {
    throw ContentError(std::string(kWhere) + path + ": " + what);
}

Vec3 ReadGravity(const Json& j) {
    if (!j.is_array() || j.size() < 2 || j.size() > 3)
        Fail(".gravity", std::string("expected [x, y] or [x, y, z], got ") + JsonTypeName(j));
    // The third number may be left out and then stays 0: [0, -5] reads as {0, -5, 0}.
    float v[3] = {0, 0, 0};
    for (size_t i = 0; i < j.size(); ++i) {
        // Far past any world's pull; more carries bodies past what a float holds.
        if (!j[i].is_number() || !(std::fabs(j[i].get<double>()) <= 1000))
            Fail(".gravity[" + std::to_string(i) + "]", "expected a number from -1000 to 1000");
        v[i] = j[i].get<float>();
    }
    return {v[0], v[1], v[2]};
}

// What comes back is from 0 to 31, since anything else ends in Fail; the mask shifts and indexing
// rely on that range.
int ReadLayer(const Json& j, const std::vector<std::string>& names, const std::string& path) {
    if (j.is_number_integer()) {
        int layer = j.get<int>();
        if (layer < 0 || layer > 31) Fail(path, "layer numbers run from 0 to 31, got " + std::to_string(layer));
        return layer;
    }
    if (j.is_string()) {
        const std::string name = j.get<std::string>();
        // A name's place in the list is its layer number. The first of two equal names wins, and
        // names past the 32nd count as unknown because a mask has no bit for them.
        for (size_t i = 0; i < names.size() && i < 32; ++i)
            if (names[i] == name) return static_cast<int>(i);
        Fail(path, "no layer named '" + name + "'");
    }
    Fail(path, std::string("expected a layer name or number, got ") + JsonTypeName(j));
}

}  // namespace

// Keys left out keep the defaults of a fresh Physics3DSettings. The first bad entry throws, so the
// caller gets no half-read settings.
Physics3DSettings Physics3DSettings::FromJson(const Json& json,
                                              const std::vector<std::string>& layerNames) {
    Physics3DSettings s;
    if (!json.is_object()) Fail("", std::string("expected an object, got ") + JsonTypeName(json));
    for (auto& [key, value] : json.items()) {
        if (key.starts_with("//")) continue;  // our content's comment entries
        if (key == "gravity") {
            s.gravity = ReadGravity(value);
        } else if (key == "ignore") {
            if (!value.is_array()) Fail(".ignore", "expected a list of [layerA, layerB] pairs");
            // A pair listed twice or in reverse order is harmless: its bits are already cleared.
            for (size_t i = 0; i < value.size(); ++i) {
                const std::string path = ".ignore[" + std::to_string(i) + "]";
                const Json& pair = value[i];
                if (!pair.is_array() || pair.size() != 2) Fail(path, "expected [layerA, layerB]");
                s.IgnoreLayerCollision(ReadLayer(pair[0], layerNames, path + "[0]"),
                                       ReadLayer(pair[1], layerNames, path + "[1]"));
            }
        } else {
            // A misspelt setting would otherwise be silently ignored.
            Fail("", "unknown setting \"" + key + "\" (known: gravity, ignore)");
        }
    }
    return s;
}

void Physics3DSettings::IgnoreLayerCollision(int a, int b, bool ignore) {
    // Shifting a 32-bit value by a negative count or by 32 or more is undefined, so such layers
    // change nothing.
    if (a < 0 || a > 31 || b < 0 || b > 31) return;
    auto bit = [](int layer) { return 1u << layer; };
    if (ignore) {
        // Both rows change together to keep the matrix symmetric, as LayersCollide reads only the
        // row of its first layer. For layers 2 and 5, bit 5 leaves mask 2 and bit 2 leaves mask 5;
        // for a layer paired with itself both lines clear the same bit.
        collisionMasks[static_cast<size_t>(a)] &= ~bit(b);
        collisionMasks[static_cast<size_t>(b)] &= ~bit(a);
    } else {
        collisionMasks[static_cast<size_t>(a)] |= bit(b);
        collisionMasks[static_cast<size_t>(b)] |= bit(a);
    }
}

bool Physics3DSettings::LayersCollide(int a, int b) const {
    if (a < 0 || a > 31 || b < 0 || b > 31) return false;
    return (collisionMasks[static_cast<size_t>(a)] >> b) & 1u;
}

}  // namespace zeph
