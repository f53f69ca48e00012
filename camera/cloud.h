// A cloud that drifts slowly sideways along its own tilt. Clouds are never wrapped or
// removed: the sky holds enough of them for any flight a level allows.
#pragma once

#include "platform/content.h"
#include "platform/scene.h"

namespace zeph {

class Cloud : public Component {
    float speed = 0;  // world units per second, drawn at start-up

public:
    void Start() override;
    void Update() override;

    float driftSpeed() const { return speed; }
};

}  // namespace zeph
