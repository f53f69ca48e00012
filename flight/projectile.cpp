#include "flight/projectile.h"

#include "flight/bot_rocket_controller.h"
#include "flight/rocket_controller.h"
#include "platform/world.h"

namespace zeph {

void Projectile::Describe(TypeBuilder<Projectile>& b) {
    b.Field("myColl", &Projectile::myColl)
        .Field("myRB", &Projectile::myRB)
        .Field("minDestroyRange", &Projectile::minDestroyRange, ranges::kSeconds)
        .Field("maxDestroyRange", &Projectile::maxDestroyRange, ranges::kSeconds)
        .Field("projectileSpeed", &Projectile::projectileSpeed, ranges::kPush)
        .Field("radius", &Projectile::radius, ranges::kLength)
        .Field("power", &Projectile::power, ranges::kPush)
        .Field("layerMask", &Projectile::layerMask)
        .Field("obstacleMask", &Projectile::obstacleMask)
        .Method("Explode", &Projectile::Explode)
        .Method("DestroyBullet", &Projectile::DestroyBullet);
}

void Projectile::Start() {
    const float fuse = world().random.Range(minDestroyRange, maxDestroyRange);

    // One step's worth of force, not an impulse: the shot's mass and the step length
    // decide how fast it leaves the nozzle, and the content is tuned for that.
    if (myRB) {
        myRB->AddForce(transform().right().xy() * projectileSpeed, ForceMode2D::Force);
    } else {
        world().log().Warning("Projectile '" + gameObject().name + "': no rigid body set (myRB)");
    }

    // Stays visible and solid a moment past its burst so the flash lines up with it.
    Invoke("DestroyBullet", static_cast<double>(fuse) + 0.1);
    Invoke("Explode", fuse);
}

void Projectile::Explode() {
    Physics2D& physics = world().physics2d();
    const Vec2 origin = transform().position().xy();

    for (Collider2D* hit : physics.OverlapCircleAll(origin, radius, layerMask)) {
        GameObject& target = hit->gameObject();
        // Pushed towards the pivot, not the nearest point of the shape: that is what
        // the rockets' handling was tuned with.
        const Vec2 toTarget = target.transform.position().xy() - origin;
        const float distance = toTarget.Magnitude();
        const Vec2 direction = toTarget.Normalized();

        // Anything solid in between swallows the burst.
        if (physics.Raycast(origin, direction, distance, obstacleMask)) continue;

        auto* body = target.GetComponent<RigidBody2D>();
        if (!body) continue;
        // Only rockets fly on bursts; shots, astronauts and the ground stay put.
        if (!target.GetComponent<RocketController>() && !target.GetComponent<BotRocketController>())
            continue;

        // Full power anywhere inside the reach: no falloff.
        body->AddForce(direction * power, ForceMode2D::Impulse);
    }
}

void Projectile::DestroyBullet() {
    transform().SetLocalScale({0, 0, 0});
    if (myColl) {
        myColl->SetEnabled(false);
    } else {
        world().log().Warning("Projectile '" + gameObject().name + "': no collider set (myColl)");
    }
    // Kept a little longer so whatever trails it can fade out.
    world().Destroy(&gameObject(), 1.5);
}

}  // namespace zeph
