// The Bullet side of the 3D physics, shared by the engine's physics3d_*.cpp files only.
// Game code sees platform/physics3d.h and never this.
#pragma once

#include <memory>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "platform/physics3d.h"
#include "platform/world.h"

namespace zeph {

inline btVector3 ToBt(Vec3 v) { return {v.x, v.y, v.z}; }
inline btQuaternion ToBt(Quat q) { return {q.x, q.y, q.z, q.w}; }
inline Vec3 FromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline Quat FromBt(const btQuaternion& q) { return Quat{q.x(), q.y(), q.z(), q.w()}.Normalized(); }
inline btTransform WorldPose(const Transform& t) {
    return btTransform(ToBt(t.rotation()), ToBt(t.position()));
}

// Solver iterations for a hinge with preprocessing off (the world default is 10).
constexpr int kStiffJointIterations = 40;

// Tags on Bullet collision objects, so a query knows what it touched.
enum CollisionObjectKind : int { kBodyObject = 1, kColliderObject = 2 };

// Everything a collider's Bullet shape was made from. When any of it changes the shape
// is made again; comparing is cheaper than being told, and nothing needs to tell us.
struct ColliderPlacement {
    RigidBody3D* owner = nullptr;  // the body it rides with; null: its own object
    bool present = false;          // false while its body is out of the simulation
    Vec3 position;                 // relative to the body's object, or in the world
    Quat rotation;
    Vec3 scale{1, 1, 1};
    ColliderShape3D shape;
    int layer = 0;
    bool isTrigger = false;
    bool SameShape(const ColliderPlacement& o) const {
        return owner == o.owner && present == o.present && scale == o.scale &&
               shape == o.shape && layer == o.layer && isTrigger == o.isTrigger;
    }
    bool operator==(const ColliderPlacement& o) const {
        return SameShape(o) && position == o.position && rotation == o.rotation;
    }
};

struct Collider3DState {
    Collider3D* collider = nullptr;
    long serial = 0;  // join order: the order of query results and of compound children
    ColliderPlacement placement;
    // Scenery and triggers are collision objects of their own.
    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<btCollisionObject> object;
};

// A compound child as it was built: which collider, from what.
struct BuiltChild {
    long serial = 0;
    Collider3D* collider = nullptr;
    ColliderPlacement placement;
    bool operator==(const BuiltChild&) const = default;
};

class BodyMotion;

// Counts the world's steps; `running` is true only while Bullet runs one.
struct StepClock {
    long number = 0;
    bool running = false;
};

struct Body3DState {
    RigidBody3D* body = nullptr;
    long serial = 0;
    std::unique_ptr<BodyMotion> motion;
    std::unique_ptr<btCompoundShape> shape;
    std::vector<std::unique_ptr<btCollisionShape>> childShapes;
    std::vector<BuiltChild> children;  // by compound child index
    std::vector<BuiltChild> wanted;    // filled by each sync, compared with `children`
    // The body's Bullet frame (centre of mass, principal axes) in its object's frame.
    btTransform principal = btTransform::getIdentity();
    btVector3 unitInertia{0.1f, 0.1f, 0.1f};  // inertia per kilogram
    std::unique_ptr<btRigidBody> rb;
    // As last handed to Bullet.
    bool kinematic = false;
    float mass = 0;
    int group = 0, mask = 0;
    // The transform's local pose right after the last write-back or placement; any
    // other value means game code moved the object and the body must follow.
    Vec3 placedLocalPosition;
    Quat placedLocalRotation;
    btVector3 gravity{0, 0, 0};
    // A kinematic body's pose as the last sync worked it out, and the step it was for:
    // the step asks the motion state for the same pose again, and nothing can move the
    // transform in between.
    btTransform kinematicPose = btTransform::getIdentity();
    long kinematicPoseStep = -1;
    // Parked: a kinematic body with no shape that no joint ties to a moving body (the
    // limbs of an astronaut waiting in the sky). Each step Bullet would work out its
    // velocity (an acos, a square root) for nothing in the simulation to read. Parked,
    // Bullet passes it by; the poses of the last step are kept instead, and Bullet works
    // the velocity out from them when it is asked for or when the body is woken.
    bool parked = false;
    bool parkable = false;    // worked out before each step
    bool parkedStep = false;  // a step ran since Bullet last worked the velocity out
    btTransform parkedFrom = btTransform::getIdentity();
    btTransform parkedTo = btTransform::getIdentity();
    btScalar parkedDt = 0;
    const btTransform* replayPose = nullptr;  // what the motion state answers while settling
};

struct Hinge3DState {
    HingeJoint3D* hinge = nullptr;
    long serial = 0;
    std::unique_ptr<btHingeConstraint> constraint;
    btRigidBody* a = nullptr;  // as built
    btRigidBody* b = nullptr;  // null: the world
    bool warned = false;
    // The limits last handed to the constraint, in radians (bit for bit); Bullet works
    // its centre out with an fmod, too dear to repeat every step for the same numbers.
    bool limitSet = false;
    float limitLow = 0, limitHigh = 0;
    // The connected body's handle as last read, and what it read as: while the handle is
    // the same and its body lives, reading it again needs no share of the body.
    std::weak_ptr<RigidBody3D> seen;
    RigidBody3D* seenBody = nullptr;
};

// Kinematic bodies ask their transform where to be each step. Dynamic bodies are read
// back by Physics3D after the step instead of here: Bullet hands the motion state an
// interpolated pose, which with our one fixed substep lags by a step.
class BodyMotion : public btMotionState {
public:
    BodyMotion(Body3DState& s, const StepClock& clock) : s_(s), clock_(clock) {}
    void getWorldTransform(btTransform& out) const override {
        if (s_.replayPose)
            out = *s_.replayPose;
        else if (clock_.running && s_.kinematicPoseStep == clock_.number)
            out = s_.kinematicPose;
        else
            out = WorldPose(s_.body->transform()) * s_.principal;
    }
    void setWorldTransform(const btTransform&) override {}

private:
    Body3DState& s_;
    const StepClock& clock_;
};

// Bullet's world, with one pass of its step spared. Before it looks for contacts, the
// step works out the bounds of every object from its pose; a kinematic body that the sync
// has placed in this step already has those bounds, from the very pose it still has, and
// a second pass over it would change nothing.
class DynamicsWorld : public btDiscreteDynamicsWorld {
public:
    DynamicsWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                  btConstraintSolver* solver, btCollisionConfiguration* config, const StepClock& clock)
        : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, config), clock_(clock) {}
    // What a sync stamps on a body whose bounds it has just updated.
    static int Stamp(const StepClock& clock) { return static_cast<int>(clock.number); }
    void updateAabbs() override {
        const int placed = clock_.running ? Stamp(clock_) : -1;
        for (int i = 0; i < m_collisionObjects.size(); i++) {
            btCollisionObject* o = m_collisionObjects[i];
            if (!m_forceUpdateAllAabbs && !o->isActive()) continue;
            if (placed >= 0 && o->getUserIndex2() == placed) continue;
            updateSingleAabb(o);
        }
    }

private:
    const StepClock& clock_;
};

struct Physics3D::Impl {
    explicit Impl(World& w, Physics3DSettings s);
    ~Impl();

    World& world;
    Physics3DSettings settings;
    // Bullet's default pools hold 4096 contact manifolds and as many pair algorithms, a
    // few megabytes written through at start-up; a level's debris and limbs use tens.
    // Past the pool Bullet allocates one by one, so a bigger scene only costs a little.
    static btDefaultCollisionConstructionInfo PoolSizes() {
        btDefaultCollisionConstructionInfo info;
        info.m_defaultMaxPersistentManifoldPoolSize = 256;
        info.m_defaultMaxCollisionAlgorithmPoolSize = 256;
        return info;
    }
    btDefaultCollisionConfiguration config{PoolSizes()};
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    StepClock clock;
    DynamicsWorld dynamics{&dispatcher, &broadphase, &solver, &config, clock};
    // What a hinge to the world holds on to: a body of our own, never in the simulation,
    // rather than Bullet's fixed body, which every World would share across threads.
    btRigidBody worldAnchor{0, nullptr, nullptr};

    std::vector<std::unique_ptr<Body3DState>> bodies;
    std::vector<std::unique_ptr<Collider3DState>> colliders;
    std::vector<std::unique_ptr<Hinge3DState>> hinges;
    long nextSerial = 1;
    // While a sync runs no transform moves, so the world rotation of the parent last asked
    // for is kept: the limbs of a ragdoll are siblings, one after another in `bodies`.
    bool syncing = false;
    const Transform* poseParent = nullptr;
    Quat poseParentRotation;
    // The world pose of a transform, exactly as WorldPose() makes it.
    btTransform PoseOf(const Transform& t);

    void Sync();
    void WriteBack();

    // physics3d_build.cpp
    ColliderPlacement Place(const Collider3D& c) const;
    void SyncStandalone(Collider3DState& s, const ColliderPlacement& p);
    void BuildBody(Body3DState& s);
    void SyncBodySettings(Body3DState& s);
    void PlaceKinematic(Body3DState& s);
    void SyncHinge(Hinge3DState& s);
    void ConnectHinge(Hinge3DState& s);  // builds or drops the joint as its bodies stand
    void DropHinge(Hinge3DState& s);
    void DropHingesOf(const btRigidBody* rb);
    void RemoveBodyFromWorld(Body3DState& s);
    void AddBodyToWorld(Body3DState& s);
    void SetKinematicNow(Body3DState& s);
    // physics3d.cpp
    void ParkBodies(btScalar deltaTime);
    void Settle(Body3DState& s);
    static int LayerIndex(int layer) { return layer >= 0 && layer < 32 ? layer : 0; }
    static int GroupOf(int layer) { return static_cast<int>(1u << LayerIndex(layer)); }
    int MaskOf(int layer) const {
        return static_cast<int>(settings.collisionMasks[static_cast<size_t>(LayerIndex(layer))]);
    }
};

std::unique_ptr<btCollisionShape> MakeShape(const ColliderShape3D& shape, Vec3 scale);
float ShapeVolume(const ColliderShape3D& shape, Vec3 scale);

}  // namespace zeph
