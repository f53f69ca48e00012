// Builds objects from scene and template files. Loading runs in two phases: every object
// and component of the file is built and its plain fields set, then references between
// objects are resolved; only then do the creation steps run. A broken file throws a
// ContentError naming the file, the object, the component and the field, and leaves no
// half-built object behind.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/math.h"

namespace zeph {

class World;
class GameObject;
class Transform;

class ContentLoader {
public:
    // Creates the scene's objects (scene number `sceneId`) and runs their creation steps.
    static void LoadScene(World& world, const std::string& name, int sceneId);
    // Creates one instance of a template under `parent` (or at the root) at a world pose.
    static GameObject* Instantiate(World& world, const std::string& name, Vec3 position,
                                   Quat rotation, Transform* parent, int sceneId);

    // Builds the template `name` (and every template it names) as the game will make it,
    // and throws the result away: a ContentError now rather than when the game first
    // makes one. Each template is checked once per run.
    static void CheckTemplate(World& world, const std::string& name);

private:
    static void Adopt(World& world, std::vector<std::shared_ptr<GameObject>>& built, int sceneId);
};

}  // namespace zeph
