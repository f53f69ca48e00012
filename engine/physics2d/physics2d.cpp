// Bodies and colliders meet Box2D here. Components only say "I am here" and "I am gone";
// the fixtures themselves are built lazily in Sync(), because a collider may be enabled
// before the body it belongs to, and a body may appear above colliders that exist.
#include <algorithm>
#include <functional>

#include "engine/physics2d/physics2d_internal.h"

namespace zeph {
namespace detail {

// Mirrors the game's bodies and colliders into a Box2D world and carries the simulated poses back.
// A step first runs Sync, which builds outdated shapes and pushes moved transforms into Box2D,
// then lets Box2D advance, then runs WriteBack, which copies moved bodies to their transforms.
// Each Body2D remembers the pose last seen on both sides, so that neither direction mistakes the
// other's write for a new move. Trigger contacts are only noted during the step and reach game
// code when DeliverTriggers is called. Queries sync first too, so they see objects moved since the
// last step.
Physics2DImpl::Physics2DImpl(World& w, const Physics2DSettings& s)
    : world(w), settings(s), b2(ToB2(s.gravity)) {
    b2.SetContactListener(this);
    b2.SetContactFilter(this);
}

Physics2DImpl::~Physics2DImpl() {
    // The World tells every component first, so this only matters for stragglers: they
    // must not reach back into a world that is gone.
    for (Body2D* b : bodies) delete b;
    for (RigidBody2D* rb : rigids) {
        rb->body_ = nullptr;
        rb->physics_ = nullptr;
    }
    for (Collider2D* c : colliders) {
        delete c->state_;
        c->state_ = nullptr;
        c->physics_ = nullptr;
    }
}

// The pose comes from the transform and, for a rigid body, the motion from the values kept in the
// component. Components hold degrees and Box2D radians, so an angle of 90 goes in as about 1.571.
Body2D* Physics2DImpl::NewBody(GameObject& object, b2BodyType type, RigidBody2D* rigid) {
    const Transform& t = object.transform;
    Vec2 p = t.position().xy();
    float angle = t.rotationZ();
    b2BodyDef def;
    def.type = type;
    def.position = ToB2(p);
    def.angle = angle * kDeg2Rad;
    if (rigid) {
        def.linearVelocity = ToB2(rigid->velocity_);
        def.angularVelocity = rigid->freezeRotation_ ? 0.0f : rigid->angularVelocity_ * kDeg2Rad;
        def.linearDamping = rigid->linearDrag_;
        def.angularDamping = rigid->angularDrag_;
        def.gravityScale = rigid->gravityScale_;
        def.fixedRotation = rigid->freezeRotation_;
        def.bullet = rigid->bullet_;
        def.enabled = rigid->simulated_;
    }
    auto* b = new Body2D;
    b->body = b2.CreateBody(&def);
    b->object = &object;
    b->rigid = rigid;
    b->seenPosition = p;
    b->seenAngle = angle;
    // Read back from Box2D, not copied from the inputs, because WriteBack compares these exactly
    // to tell whether the simulation moved the body.
    b->bodyPosition = b->body->GetPosition();
    b->bodyAngle = b->body->GetAngle();
    bodies.push_back(b);
    return b;
}

void Physics2DImpl::DeleteBody(Body2D* b) {
    // Box2D takes the fixtures with the body; their colliders must build anew.
    for (Collider2D* c : b->colliders) {
        // DestroyBody frees these fixtures, so the pointers must go now, or a later Detach would
        // destroy them a second time.
        c->state_->fixtures.clear();
        c->state_->attached = nullptr;
        c->state_->dirty = true;
    }
    shapesDirty = true;
    b2.DestroyBody(b->body);
    std::erase(bodies, b);
    delete b;
}

void Physics2DImpl::AddRigid(RigidBody2D& rb) {
    rb.physics_ = this;
    rigids.push_back(&rb);
    // The body has no fixtures yet; SyncColliders attaches them later, and each Rebuild applies
    // the mass again.
    rb.body_ = NewBody(rb.gameObject(), BodyTypeToB2(rb.bodyType_), &rb);
    ApplyMass(rb);
    // Colliders on this object or below it may now belong to this body, so the next sync asks
    // TargetOf again.
    structureDirty = true;
}

void Physics2DImpl::RemoveRigid(RigidBody2D& rb) {
    if (rb.body_) {
        const b2Body* body = rb.body_->body;
        // The component keeps the velocity when its body goes, and NewBody starts from it if the
        // component is added again.
        rb.velocity_ = FromB2(body->GetLinearVelocity());
        rb.angularVelocity_ = body->GetAngularVelocity() * kRad2Deg;
        DeleteBody(rb.body_);
        rb.body_ = nullptr;
    }
    std::erase(rigids, &rb);
    rb.physics_ = nullptr;
    structureDirty = true;
}

void Physics2DImpl::AddCollider(Collider2D& c) {
    c.physics_ = this;
    c.state_ = new Collider2DState;
    // Serials only grow, so they give query results a stable order; a collider removed and added
    // again moves to the end.
    c.state_->serial = nextSerial++;
    colliders.push_back(&c);
    shapesDirty = true;
}

void Physics2DImpl::RemoveCollider(Collider2D& c) {
    if (c.state_) {
        // Must come while the collider and its state still exist: destroying fixtures can end
        // contacts, and EndContact looks the collider up by its fixture.
        Detach(c);
        delete c.state_;
        c.state_ = nullptr;
    }
    std::erase(colliders, &c);
    c.physics_ = nullptr;
}

void Physics2DImpl::MarkDirty(Collider2D& c) {
    if (c.state_) {
        c.state_->dirty = true;
        shapesDirty = true;
    }
}

void Physics2DImpl::Detach(Collider2D& c) {
    Collider2DState& st = *c.state_;
    if (Body2D* b = st.attached) {
        for (b2Fixture* f : st.fixtures) b->body->DestroyFixture(f);
        std::erase(b->colliders, &c);
        // Box2D works out the mass from the remaining shapes when one with density is destroyed,
        // so the component's own mass is set again.
        if (b->rigid) ApplyMass(*b->rigid);
    }
    st.fixtures.clear();
    st.attached = nullptr;
    if (st.own) {
        DeleteBody(st.own);
        st.own = nullptr;
    }
}

// The nearest rigid body with a live Box2D body wins, starting at the collider's own object: with
// one on the parent and one on the grandparent, the parent's is taken. Null means the collider
// needs a static body of its own.
RigidBody2D* Physics2DImpl::TargetOf(const Collider2D& c) const {
    for (const Transform* t = &c.transform(); t; t = t->parent())
        for (auto& comp : t->gameObject().components())
            if (auto* rb = dynamic_cast<RigidBody2D*>(comp.get()); rb && rb->body_) return rb;
    return nullptr;
}

void Physics2DImpl::Rebuild(Collider2D& c) {
    Detach(c);
    Collider2DState& st = *c.state_;
    RigidBody2D* rb = TargetOf(c);
    Body2D* body = rb ? rb->body_ : (st.own = NewBody(c.gameObject(), b2_staticBody, nullptr));
    // ShouldCollide reads this copy, not the component's layer, and SyncColliders compares both
    // copies to notice changes.
    st.layer = c.layer();
    st.parent = c.transform().parent();
    BuildShapes(c, *body);
    body->colliders.push_back(&c);
    st.attached = body;
    st.dirty = false;
    if (rb) ApplyMass(*rb);
}

// The body weighs what its RigidBody2D says; the shapes only decide where the centre of
// mass sits and how the weight spreads for turning.
void Physics2DImpl::ApplyMass(RigidBody2D& rb) {
    b2Body* body = rb.body_->body;
    // Comes before SetMassData because changing this flag makes Box2D recompute the mass from the
    // shapes.
    body->SetFixedRotation(rb.freezeRotation_);
    if (body->GetType() != b2_dynamicBody) return;
    float shapeMass = 0, shapeInertia = 0;
    b2Vec2 center(0, 0);
    for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
        if (f->GetDensity() <= 0) continue;
        b2MassData d;
        f->GetMassData(&d);
        shapeMass += d.mass;
        center += d.mass * d.center;
        shapeInertia += d.I;
    }
    b2MassData md;
    // Box2D treats a mass of zero or less as 1, so a tiny positive floor keeps a very light body
    // light.
    md.mass = std::max(rb.mass_, 1e-4f);
    if (shapeMass > 0) {
        center *= 1.0f / shapeMass;
        // Box2D gives and takes inertia about the body's origin, while only the part about the
        // centre of mass scales with mass. A shape of mass 2 centred at x = 1 with inertia 2.5 has
        // 2.5 - 2 * 1 = 0.5 about its centre; for a body of mass 4 that doubles to 1, and moving
        // it back adds 4 * 1, giving 5.
        float aboutCenter = shapeInertia - shapeMass * b2Dot(center, center);
        md.center = center;
        md.I = aboutCenter * (md.mass / shapeMass) + md.mass * b2Dot(center, center);
    } else {
        md.center.SetZero();
        md.I = md.mass * 0.125f;  // a disc one unit across
    }
    body->SetMassData(&md);
}

void Physics2DImpl::Sync(bool stepping) {
    const uint64_t pose = Transform::PoseClock(), hierarchy = Transform::HierarchyClock();
    const bool reparented = hierarchy != syncedHierarchy;
    // A step looks over the colliders even with no flag raised, which is how a changed layer gets
    // picked up.
    if (stepping || structureDirty || shapesDirty || reparented) SyncColliders();
    syncedHierarchy = hierarchy;
    if (pose == syncedPose) return;  // no transform anywhere changed since the last look
    for (Body2D* b : bodies) {
        // Only a transform written since the last comparison can differ from its body.
        if (b->object->transform.ChainStamp() <= b->comparedAt) continue;
        Teleport(*b);
        b->comparedAt = pose;
    }
    syncedPose = pose;
}

void Physics2DImpl::SyncColliders() {
    for (Collider2D* c : colliders) {
        Collider2DState& st = *c->state_;
        if (!st.dirty && (structureDirty || st.parent != c->transform().parent())) {
            RigidBody2D* want = TargetOf(*c);
            // Rightly placed means attached to the wanted rigid body, or holding a static body of
            // its own when there is none.
            bool placed = want ? st.attached == want->body_ : st.own != nullptr;
            if (!st.attached || !placed || st.parent != c->transform().parent()) st.dirty = true;
        }
        if (st.dirty) {
            Rebuild(*c);
        } else if (st.layer != c->layer()) {
            // Stored before Refilter, which makes Box2D ask ShouldCollide again for contacts that
            // already exist.
            st.layer = c->layer();
            for (b2Fixture* f : st.fixtures) f->Refilter();
        }
    }
    // Cleared only after the loop, since a Rebuild that deletes a static body raises shapesDirty
    // again.
    structureDirty = false;
    shapesDirty = false;
}

void Physics2DImpl::Teleport(Body2D& b) {
    const Transform& t = b.object->transform;
    Vec2 p = t.position().xy();
    Quat rotation = t.rotation();
    // After WriteBack the transform has changed but matches what was noted there, so the body is
    // left alone here.
    if (p == b.seenPosition && rotation == b.seenRotation) return;
    // WriteBack puts off this conversion; it must happen before seenRotation is overwritten below.
    if (b.seenAngleStale) {
        b.seenAngle = b.seenRotation.AngleZ();
        b.seenAngleStale = false;
    }
    float angle = rotation.AngleZ();
    b.seenRotation = rotation;
    if (p == b.seenPosition && angle == b.seenAngle) return;
    b.body->SetTransform(ToB2(p), angle * kDeg2Rad);
    // SetTransform does not wake a sleeping body, which would otherwise hang where it was put.
    if (b.body->GetType() == b2_dynamicBody) b.body->SetAwake(true);
    b.seenPosition = p;
    b.seenAngle = angle;
    b.bodyPosition = b.body->GetPosition();
    b.bodyAngle = b.body->GetAngle();
}

void Physics2DImpl::WriteBack() {
    for (RigidBody2D* rb : rigids) {
        Body2D& b = *rb->body_;
        const b2Body* body = b.body;
        if (body->GetType() == b2_staticBody || !body->IsEnabled()) continue;
        b2Vec2 p = body->GetPosition();
        float angle = body->GetAngle();
        // Compared with Box2D's own last pose, so rounding in the transform never counts as
        // movement.
        bool moved = !(p == b.bodyPosition), turned = angle != b.bodyAngle;
        if (!moved && !turned) continue;
        Transform& t = b.object->transform;
        if (moved) t.SetPosition({p.x, p.y, t.position().z});
        if (turned) t.SetRotationZ(angle * kRad2Deg);
        b.bodyPosition = p;
        b.bodyAngle = angle;
        // Read back from the transform, whose value may differ slightly from p under a parent;
        // Teleport's exact comparison would otherwise push the body back.
        b.seenPosition = t.position().xy();
        b.seenRotation = t.rotation();
        b.seenAngleStale = true;
    }
}

namespace {
std::pair<const Collider2D*, const Collider2D*> PairKey(const Collider2D* a, const Collider2D* b) {
    // std::less orders even unrelated pointers consistently, so a pair has one key whichever way
    // round Box2D reports it.
    return std::less<const Collider2D*>()(a, b) ? std::pair{a, b} : std::pair{b, a};
}
}  // namespace

// Called inside the step: only note what happened, game code runs afterwards.
void Physics2DImpl::BeginContact(b2Contact* contact) {
    b2Fixture* fa = contact->GetFixtureA();
    b2Fixture* fb = contact->GetFixtureB();
    if (!fa->IsSensor() && !fb->IsSensor()) return;
    Collider2D* a = ColliderOf(fa);
    Collider2D* b = ColliderOf(fb);
    // Counts fixture contacts per pair, since a collider may have several fixtures. If two of them
    // touch the same trigger, the count goes 0, 1, 2 and only the first makes an entry; EndContact
    // forgets the pair when the count is back at 0.
    if (touching[PairKey(a, b)]++ == 0) entered.push_back({Ref<Collider2D>(a), Ref<Collider2D>(b)});
}

void Physics2DImpl::EndContact(b2Contact* contact) {
    b2Fixture* fa = contact->GetFixtureA();
    b2Fixture* fb = contact->GetFixtureB();
    // The same test as in BeginContact, so the counts stay balanced. This also runs outside a
    // step, when fixtures or bodies are destroyed.
    if (!fa->IsSensor() && !fb->IsSensor()) return;
    auto it = touching.find(PairKey(ColliderOf(fa), ColliderOf(fb)));
    if (it != touching.end() && --it->second <= 0) touching.erase(it);
}

// Box2D's own filter bits are 16 wide; the game has 32 layers.
bool Physics2DImpl::ShouldCollide(b2Fixture* a, b2Fixture* b) {
    // Applies to triggers as well: layers set to ignore each other yield no entries.
    return settings.Collides(ColliderOf(a)->state_->layer, ColliderOf(b)->state_->layer);
}

}  // namespace detail

// ---- Physics2D ----

Physics2D::Physics2D(World& world, Physics2DSettings settings)
    : impl_(std::make_unique<detail::Physics2DImpl>(world, settings)) {}

Physics2D::~Physics2D() = default;

void Physics2D::Step(float dt) {
    impl_->Sync(true);
    // Written this way round so that NaN stops here too; the sync above has still been done.
    if (!(dt > 0)) return;
    impl_->b2.Step(dt, impl_->settings.velocityIterations, impl_->settings.positionIterations);
    impl_->WriteBack();
}

namespace {
bool Live(const Collider2D* c) { return c && c->isActiveAndEnabled(); }
}  // namespace

void Physics2D::DeliverTriggers() {
    // Taken out first, so anything noted while callbacks run goes into a fresh list for the next
    // delivery.
    auto entries = std::exchange(impl_->entered, {});
    for (auto& e : entries) {
        // Held, so a callback that removes either object cannot pull them away mid-call.
        std::shared_ptr<Collider2D> a = e.a.weak().lock(), b = e.b.weak().lock();
        // Tried both ways round, so when both colliders are triggers each side hears of the other.
        for (auto [trigger, other] : {std::pair{a.get(), b.get()}, std::pair{b.get(), a.get()}}) {
            if (!Live(trigger) || !Live(other) || !trigger->isTrigger()) continue;
            auto hosts = trigger->gameObject().components();
            for (auto& host : hosts) {
                // Checked again before each component, because the previous callback may have
                // disabled or removed either collider.
                if (!Live(trigger) || !Live(other)) break;
                if (host->isActiveAndEnabled()) host->OnTriggerEnter2D(*other);
            }
        }
    }
}

std::vector<Collider2D*> Physics2D::OverlapCircleAll(Vec2 center, float radius, LayerMask mask) {
    std::vector<Collider2D*> found;
    // Refuses negative and NaN radii; zero is allowed and tests a single point.
    if (!(radius >= 0)) return found;
    impl_->Sync(false);

    struct Query final : b2QueryCallback {
        b2CircleShape circle;
        b2Transform identity;
        LayerMask mask;
        std::vector<Collider2D*>* out;
        // The box query only finds candidates by their bounds; b2TestOverlap then tests the real
        // shape against the circle. Returning true keeps the query going.
        bool ReportFixture(b2Fixture* f) override {
            Collider2D* c = detail::Physics2DImpl::ColliderOf(f);
            if (mask.Contains(c->layer()) &&
                b2TestOverlap(&circle, 0, f->GetShape(), 0, identity, f->GetBody()->GetTransform()))
                out->push_back(c);
            return true;
        }
    } query;
    query.circle.m_p = detail::ToB2(center);
    query.circle.m_radius = radius;
    query.identity.SetIdentity();
    query.mask = mask;
    query.out = &found;
    b2AABB box;
    box.lowerBound = detail::ToB2(center - Vec2{radius, radius});
    box.upperBound = detail::ToB2(center + Vec2{radius, radius});
    impl_->b2.QueryAABB(&query, box);

    auto serial = [](const Collider2D* c) { return c->state_->serial; };
    // Sorting makes the order independent of Box2D's tree and puts repeats from colliders with
    // several fixtures side by side for unique: serials 7, 3, 7 become 3, 7.
    std::sort(found.begin(), found.end(), [&](auto* x, auto* y) { return serial(x) < serial(y); });
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

RaycastHit2D Physics2D::Raycast(Vec2 origin, Vec2 direction, float distance, LayerMask mask) {
    float length = direction.Magnitude();
    if (!(length > 1e-6f) || !(distance > 0)) return {};
    distance = std::min(distance, 1e6f);  // "forever" still needs an end for Box2D
    // Scales the direction to the wanted length: (3, 4) has length 5, so a distance of 10 gives an
    // end at origin + (6, 8).
    Vec2 end = origin + direction * (distance / length);
    impl_->Sync(false);

    struct Cast final : b2RayCastCallback {
        LayerMask mask;
        float distance;
        RaycastHit2D best;
        // Above the 0 to 1 range of fractions, so the first accepted hit always replaces it.
        float bestFraction = 2;
        float ReportFixture(b2Fixture* f, const b2Vec2& point, const b2Vec2& normal,
                            float fraction) override {
            Collider2D* c = detail::Physics2DImpl::ColliderOf(f);
            // In Box2D, -1 means to pass over this fixture and carry on with the ray unchanged.
            if (!mask.Contains(c->layer())) return -1;
            if (fraction < bestFraction) {
                bestFraction = fraction;
                best = {c, detail::FromB2(point), detail::FromB2(normal), fraction * distance};
            }
            // Shortens the ray to this hit, so only nearer fixtures matter from here on; Box2D
            // reports them in no particular order.
            return fraction;
        }
    } cast;
    cast.mask = mask;
    cast.distance = distance;
    impl_->b2.RayCast(&cast, detail::ToB2(origin), detail::ToB2(end));
    return cast.best;
}

Vec2 Physics2D::gravity() const { return impl_->settings.gravity; }

void Physics2D::SetGravity(Vec2 g) {
    // The settings and Box2D each keep a gravity, and gravity() answers from the settings, so both
    // change together.
    impl_->settings.gravity = g;
    impl_->b2.SetGravity(detail::ToB2(g));
}

const Physics2DSettings& Physics2D::settings() const { return impl_->settings; }

void Physics2D::IgnoreLayerCollision(int a, int b, bool ignore) {
    impl_->settings.SetIgnore(a, b, ignore);
    // Contacts that already exist keep their earlier decision until their fixtures are refiltered.
    for (Collider2D* c : impl_->colliders)
        for (b2Fixture* f : c->state_->fixtures) f->Refilter();
}

size_t Physics2D::BodyCount() const {
    // Static bodies for colliders without a rigid body are built lazily, so sync before counting:
    // one rigid body and two such colliders make 3.
    impl_->Sync(false);
    return static_cast<size_t>(impl_->b2.GetBodyCount());
}

}  // namespace zeph
