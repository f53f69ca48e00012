// 3D physics for the loose debris and the astronaut ragdoll. Everything still plays in
// the x-y plane of the 2D game, but these bodies tumble in full 3D, so they get their
// own world beside the 2D one. The engine runs it on Bullet; nothing here shows that.
//
// Bodies, colliders and hinges join the simulation while their object is shown and
// their component enabled. The simulation is rebuilt lazily (before each step and each
// query), so the order in which components appear or change never matters.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/content.h"
#include "platform/math.h"
#include "platform/scene.h"

namespace zeph {

class World;
class Physics3D;
class RigidBody3D;
class Collider3D;
class HingeJoint3D;
// The engine's private records behind each component; never touched by game code.
struct Body3DState;
struct Collider3DState;
struct Hinge3DState;

struct Physics3DSettings {
    Vec3 gravity{0, -9.81f, 0};
    // For each layer, the layers it collides with (bit per layer). Symmetric.
    std::array<uint32_t, 32> collisionMasks = MakeAllCollide();

    // Reads the "physics3d" object of project.json: "gravity": [x, y, z] and "ignore":
    // [[layerA, layerB], ...] with layers by name (from `layerNames`) or by number.
    // Throws ContentError naming the bad entry.
    static Physics3DSettings FromJson(const Json& json, const std::vector<std::string>& layerNames);

    void IgnoreLayerCollision(int a, int b, bool ignore = true);
    bool LayersCollide(int a, int b) const;

private:
    static std::array<uint32_t, 32> MakeAllCollide() {
        std::array<uint32_t, 32> m{};
        m.fill(0xffffffffu);
        return m;
    }
};

enum class ForceMode3D {
    Force,    // newtons, spread over the next physics step
    Impulse,  // newton-seconds, changes the velocity at once
};

struct RaycastHit3D {
    Collider3D* collider = nullptr;
    Vec3 point;
    Vec3 normal;
    float distance = 0;
    explicit operator bool() const { return collider != nullptr; }
};

// The shape a collider contributes, in its own object's space before scale.
struct ColliderShape3D {
    enum class Kind { Box, Sphere, Capsule };
    Kind kind = Kind::Box;
    Vec3 size{1, 1, 1};  // box
    float radius = 0.5f;  // sphere, capsule
    float height = 2;     // capsule, end to end including both caps
    int direction = 1;    // capsule axis: 0 x, 1 y, 2 z
    bool operator==(const ColliderShape3D&) const = default;
};

class Physics3D {
public:
    Physics3D(World& world, Physics3DSettings settings);
    ~Physics3D();
    Physics3D(const Physics3D&) = delete;
    Physics3D& operator=(const Physics3D&) = delete;

    Vec3 gravity() const;
    void SetGravity(Vec3 g);
    void IgnoreLayerCollision(int a, int b, bool ignore = true);
    bool LayersCollide(int a, int b) const;

    // One fixed physics step of `deltaTime` seconds (the main loop calls this).
    void Step(float deltaTime);
    // Brings the simulation up to date with the components and transforms. Step and the
    // queries do it themselves; game code never needs to.
    void Sync();

    // Colliders whose shape overlaps the sphere, on layers in `mask`, in the order they
    // joined the simulation.
    std::vector<Collider3D*> OverlapSphere(Vec3 center, float radius,
                                           LayerMask mask = LayerMask::All());
    // The closest collider on a layer in `mask` along the ray; an empty hit if none.
    // A ray that starts inside a shape does not hit that shape.
    RaycastHit3D Raycast(Vec3 origin, Vec3 direction, float distance = INFINITY,
                         LayerMask mask = LayerMask::All());

    // How many bodies are simulated and how many hinges hold, as of the last step or
    // query (for tests and the debug overlay).
    int BodyCount() const;
    int HingeCount() const;

private:
    struct Impl;
    friend class RigidBody3D;
    friend class Collider3D;
    friend class HingeJoint3D;

    void Add(RigidBody3D& body);
    void Remove(RigidBody3D& body);
    void Add(Collider3D& collider);
    void Remove(Collider3D& collider);
    void Add(HingeJoint3D& hinge);
    void Remove(HingeJoint3D& hinge);

    std::unique_ptr<Impl> impl_;
};

class RigidBody3D : public Component {
public:
    float mass = 1;
    // Linear and angular slowing, per second: each second the speed keeps exp(-drag).
    float drag = 0;
    float angularDrag = 0.05f;
    bool useGravity = true;

    static void Describe(TypeBuilder<RigidBody3D>& b);
    ~RigidBody3D() override;

    // A kinematic body follows its transform (a part riding on the rocket) and pushes
    // dynamic ones; a dynamic body is moved by the simulation and writes its pose back.
    // Switching to dynamic starts it at rest from where it is now.
    bool isKinematic() const { return isKinematic_; }
    void SetKinematic(bool on);

    Vec3 velocity() const;
    void SetVelocity(Vec3 v);
    // Radians per second about each world axis.
    Vec3 angularVelocity() const;
    void SetAngularVelocity(Vec3 w);
    void AddForce(Vec3 force, ForceMode3D mode = ForceMode3D::Force);
    void AddTorque(Vec3 torque, ForceMode3D mode = ForceMode3D::Force);
    // True while the body takes part in the simulation.
    bool IsSimulated() const { return state_ != nullptr; }

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    friend class Physics3D;
    friend struct Physics3D::Impl;
    bool isKinematic_ = false;
    // Held while the body is out of the simulation (or not built yet) and handed to it
    // when it is built.
    Vec3 velocity_{};
    Vec3 angularVelocity_{};
    Physics3D* physics_ = nullptr;
    Body3DState* state_ = nullptr;
};

// Shapes on a body's object, or on its descendants that have no body of their own, are
// joined into that body. A collider with no body anywhere above it is fixed scenery.
class Collider3D : public Component {
public:
    Vec3 center{};
    // Triggers take no part in collisions; queries still find them.
    bool isTrigger = false;

    ~Collider3D() override;
    virtual ColliderShape3D shape() const = 0;
    // The body this collider moves with, or null for scenery.
    RigidBody3D* attachedRigidbody() const;

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

protected:
    template <class C>
    static void DescribeCollider(TypeBuilder<C>& b) {
        b.template Field<Vec3>("center", &C::center, ranges::kCoordinate);
        b.template Field<bool>("isTrigger", &C::isTrigger);
    }

private:
    friend class Physics3D;
    friend struct Physics3D::Impl;
    Physics3D* physics_ = nullptr;
    Collider3DState* state_ = nullptr;
};

class BoxCollider3D : public Collider3D {
public:
    Vec3 size{1, 1, 1};
    static void Describe(TypeBuilder<BoxCollider3D>& b);
    ColliderShape3D shape() const override;
};

class SphereCollider3D : public Collider3D {
public:
    float radius = 0.5f;
    static void Describe(TypeBuilder<SphereCollider3D>& b);
    ColliderShape3D shape() const override;
};

class CapsuleCollider3D : public Collider3D {
public:
    float radius = 0.5f;
    float height = 2;
    int direction = 1;  // 0 x, 1 y, 2 z
    static void Describe(TypeBuilder<CapsuleCollider3D>& b);
    ColliderShape3D shape() const override;
};

// Joins this object's body to another body (or to the world when connectedBody is
// null) so that they only turn about one shared axis: the ragdoll's elbows and knees.
class HingeJoint3D : public Component {
public:
    // Null: hinged to a fixed point of the world. A body that was set and is gone later
    // (its object removed) frees this joint instead of pinning it to the world.
    Ref<RigidBody3D> connectedBody;
    Vec3 anchor{};          // in this object's local space
    Vec3 axis{1, 0, 0};     // in this object's local space
    bool useLimits = false;
    float minAngle = 0;     // degrees from the pose the joint was made in
    float maxAngle = 0;

    static void Describe(TypeBuilder<HingeJoint3D>& b);
    ~HingeJoint3D() override;

    // On by default. Off solves this joint with many more iterations each step, for
    // chains of limbs that must not stretch at the cost of a little time.
    bool enablePreprocessing() const { return enablePreprocessing_; }
    void SetEnablePreprocessing(bool on);
    // Whether the joint holds its bodies right now (both exist and are simulated).
    bool IsConnected() const;
    // The current turn about the axis, degrees, 0 in the pose the joint was made in.
    float angle() const;

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    friend class Physics3D;
    friend struct Physics3D::Impl;
    bool enablePreprocessing_ = true;
    Physics3D* physics_ = nullptr;
    Hinge3DState* state_ = nullptr;
};

void RegisterPhysics3DComponents(ComponentRegistry& registry);

}  // namespace zeph
