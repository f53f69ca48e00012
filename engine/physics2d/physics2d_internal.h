// The engine's side of 2D physics: what the components' opaque handles point at.
// Only the physics2d_*.cpp files include this.
#pragma once

#include <box2d/box2d.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "platform/physics2d.h"
#include "platform/world.h"

namespace zeph::detail {

inline b2Vec2 ToB2(Vec2 v) { return {v.x, v.y}; }
inline Vec2 FromB2(b2Vec2 v) { return {v.x, v.y}; }
inline b2BodyType BodyTypeToB2(BodyType2D t) {
    switch (t) {
        case BodyType2D::Kinematic: return b2_kinematicBody;
        case BodyType2D::Static: return b2_staticBody;
        case BodyType2D::Dynamic: break;
    }
    return b2_dynamicBody;
}

struct Body2D {
    b2Body* body = nullptr;
    GameObject* object = nullptr;   // whose pose the body takes and gives back
    RigidBody2D* rigid = nullptr;   // null: the static body of a lone collider
    std::vector<Collider2D*> colliders;
    // The transform's pose and the body's pose as physics last left them; a transform
    // that differs was moved by the game and the body jumps there.
    Vec2 seenPosition;
    float seenAngle = 0;
    // The rotation seenAngle was read from: while the transform still holds exactly this,
    // nobody turned the body and its angle need not be read again (an atan2 per body).
    // NaN compares unequal to everything, so a new body is checked by its angle.
    Quat seenRotation{NAN, NAN, NAN, NAN};
    bool seenAngleStale = false;  // seenAngle is seenRotation's, still to be worked out
    b2Vec2 bodyPosition{0, 0};
    float bodyAngle = 0;
    // The pose clock's tick when the transforms were last compared with the seen pose: a
    // body whose transform chain has not changed since need not be looked at.
    uint64_t comparedAt = 0;
};

struct Collider2DState {
    uint64_t serial = 0;  // registration order, for deterministic query results
    bool dirty = true;    // shapes must be (re)built on the next sync
    Body2D* attached = nullptr;
    Body2D* own = nullptr;  // its own static body when no rigid body carries it
    std::vector<b2Fixture*> fixtures;
    int layer = 0;                     // as the contact filter sees it
    const Transform* parent = nullptr;  // at attach time; a new parent means a new body
};

// Convex pieces Box2D accepts (at most b2_maxPolygonVertices corners, with area) of a
// simple outline in either winding; empty when the outline has no area.
std::vector<std::vector<b2Vec2>> ConvexPieces(std::vector<b2Vec2> outline);

struct Physics2DImpl final : b2ContactListener, b2ContactFilter {
    Physics2DImpl(World& w, const Physics2DSettings& s);
    ~Physics2DImpl() override;

    World& world;
    Physics2DSettings settings;
    b2World b2;
    std::vector<RigidBody2D*> rigids;
    std::vector<Collider2D*> colliders;
    std::vector<Body2D*> bodies;  // every body, rigid and lone, in creation order
    bool structureDirty = true;
    // Some collider's shapes are to be built (its state's `dirty`): the colliders' walk
    // cannot be passed by.
    bool shapesDirty = true;
    // The clocks as the last sync left them; unchanged clocks mean nothing moved.
    uint64_t syncedPose = 0, syncedHierarchy = 0;
    uint64_t nextSerial = 1;

    struct Entry {
        Ref<Collider2D> a, b;
    };
    std::vector<Entry> entered;
    // Touching fixture pairs per collider pair, so a collider of several pieces enters once.
    std::map<std::pair<const Collider2D*, const Collider2D*>, int> touching;

    void AddRigid(RigidBody2D& rb);
    void RemoveRigid(RigidBody2D& rb);
    void AddCollider(Collider2D& c);
    void RemoveCollider(Collider2D& c);
    void MarkDirty(Collider2D& c);

    Body2D* NewBody(GameObject& object, b2BodyType type, RigidBody2D* rigid);
    void DeleteBody(Body2D* body);
    void Detach(Collider2D& c);
    RigidBody2D* TargetOf(const Collider2D& c) const;
    void Rebuild(Collider2D& c);
    void BuildShapes(Collider2D& c, Body2D& body);  // physics2d_shapes.cpp
    void ApplyMass(RigidBody2D& rb);
    // Brings Box2D up to what the game changed. `stepping`: before a step, when a
    // collider's new layer must reach the contact filter too; a query's sync may leave that
    // for the step, since what a query finds is read from the live layer.
    void Sync(bool stepping);
    void SyncColliders();
    void Teleport(Body2D& body);
    void WriteBack();

    static Collider2D* ColliderOf(b2Fixture* f) {
        return reinterpret_cast<Collider2D*>(f->GetUserData().pointer);
    }
    void BeginContact(b2Contact* contact) override;
    void EndContact(b2Contact* contact) override;
    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override;
};

}  // namespace zeph::detail
