#include "flight/explosion.h"

#include "platform/world.h"

namespace zeph {

void Explosion::Describe(TypeBuilder<Explosion>& b) {
    b.Field("radius", &Explosion::radius, ranges::kLength)
        .Field("power", &Explosion::power, ranges::kPush)
        .Field("layerMask", &Explosion::layerMask)
        .Field("obstacleMask", &Explosion::obstacleMask)
        .Method("Explode", &Explosion::Explode);
}

// Runs after the frame that spawned the blast has released the wreck's parts, so they
// are already free bodies when the push arrives.
void Explosion::Start() { Explode(); }

void Explosion::Explode() {
    Physics3D& physics = world().physics3d();
    const Vec3 origin = transform().position();

    for (Collider3D* hit : physics.OverlapSphere(origin, radius, layerMask)) {
        GameObject& target = hit->gameObject();
        const Vec3 toTarget = target.transform.position() - origin;
        const float distance = toTarget.Magnitude();

        if (physics.Raycast(origin, toTarget.Normalized(), distance, obstacleMask)) continue;

        auto* body = target.GetComponent<RigidBody3D>();
        if (!body) continue;

        // Flat in the screen plane: parts thrown towards or away from the camera would
        // only seem to shrink or grow.
        const Vec3 flat = Vec3{toTarget.x, toTarget.y, 0}.Normalized();
        body->AddForce(flat * power, ForceMode3D::Impulse);
    }
}

}  // namespace zeph
