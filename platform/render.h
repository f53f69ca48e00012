// What the renderer draws, as components set by content: the game camera, shapes and
// sprites in the world. Objects turned in 3D (loose parts, ragdoll limbs) are drawn as
// their projection on the screen plane. Nothing here draws by itself; headless runs keep
// the same components and draw nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/content.h"
#include "platform/scene.h"

namespace zeph {

// The orthographic game camera. The renderer uses the first enabled one it finds.
class Camera : public Component {
public:
    float orthographicSize = 22;  // half the view's height, world units
    Color backgroundColor{0.45f, 0.7f, 0.95f, 1};
    static void Describe(TypeBuilder<Camera>& b);
};

// A filled shape in its object's local space: "polygon" (points), "circle" (radius),
// "rect" (size, centred), or "line" (points, as a polyline of `width`). Drawn in `order`,
// lower first; ties in the order objects were made.
class ShapeRenderer : public Component {
public:
    std::string shape = "polygon";
    std::vector<Vec2> points;
    float radius = 0.5f;
    Vec2 size{1, 1};
    Vec2 offset;
    float width = 0.1f;
    Color color{1, 1, 1, 1};
    Color outline{0, 0, 0, 0};  // alpha 0: no outline
    float outlineWidth = 0.05f;
    int order = 0;
    static void Describe(TypeBuilder<ShapeRenderer>& b);
};

// An image from content/sprites/NAME.png, `size` world units, centred on the object.
class SpriteRenderer : public Component {
public:
    std::string sprite;
    Vec2 size{1, 1};
    Color color{1, 1, 1, 1};
    int order = 0;
    static void Describe(TypeBuilder<SpriteRenderer>& b);
};

// The world-space box of what an object draws (its shapes and sprites), if it draws.
std::optional<Bounds> RendererBounds(const GameObject& object);

void RegisterRenderComponents(ComponentRegistry& registry);

}  // namespace zeph
