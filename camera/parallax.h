// A backdrop layer that follows the camera sideways at a share of its motion and
// leapfrogs by its own width, so one tile with a copy on either side makes a band that
// never ends however far the rocket flies.
#pragma once

#include "platform/content.h"
#include "platform/scene.h"

namespace zeph {

class Parallax : public Component {
    // World units. The width of what the layer's own object draws, or of everything
    // under it when the object itself draws nothing (a bare holder of tiles).
    float length = 0;
    // The x the layer stands on when the camera is at 0; moved by whole widths.
    float startpos = 0;

public:
    Ref<GameObject> cam;
    // 0 keeps the layer fixed in the world, 1 carries it along with the camera.
    float parallaxEffect = 0;

    static void Describe(TypeBuilder<Parallax>& b);

    void Start() override;
    void FixedUpdate() override;

    float width() const { return length; }
    float base() const { return startpos; }
};

}  // namespace zeph
