#include "camera/parallax.h"

#include <optional>

#include "platform/render.h"
#include "platform/world.h"

namespace zeph {

namespace {

void Merge(std::optional<Bounds>& into, const Bounds& b) {
    if (!into) {
        into = b;
        return;
    }
    into->Encapsulate(b.min);
    into->Encapsulate(b.max);
}

void MergeDescendants(const GameObject& object, std::optional<Bounds>& into) {
    for (const Transform* child : object.transform.children()) {
        if (auto b = RendererBounds(child->gameObject())) Merge(into, *b);
        MergeDescendants(child->gameObject(), into);
    }
}

// A tile that draws is measured by itself, so its copies hung beside it as children do
// not count; a holder that draws nothing is as wide as all it holds.
std::optional<Bounds> LayerBounds(const GameObject& object) {
    if (auto own = RendererBounds(object)) return own;
    std::optional<Bounds> all;
    MergeDescendants(object, all);
    return all;
}

}  // namespace

void Parallax::Describe(TypeBuilder<Parallax>& b) {
    b.Field("cam", &Parallax::cam).Field("parallaxEffect", &Parallax::parallaxEffect, ranges::kFactor);
}

void Parallax::Start() {
    startpos = transform().position().x;
    if (auto bounds = LayerBounds(gameObject())) {
        length = bounds->Size().x;
    } else {
        // Nothing to measure: the layer still follows the camera, it just never leapfrogs.
        length = 0;
        world().log().Warning("Parallax '" + gameObject().name + "': draws nothing, so it has no width");
    }
}

void Parallax::FixedUpdate() {
    if (!cam) return;
    const float c = cam->transform.position().x;
    const Vec3 at = transform().position();
    transform().SetPosition({startpos + c * parallaxEffect, at.y, at.z});

    // How far the camera has got ahead of the layer. One jump a step is plenty: the
    // camera never crosses a whole tile in 20 ms.
    const float ahead = c * (1 - parallaxEffect);
    if (ahead > startpos + length)
        startpos += length;
    else if (ahead < startpos - length)
        startpos -= length;
}

}  // namespace zeph
