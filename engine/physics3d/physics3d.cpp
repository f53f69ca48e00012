// The 3D physics world: who takes part, the fixed step, and writing poses back.
#include <algorithm>

#include "engine/physics3d/physics3d_internal.h"

namespace zeph {
namespace {

template <class State>
void EraseState(std::vector<std::unique_ptr<State>>& list, State* state) {
    std::erase_if(list, [&](const std::unique_ptr<State>& s) { return s.get() == state; });
}

int Depth(const Transform& t) {
    int d = 0;
    for (const Transform* p = t.parent(); p; p = p->parent()) ++d;
    return d;
}

}  // namespace

Physics3D::Impl::Impl(World& w, Physics3DSettings s) : world(w), settings(std::move(s)) {
    dynamics.setGravity(ToBt(settings.gravity));
}

Physics3D::Impl::~Impl() {
    // Normally every component has left before now; whatever is left is let go of in
    // the order Bullet needs: joints before the bodies they hold.
    for (auto& h : hinges) {
        DropHinge(*h);
        h->hinge->state_ = nullptr;
        h->hinge->physics_ = nullptr;
    }
    for (auto& b : bodies) {
        RemoveBodyFromWorld(*b);
        b->body->state_ = nullptr;
        b->body->physics_ = nullptr;
    }
    for (auto& c : colliders) {
        if (c->object) dynamics.removeCollisionObject(c->object.get());
        c->collider->state_ = nullptr;
        c->collider->physics_ = nullptr;
    }
    hinges.clear();
    bodies.clear();
    colliders.clear();
}

// Hierarchy changes, moved scenery, new layers and edited fields come with no notice,
// so every sync compares what each collider and body would be made from with what
// was made; only the differences are rebuilt. For the few dozen pieces of debris and
// limbs in play this costs far less than a step.
void Physics3D::Impl::Sync() {
    syncing = true;
    poseParent = nullptr;
    for (auto& b : bodies) b->wanted.clear();
    for (auto& c : colliders) {
        ColliderPlacement p = Place(*c->collider);
        if (p.owner && p.present)
            p.owner->state_->wanted.push_back({c->serial, c->collider, p});
        SyncStandalone(*c, p);
    }
    for (auto& b : bodies) {
        if (!b->rb || b->wanted != b->children)
            BuildBody(*b);
        else
            SyncBodySettings(*b);
    }
    for (auto& h : hinges) SyncHinge(*h);
    syncing = false;
    poseParent = nullptr;
}

// Right before a step: which bodies rest in it, and for those what Bullet's step does
// first for a kinematic body, it does here: it takes the pose from the motion state. The
// velocity it would work out from that waits.
void Physics3D::Impl::ParkBodies(btScalar deltaTime) {
    bool anyMoving = false;
    for (auto& b : bodies) {
        b->parkable = b->rb && b->kinematic && b->children.empty();
        anyMoving = anyMoving || (b->rb && !b->kinematic);
    }
    // A joint to a body that moves is solved with this one's velocity: it must be real.
    if (anyMoving) {
        for (auto& h : hinges) {
            if (!h->constraint) continue;
            const bool moves = !h->a->isStaticOrKinematicObject() ||
                               (h->b && !h->b->isStaticOrKinematicObject());
            if (!moves) continue;
            static_cast<Body3DState*>(h->a->getUserPointer())->parkable = false;
            if (h->b) static_cast<Body3DState*>(h->b->getUserPointer())->parkable = false;
        }
    }
    for (auto& b : bodies) {
        if (!b->parkable) {
            if (b->parked) {
                Settle(*b);
                b->parked = false;
                if (b->rb && b->kinematic) b->rb->forceActivationState(DISABLE_DEACTIVATION);
            }
            continue;
        }
        btRigidBody& rb = *b->rb;
        if (!b->parked) {
            b->parked = true;
            b->parkedStep = false;
        }
        // Also after a new joint has woken it.
        if (rb.getActivationState() != ISLAND_SLEEPING) rb.forceActivationState(ISLAND_SLEEPING);
        b->parkedFrom = b->parkedStep ? b->parkedTo : rb.getInterpolationWorldTransform();
        // As the motion state answers in a step.
        if (b->kinematicPoseStep == clock.number)
            b->parkedTo = b->kinematicPose;
        else
            b->motion->getWorldTransform(b->parkedTo);
        b->parkedDt = deltaTime;
        b->parkedStep = true;
        rb.setWorldTransform(b->parkedTo);
    }
}

// Bullet's own step for a kinematic body, run late on the poses kept: the velocity and
// the poses it keeps come out as if it had run in the last step. The pose the body has
// now (a sync may have moved it since) stays.
void Physics3D::Impl::Settle(Body3DState& s) {
    if (!s.parked || !s.parkedStep || !s.rb) return;
    btRigidBody& rb = *s.rb;
    const btTransform now = rb.getWorldTransform();
    rb.setInterpolationWorldTransform(s.parkedFrom);
    s.replayPose = &s.parkedTo;
    rb.saveKinematicState(s.parkedDt);
    s.replayPose = nullptr;
    rb.setWorldTransform(now);
    s.parkedStep = false;
}

btTransform Physics3D::Impl::PoseOf(const Transform& t) {
    const Transform* parent = t.parent();
    if (!syncing || !parent) return WorldPose(t);
    if (parent != poseParent) {
        poseParent = parent;
        poseParentRotation = parent->rotation();
    }
    // Transform::rotation() of a child, with its parent's part kept.
    Quat rotation = (poseParentRotation * t.localRotation()).Normalized();
    return btTransform(ToBt(rotation), ToBt(t.position()));
}

void Physics3D::Impl::WriteBack() {
    // Parents first: writing a parent's pose moves its children, so a child body written
    // before its parent would be carried off its place.
    std::vector<std::pair<int, Body3DState*>> order;
    for (auto& b : bodies)
        if (b->rb && !b->kinematic) order.push_back({Depth(b->body->transform()), b.get()});
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    for (auto& [depth, s] : order) {
        btTransform pose = s->rb->getWorldTransform() * s->principal.inverse();
        Transform& t = s->body->transform();
        t.SetPosition(FromBt(pose.getOrigin()));
        t.SetRotation(FromBt(pose.getRotation()));
        s->placedLocalPosition = t.localPosition();
        s->placedLocalRotation = t.localRotation();
    }
}

Physics3D::Physics3D(World& world, Physics3DSettings settings)
    : impl_(std::make_unique<Impl>(world, std::move(settings))) {}

Physics3D::~Physics3D() = default;

Vec3 Physics3D::gravity() const { return impl_->settings.gravity; }

void Physics3D::SetGravity(Vec3 g) {
    impl_->settings.gravity = g;
    impl_->dynamics.setGravity(ToBt(g));
}

void Physics3D::IgnoreLayerCollision(int a, int b, bool ignore) {
    impl_->settings.IgnoreLayerCollision(a, b, ignore);
}

bool Physics3D::LayersCollide(int a, int b) const { return impl_->settings.LayersCollide(a, b); }

void Physics3D::Step(float deltaTime) {
    if (deltaTime <= 0) return;
    ++impl_->clock.number;
    impl_->Sync();
    // Exactly one substep of exactly deltaTime: the main loop already runs a fixed step.
    impl_->clock.running = true;
    impl_->ParkBodies(deltaTime);
    impl_->dynamics.stepSimulation(deltaTime, 1, deltaTime);
    impl_->clock.running = false;
    impl_->WriteBack();
}

void Physics3D::Sync() { impl_->Sync(); }

int Physics3D::BodyCount() const {
    return static_cast<int>(std::count_if(impl_->bodies.begin(), impl_->bodies.end(),
                                          [](auto& b) { return b->rb != nullptr; }));
}

int Physics3D::HingeCount() const {
    return static_cast<int>(std::count_if(impl_->hinges.begin(), impl_->hinges.end(),
                                          [](auto& h) { return h->constraint != nullptr; }));
}

void Physics3D::Add(RigidBody3D& body) {
    if (body.state_) return;
    auto s = std::make_unique<Body3DState>();
    s->body = &body;
    s->serial = impl_->nextSerial++;
    body.state_ = s.get();
    body.physics_ = this;
    impl_->bodies.push_back(std::move(s));
}

void Physics3D::Remove(RigidBody3D& body) {
    Body3DState* s = body.state_;
    if (!s) return;
    if (s->rb) {
        impl_->DropHingesOf(s->rb.get());
        impl_->RemoveBodyFromWorld(*s);
    }
    EraseState(impl_->bodies, s);
    body.state_ = nullptr;
    // A body that comes back comes back at rest.
    body.velocity_ = {};
    body.angularVelocity_ = {};
}

void Physics3D::Add(Collider3D& collider) {
    if (collider.state_) return;
    auto s = std::make_unique<Collider3DState>();
    s->collider = &collider;
    s->serial = impl_->nextSerial++;
    collider.state_ = s.get();
    collider.physics_ = this;
    impl_->colliders.push_back(std::move(s));
}

void Physics3D::Remove(Collider3D& collider) {
    Collider3DState* s = collider.state_;
    if (!s) return;
    if (s->object) impl_->dynamics.removeCollisionObject(s->object.get());
    // A body holding this shape notices at the next sync, before any step or query.
    EraseState(impl_->colliders, s);
    collider.state_ = nullptr;
}

void Physics3D::Add(HingeJoint3D& hinge) {
    if (hinge.state_) return;
    auto s = std::make_unique<Hinge3DState>();
    s->hinge = &hinge;
    s->serial = impl_->nextSerial++;
    hinge.state_ = s.get();
    hinge.physics_ = this;
    impl_->hinges.push_back(std::move(s));
}

void Physics3D::Remove(HingeJoint3D& hinge) {
    if (!hinge.state_) return;
    impl_->DropHinge(*hinge.state_);
    EraseState(impl_->hinges, hinge.state_);
    hinge.state_ = nullptr;
}

}  // namespace zeph
