/*
 * Binds each flight and camera component class to the string content uses for it; the strings are
 * matched as data, so renaming a class must leave its string alone or existing content stops
 * resolving.
 */
#include "flight/register_flight.h"

#include "camera/camera_control.h"
#include "flight/bot_rocket_controller.h"
#include "flight/explosion.h"
#include "flight/fuel_tank.h"
#include "flight/projectile.h"
#include "flight/rocket_controller.h"
#include "platform/content.h"

namespace zeph {

void RegisterFlightComponents(ComponentRegistry& registry) {
    registry.Add<RocketController>("RocketController");
    registry.Add<Projectile>("Projectile");
    registry.Add<Explosion>("Explosion");
    registry.Add<BotRocketController>("BotRocketController");
    registry.Add<CameraControl>("CameraControl");
    registry.Add<FuelTank>("FuelTank");
}

}  // namespace zeph
