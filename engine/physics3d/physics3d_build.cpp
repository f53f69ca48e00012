// Turning components into Bullet objects: shapes, compound bodies, scenery and hinges,
// and keeping them in step with the components and transforms they come from.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "engine/physics3d/physics3d_internal.h"

namespace zeph {
namespace {

constexpr float kMinExtent = 1e-3f;  // a zero-sized shape would break the solver
// Bullet's sleep thresholds (0.8 m/s) would freeze a slow ragdoll mid-swing.
constexpr float kSleepLinear = 0.05f;
constexpr float kSleepAngular = 0.05f;

Vec3 Abs(Vec3 v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }

float Axis(Vec3 v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

// A capsule's radius scales with the larger of the two scales across its axis.
float RadialScale(Vec3 s, int dir) {
    float a = Axis(s, (dir + 1) % 3), b = Axis(s, (dir + 2) % 3);
    return std::max(a, b);
}

int Direction(const ColliderShape3D& shape) { return std::clamp(shape.direction, 0, 2); }

btTransform HingeFrame(Vec3 anchor, Vec3 axis) {
    btVector3 z = ToBt(axis), x, y;
    btPlaneSpace1(z, x, y);
    btMatrix3x3 basis(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z());
    return btTransform(basis, ToBt(anchor));
}

}  // namespace

std::unique_ptr<btCollisionShape> MakeShape(const ColliderShape3D& shape, Vec3 scale) {
    scale = Abs(scale);
    switch (shape.kind) {
        case ColliderShape3D::Kind::Box: {
            Vec3 h = Scale(Abs(shape.size), scale) * 0.5f;
            return std::make_unique<btBoxShape>(btVector3(std::max(h.x, kMinExtent),
                                                          std::max(h.y, kMinExtent),
                                                          std::max(h.z, kMinExtent)));
        }
        case ColliderShape3D::Kind::Sphere: {
            float r = std::fabs(shape.radius) * std::max({scale.x, scale.y, scale.z});
            return std::make_unique<btSphereShape>(std::max(r, kMinExtent));
        }
        case ColliderShape3D::Kind::Capsule: {
            int dir = Direction(shape);
            float r = std::max(std::fabs(shape.radius) * RadialScale(scale, dir), kMinExtent);
            // Our height runs end to end; Bullet's counts only the straight part.
            float straight = std::max(std::fabs(shape.height) * Axis(scale, dir) - 2 * r, 0.0f);
            if (dir == 0) return std::make_unique<btCapsuleShapeX>(r, straight);
            if (dir == 2) return std::make_unique<btCapsuleShapeZ>(r, straight);
            return std::make_unique<btCapsuleShape>(r, straight);
        }
    }
    return std::make_unique<btSphereShape>(kMinExtent);
}

float ShapeVolume(const ColliderShape3D& shape, Vec3 scale) {
    scale = Abs(scale);
    switch (shape.kind) {
        case ColliderShape3D::Kind::Box: {
            Vec3 s = Scale(Abs(shape.size), scale);
            return s.x * s.y * s.z;
        }
        case ColliderShape3D::Kind::Sphere: {
            float r = std::fabs(shape.radius) * std::max({scale.x, scale.y, scale.z});
            return 4.0f / 3.0f * kPi * r * r * r;
        }
        case ColliderShape3D::Kind::Capsule: {
            int dir = Direction(shape);
            float r = std::fabs(shape.radius) * RadialScale(scale, dir);
            float straight = std::max(std::fabs(shape.height) * Axis(scale, dir) - 2 * r, 0.0f);
            return kPi * r * r * straight + 4.0f / 3.0f * kPi * r * r * r;
        }
    }
    return 0;
}

ColliderPlacement Physics3D::Impl::Place(const Collider3D& c) const {
    ColliderPlacement p;
    const Transform& t = c.transform();
    RigidBody3D* owner = c.attachedRigidbody();
    p.shape = c.shape();
    p.scale = Abs(t.lossyScale());
    p.layer = c.gameObject().layer;
    p.isTrigger = c.isTrigger;
    p.present = !owner || owner->state_ != nullptr;
    if (owner && !c.isTrigger) {
        // Composed from the local poses up to the body, not from world poses: the body's
        // own pose changes every step, and rounding would make the shape look changed.
        p.owner = owner;
        const Transform* bodyTransform = &owner->transform();
        Vec3 pos = c.center;
        Quat rot;
        for (const Transform* x = &t; x && x != bodyTransform; x = x->parent()) {
            pos = x->localPosition() + x->localRotation() * Scale(x->localScale(), pos);
            rot = x->localRotation() * rot;
        }
        p.position = Scale(bodyTransform->lossyScale(), pos);
        p.rotation = rot;
    } else {
        // Triggers stay objects of their own even on a body, so that they never push.
        p.position = t.TransformPoint(c.center);
        p.rotation = t.rotation();
    }
    return p;
}

void Physics3D::Impl::SyncStandalone(Collider3DState& s, const ColliderPlacement& p) {
    const bool standalone = p.owner == nullptr && p.present;
    const int mask = p.isTrigger ? 0 : MaskOf(p.layer);
    if (s.object && (!standalone || !s.placement.SameShape(p) ||
                     s.object->getBroadphaseHandle()->m_collisionFilterMask != mask)) {
        dynamics.removeCollisionObject(s.object.get());
        s.object.reset();
        s.shape.reset();
    }
    s.placement = p;
    if (!standalone) return;
    btTransform pose(ToBt(p.rotation), ToBt(p.position));
    if (s.object) {
        if (!(s.object->getWorldTransform() == pose)) {
            s.object->setWorldTransform(pose);
            dynamics.updateSingleAabb(s.object.get());
        }
        return;
    }
    s.shape = MakeShape(p.shape, p.scale);
    s.shape->setUserPointer(s.collider);
    s.object = std::make_unique<btCollisionObject>();
    s.object->setCollisionShape(s.shape.get());
    s.object->setWorldTransform(pose);
    s.object->setUserIndex(kColliderObject);
    s.object->setUserPointer(&s);
    if (p.isTrigger)
        s.object->setCollisionFlags(s.object->getCollisionFlags() |
                                    btCollisionObject::CF_NO_CONTACT_RESPONSE);
    dynamics.addCollisionObject(s.object.get(), GroupOf(p.layer), mask);
}

void Physics3D::Impl::RemoveBodyFromWorld(Body3DState& s) {
    if (s.rb && s.rb->isInWorld()) dynamics.removeRigidBody(s.rb.get());
}

void Physics3D::Impl::AddBodyToWorld(Body3DState& s) {
    const int layer = s.body->gameObject().layer;
    s.group = GroupOf(layer);
    // A body with no shape takes part in nothing but its own motion.
    s.mask = s.children.empty() ? 0 : MaskOf(layer);
    dynamics.addRigidBody(s.rb.get(), s.group, s.mask);
}

void Physics3D::Impl::BuildBody(Body3DState& s) {
    RigidBody3D& body = *s.body;
    btVector3 linear = ToBt(body.velocity_), angular = ToBt(body.angularVelocity_);
    if (s.rb) {
        Settle(s);
        linear = s.rb->getLinearVelocity();
        angular = s.rb->getAngularVelocity();
        // The hinge frames sit in the old centre-of-mass frame; they are made again.
        DropHingesOf(s.rb.get());
        RemoveBodyFromWorld(s);
        s.rb.reset();
    }

    s.children = s.wanted;
    s.childShapes.clear();
    s.shape = std::make_unique<btCompoundShape>(true, static_cast<int>(s.children.size()));
    std::vector<btScalar> masses;
    float total = 0;
    for (const BuiltChild& c : s.children) {
        auto shape = MakeShape(c.placement.shape, c.placement.scale);
        shape->setUserPointer(c.collider);
        s.shape->addChildShape(btTransform(ToBt(c.placement.rotation), ToBt(c.placement.position)),
                               shape.get());
        s.childShapes.push_back(std::move(shape));
        masses.push_back(ShapeVolume(c.placement.shape, c.placement.scale));
        total += masses.back();
    }
    s.principal.setIdentity();
    s.unitInertia = btVector3(0.1f, 0.1f, 0.1f);  // a half-metre ball's, for shapeless bodies
    if (!masses.empty()) {
        // Mass spread by volume, one kilogram in all: the inertia found is per kilogram.
        for (auto& m : masses) m = total > 0 ? m / total : 1.0f / static_cast<float>(masses.size());
        s.shape->calculatePrincipalAxisTransform(masses.data(), s.principal, s.unitInertia);
        btTransform toPrincipal = s.principal.inverse();
        for (int i = 0; i < s.shape->getNumChildShapes(); ++i)
            s.shape->updateChildTransform(i, toPrincipal * s.shape->getChildTransform(i), false);
        s.shape->recalculateLocalAabb();
    }

    if (!s.motion) s.motion = std::make_unique<BodyMotion>(s, clock);
    s.kinematic = body.isKinematic_;
    s.mass = std::max(body.mass, 1e-4f);
    btRigidBody::btRigidBodyConstructionInfo info(
        s.kinematic ? 0 : s.mass, s.motion.get(), s.shape.get(),
        s.kinematic ? btVector3(0, 0, 0) : s.unitInertia * s.mass);
    info.m_linearSleepingThreshold = kSleepLinear;
    info.m_angularSleepingThreshold = kSleepAngular;
    s.rb = std::make_unique<btRigidBody>(info);
    s.parked = s.parkedStep = false;
    s.rb->setUserIndex(kBodyObject);
    s.rb->setUserPointer(&s);
    s.rb->setFlags(s.rb->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    if (s.kinematic) {
        s.rb->setCollisionFlags(s.rb->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        s.rb->setActivationState(DISABLE_DEACTIVATION);
    } else {
        s.rb->setLinearVelocity(linear);
        s.rb->setAngularVelocity(angular);
    }
    s.placedLocalPosition = body.transform().localPosition();
    s.placedLocalRotation = body.transform().localRotation();
    s.gravity = btVector3(0, 0, 0);
    AddBodyToWorld(s);
    SyncBodySettings(s);
}

void Physics3D::Impl::SetKinematicNow(Body3DState& s) {
    btRigidBody& rb = *s.rb;
    // Everything the parking kept is set afresh below.
    s.parked = s.parkedStep = false;
    RemoveBodyFromWorld(s);
    s.kinematic = s.body->isKinematic_;
    // Either way the body starts from where its transform is, at rest: a part let go from
    // the rocket falls from its seat, not with the rocket's speed.
    btTransform pose = WorldPose(s.body->transform()) * s.principal;
    rb.setWorldTransform(pose);
    rb.setInterpolationWorldTransform(pose);
    rb.setLinearVelocity(btVector3(0, 0, 0));
    rb.setAngularVelocity(btVector3(0, 0, 0));
    rb.setInterpolationLinearVelocity(btVector3(0, 0, 0));
    rb.setInterpolationAngularVelocity(btVector3(0, 0, 0));
    rb.clearForces();
    if (s.kinematic) {
        rb.setCollisionFlags(rb.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        rb.setMassProps(0, btVector3(0, 0, 0));
        rb.forceActivationState(DISABLE_DEACTIVATION);
    } else {
        rb.setCollisionFlags(rb.getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
        s.mass = std::max(s.body->mass, 1e-4f);
        rb.setMassProps(s.mass, s.unitInertia * s.mass);
        rb.forceActivationState(ACTIVE_TAG);
        rb.setDeactivationTime(0);
    }
    rb.updateInertiaTensor();
    s.placedLocalPosition = s.body->transform().localPosition();
    s.placedLocalRotation = s.body->transform().localRotation();
    s.gravity = btVector3(0, 0, 0);
    AddBodyToWorld(s);
    SyncBodySettings(s);
}

void Physics3D::Impl::PlaceKinematic(Body3DState& s) {
    btTransform pose = PoseOf(s.body->transform()) * s.principal;
    s.kinematicPose = pose;
    s.kinematicPoseStep = clock.number;
    if (s.rb->getWorldTransform() == pose) return;
    // The step takes the pose from the motion state again and works out the velocity
    // from the last step's pose; setting it here keeps queries in between right.
    s.rb->setWorldTransform(pose);
    dynamics.updateSingleAabb(s.rb.get());
    s.rb->setUserIndex2(DynamicsWorld::Stamp(clock));
}

void Physics3D::Impl::SyncBodySettings(Body3DState& s) {
    RigidBody3D& body = *s.body;
    btRigidBody& rb = *s.rb;
    if (body.isKinematic_ != s.kinematic) SetKinematicNow(s);
    const int layer = body.gameObject().layer;
    if (GroupOf(layer) != s.group || (s.children.empty() ? 0 : MaskOf(layer)) != s.mask) {
        RemoveBodyFromWorld(s);
        AddBodyToWorld(s);
    }
    if (s.kinematic) {
        PlaceKinematic(s);
        return;
    }
    const float mass = std::max(body.mass, 1e-4f);
    if (mass != s.mass) {
        s.mass = mass;
        rb.setMassProps(mass, s.unitInertia * mass);
        rb.updateInertiaTensor();
    }
    // Bullet's damping keeps (1 - d) of the speed per second; ours keeps exp(-drag).
    rb.setDamping(1 - std::exp(-std::max(body.drag, 0.0f)),
                  1 - std::exp(-std::max(body.angularDrag, 0.0f)));
    btVector3 g = body.useGravity ? ToBt(settings.gravity) : btVector3(0, 0, 0);
    if (g != s.gravity) {
        s.gravity = g;
        rb.setGravity(g);
        rb.activate(true);
    }
    const Transform& t = body.transform();
    if (t.localPosition() != s.placedLocalPosition || !(t.localRotation() == s.placedLocalRotation)) {
        // Game code moved the object: the body goes there and keeps its velocity.
        btTransform pose = WorldPose(t) * s.principal;
        rb.setWorldTransform(pose);
        rb.setInterpolationWorldTransform(pose);
        rb.activate(true);
        dynamics.updateSingleAabb(&rb);
        s.placedLocalPosition = t.localPosition();
        s.placedLocalRotation = t.localRotation();
    }
}

void Physics3D::Impl::DropHinge(Hinge3DState& s) {
    if (!s.constraint) return;
    dynamics.removeConstraint(s.constraint.get());
    s.constraint.reset();
    s.a = s.b = nullptr;
    s.limitSet = false;
}

void Physics3D::Impl::DropHingesOf(const btRigidBody* rb) {
    for (auto& h : hinges)
        if (h->constraint && (h->a == rb || h->b == rb)) DropHinge(*h);
}

void Physics3D::Impl::ConnectHinge(Hinge3DState& s) {
    HingeJoint3D& h = *s.hinge;
    RigidBody3D* own = h.gameObject().GetComponent<RigidBody3D>();
    if (!own && !s.warned) {
        world.log().Warning("HingeJoint3D on '" + h.gameObject().name +
                            "' needs a RigidBody3D on the same object; it holds nothing");
        s.warned = true;
    }
    btRigidBody* a = own && own->state_ ? own->state_->rb.get() : nullptr;
    // As h.connectedBody.get() reads it.
    const std::weak_ptr<RigidBody3D>& set = h.connectedBody.weak();
    RigidBody3D* other = nullptr;
    if (!set.owner_before(s.seen) && !s.seen.owner_before(set) && !s.seen.expired()) {
        other = s.seenBody;
    } else {
        std::shared_ptr<RigidBody3D> held = set.lock();
        s.seen = set;
        s.seenBody = other = held.get();
    }
    if (other && static_cast<const Component*>(other)->IsDestroyed()) other = nullptr;
    btRigidBody* b = other && other->state_ ? other->state_->rb.get() : nullptr;
    // A body that was set and has gone frees the joint rather than pinning it to the world.
    const std::weak_ptr<RigidBody3D> none;
    const bool wasSet = set.owner_before(none) || none.owner_before(set);
    const bool can = a && other != own && (other ? b != nullptr : !wasSet);

    if (s.constraint && (!can || s.a != a || s.b != b)) DropHinge(s);
    if (!s.constraint && can) {
        // The frames are made from the bodies' poses now, so the joint starts at rest at
        // angle 0 with the anchor where the transforms put it.
        const Transform& t = h.transform();
        Vec3 axis = t.TransformDirection(h.axis).Normalized();
        if (axis == Vec3{}) axis = t.right();
        btTransform frame = HingeFrame(t.TransformPoint(h.anchor), axis);
        btTransform frameA = a->getCenterOfMassTransform().inverse() * frame;
        if (b) {
            btTransform frameB = b->getCenterOfMassTransform().inverse() * frame;
            s.constraint = std::make_unique<btHingeConstraint>(*a, *b, frameA, frameB, false);
        } else {
            // The anchor body sits at the origin, so the world frame is its frame.
            s.constraint = std::make_unique<btHingeConstraint>(*a, worldAnchor, frameA, frame, false);
        }
        s.a = a;
        s.b = b;
        // Limbs joined at a hinge overlap there; they must not push each other apart.
        dynamics.addConstraint(s.constraint.get(), true);
        a->activate(true);
        if (b) b->activate(true);
    }
}

void Physics3D::Impl::SyncHinge(Hinge3DState& s) {
    HingeJoint3D& h = *s.hinge;
    const std::weak_ptr<RigidBody3D>& set = h.connectedBody.weak();
    const bool sameHandle = !set.owner_before(s.seen) && !s.seen.owner_before(set);
    // A joint in place whose handle still names the living body it was built on holds the
    // same two bodies: a body that leaves the simulation or is rebuilt takes its joints
    // down with it, and the first body on the joint's object only changes by leaving.
    const bool unchanged =
        s.constraint && sameHandle &&
        (!s.seenBody || (!s.seen.expired() && !static_cast<const Component*>(s.seenBody)->IsDestroyed()));
    if (!unchanged) ConnectHinge(s);
    if (!s.constraint) return;
    s.constraint->setOverrideNumSolverIterations(h.enablePreprocessing_ ? -1 : kStiffJointIterations);
    float low = 1, high = -1;  // a lower end above the upper one frees the hinge
    if (h.useLimits) {
        float lo = std::clamp(std::min(h.minAngle, h.maxAngle), -180.0f, 180.0f);
        float hi = std::clamp(std::max(h.minAngle, h.maxAngle), -180.0f, 180.0f);
        low = lo * kDeg2Rad;
        high = hi * kDeg2Rad;
    }
    // Setting a limit only stores what is worked out from its two ends (the limit's state
    // in a step is worked out afresh before the solver reads it), so the same ends again
    // change nothing.
    if (s.limitSet && std::bit_cast<uint32_t>(low) == std::bit_cast<uint32_t>(s.limitLow) &&
        std::bit_cast<uint32_t>(high) == std::bit_cast<uint32_t>(s.limitHigh))
        return;
    s.constraint->setLimit(low, high);
    s.limitSet = true;
    s.limitLow = low;
    s.limitHigh = high;
}

}  // namespace zeph
