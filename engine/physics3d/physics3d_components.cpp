// The 3D physics components: their content fields, lifecycle and run-time controls.
#include "engine/physics3d/physics3d_internal.h"

namespace zeph {

// ---- RigidBody3D ----

void RigidBody3D::Describe(TypeBuilder<RigidBody3D>& b) {
    b.Field("mass", &RigidBody3D::mass, ranges::kMass)
        .Field("drag", &RigidBody3D::drag, ranges::kDrag)
        .Field("angularDrag", &RigidBody3D::angularDrag, ranges::kDrag)
        .Field("useGravity", &RigidBody3D::useGravity)
        .Field("isKinematic", &RigidBody3D::isKinematic_);
}

RigidBody3D::~RigidBody3D() {
    // Removal may already have happened through OnDisable or OnDestroy; Remove returns at once
    // when state_ is null, so repeated calls do nothing.
    if (physics_) physics_->Remove(*this);
}

// Registering only creates the state record. The Bullet body is built at the next sync, so until
// then every method here must cope with a null rb.
void RigidBody3D::OnEnable() { world().physics3d().Add(*this); }
void RigidBody3D::OnDisable() {
    if (physics_) physics_->Remove(*this);
}
void RigidBody3D::OnDestroy() {
    if (physics_) physics_->Remove(*this);
}

void RigidBody3D::SetKinematic(bool on) {
    if (on == isKinematic_) return;
    isKinematic_ = on;
    // The stored velocities seed a body that is not built yet, so they are cleared to match the
    // rest that SetKinematicNow gives a built one.
    velocity_ = {};
    angularVelocity_ = {};
    // A built body switches at once, so a velocity or push given right after this call reaches it
    // in its new mode. An unbuilt one gets the flag from BuildBody.
    if (state_ && state_->rb) physics_->impl_->SetKinematicNow(*state_);
}

Vec3 RigidBody3D::velocity() const {
    if (!state_ || !state_->rb) return velocity_;
    // A parked kinematic body has skipped Bullet's velocity calculation, so it is caught up here
    // first. A move of 0.1 m over a 0.02 s step then reads as 5 m/s.
    physics_->impl_->Settle(*state_);
    return FromBt(state_->rb->getLinearVelocity());
}

void RigidBody3D::SetVelocity(Vec3 v) {
    // Kept for BuildBody, which starts a new body with this value; a rebuild takes the velocity
    // from the old Bullet body instead.
    velocity_ = v;
    if (!state_ || !state_->rb || state_->kinematic) return;
    state_->rb->setLinearVelocity(ToBt(v));
    // Setting a velocity does not wake a sleeping body, and one left asleep would not move.
    state_->rb->activate(true);
}

Vec3 RigidBody3D::angularVelocity() const {
    if (!state_ || !state_->rb) return angularVelocity_;
    physics_->impl_->Settle(*state_);
    return FromBt(state_->rb->getAngularVelocity());
}

void RigidBody3D::SetAngularVelocity(Vec3 w) {
    angularVelocity_ = w;
    if (!state_ || !state_->rb || state_->kinematic) return;
    state_->rb->setAngularVelocity(ToBt(w));
    state_->rb->activate(true);
}

void RigidBody3D::AddForce(Vec3 force, ForceMode3D mode) {
    if (!state_) return;
    if (!state_->rb) physics_->Sync();  // built lazily; a push must not be lost
    btRigidBody* rb = state_ ? state_->rb.get() : nullptr;
    if (!rb || state_->kinematic) return;
    // An impulse changes the velocity at once, while a force adds up until the next step, after
    // which Bullet clears it. On a 2 kg body, 10 as an impulse adds 5 m/s; as a force over a 0.02
    // s step it adds 0.1 m/s before damping.
    if (mode == ForceMode3D::Impulse)
        rb->applyCentralImpulse(ToBt(force));
    else
        rb->applyCentralForce(ToBt(force));
    rb->activate(true);
}

void RigidBody3D::AddTorque(Vec3 torque, ForceMode3D mode) {
    if (!state_) return;
    if (!state_->rb) physics_->Sync();
    btRigidBody* rb = state_ ? state_->rb.get() : nullptr;
    if (!rb || state_->kinematic) return;
    // The response depends on the inertia worked out from the attached shapes and the mass, so the
    // same torque turns a wide body more slowly than a compact one of equal mass.
    if (mode == ForceMode3D::Impulse)
        rb->applyTorqueImpulse(ToBt(torque));
    else
        rb->applyTorque(ToBt(torque));
    rb->activate(true);
}

// ---- colliders ----

Collider3D::~Collider3D() {
    if (physics_) physics_->Remove(*this);
}

RigidBody3D* Collider3D::attachedRigidbody() const {
    // Looked up afresh on each call, so after reparenting the next sync places the shape under its
    // new body.
    return gameObject().GetComponentInParent<RigidBody3D>();
}

void Collider3D::OnEnable() { world().physics3d().Add(*this); }
void Collider3D::OnDisable() {
    if (physics_) physics_->Remove(*this);
}
void Collider3D::OnDestroy() {
    if (physics_) physics_->Remove(*this);
}

void BoxCollider3D::Describe(TypeBuilder<BoxCollider3D>& b) {
    DescribeCollider(b);
    b.Field("size", &BoxCollider3D::size, ranges::kLength);
}

// Gives the raw fields; MakeShape applies the transform's scale and takes absolute values. Place
// calls this on every sync, which is how edited sizes are noticed.
ColliderShape3D BoxCollider3D::shape() const {
    ColliderShape3D s;
    s.kind = ColliderShape3D::Kind::Box;
    s.size = size;
    return s;
}

void SphereCollider3D::Describe(TypeBuilder<SphereCollider3D>& b) {
    DescribeCollider(b);
    b.Field("radius", &SphereCollider3D::radius, ranges::kLength);
}

ColliderShape3D SphereCollider3D::shape() const {
    ColliderShape3D s;
    s.kind = ColliderShape3D::Kind::Sphere;
    s.radius = radius;
    return s;
}

void CapsuleCollider3D::Describe(TypeBuilder<CapsuleCollider3D>& b) {
    DescribeCollider(b);
    b.Field("radius", &CapsuleCollider3D::radius, ranges::kLength)
        .Field("height", &CapsuleCollider3D::height, ranges::kLength)
        .Field("direction", &CapsuleCollider3D::direction, FieldRange{0, 2});
}

ColliderShape3D CapsuleCollider3D::shape() const {
    ColliderShape3D s;
    s.kind = ColliderShape3D::Kind::Capsule;
    s.radius = radius;
    // Height is end to end, caps included. At scale 1, radius 0.5 and height 2 leave a straight
    // part of 1; height 0.8 leaves none, and the shape becomes a ball of radius 0.5.
    s.height = height;
    s.direction = direction;
    return s;
}

// ---- HingeJoint3D ----

void HingeJoint3D::Describe(TypeBuilder<HingeJoint3D>& b) {
    // The angle fields accept more than the joint uses: SyncHinge orders the two ends and clamps
    // them to -180..180, so 270 and -30 limit the hinge to -30..180.
    b.Field("connectedBody", &HingeJoint3D::connectedBody)
        .Field("anchor", &HingeJoint3D::anchor, ranges::kCoordinate)
        .Field("axis", &HingeJoint3D::axis, ranges::kCoordinate)
        .Field("useLimits", &HingeJoint3D::useLimits)
        .Field("minAngle", &HingeJoint3D::minAngle, FieldRange{-360, 360})
        .Field("maxAngle", &HingeJoint3D::maxAngle, FieldRange{-360, 360})
        .Field("enablePreprocessing", &HingeJoint3D::enablePreprocessing_);
}

HingeJoint3D::~HingeJoint3D() {
    if (physics_) physics_->Remove(*this);
}

// The constraint itself waits for a sync, where hinges come after the bodies because they need
// both to be built.
void HingeJoint3D::OnEnable() { world().physics3d().Add(*this); }
void HingeJoint3D::OnDisable() {
    if (physics_) physics_->Remove(*this);
}
void HingeJoint3D::OnDestroy() {
    if (physics_) physics_->Remove(*this);
}

// Bullet has no separate preprocessing pass. Turning it off buys the joint many more
// solver iterations per step instead: the limb chain holds together at a small cost.
void HingeJoint3D::SetEnablePreprocessing(bool on) {
    enablePreprocessing_ = on;
    // -1 gives the joint back the world's own iteration count. A joint not yet connected picks up
    // the stored flag in SyncHinge.
    if (state_ && state_->constraint)
        state_->constraint->setOverrideNumSolverIterations(on ? -1 : kStiffJointIterations);
}

// Stays false until a sync has connected the joint, and turns false again when either body leaves.
bool HingeJoint3D::IsConnected() const { return state_ && state_->constraint; }

float HingeJoint3D::angle() const {
    // Measured from the pose in which the constraint was made, so rebuilding either body starts
    // the angle at 0 again.
    return IsConnected() ? state_->constraint->getHingeAngle() * kRad2Deg : 0.0f;
}

void RegisterPhysics3DComponents(ComponentRegistry& registry) {
    registry.Add<RigidBody3D>("RigidBody3D");
    registry.Add<BoxCollider3D>("BoxCollider3D");
    registry.Add<SphereCollider3D>("SphereCollider3D");
    registry.Add<CapsuleCollider3D>("CapsuleCollider3D");
    registry.Add<HingeJoint3D>("HingeJoint3D");
}

}  // namespace zeph
