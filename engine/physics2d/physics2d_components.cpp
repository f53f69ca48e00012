// The physics components' own side: content fields, and runtime setters that reach the
// live body when there is one and are remembered for the next body when there is not.
#include <algorithm>

#include "engine/core/triangulate.h"
#include "engine/physics2d/physics2d_internal.h"

namespace zeph {

// Names match exactly and by case, so "dynamic" is refused. out is written only when one of the
// three matches; on failure it keeps the value it came with.
void FieldCodec<BodyType2D>::Read(const Json& j, BodyType2D& out, LoadContext& ctx) {
    static const char* const kAllowed = "Dynamic, Kinematic or Static";
    if (!j.is_string())
        ctx.Fail(std::string("expected a body type (") + kAllowed + "), got " + JsonTypeName(j));
    const std::string s = j.get<std::string>();
    if (s == "Dynamic")
        out = BodyType2D::Dynamic;
    else if (s == "Kinematic")
        out = BodyType2D::Kinematic;
    else if (s == "Static")
        out = BodyType2D::Static;
    else
        ctx.Fail("no body type '" + s + "' (expected " + kAllowed + ")");
}

void RegisterPhysics2DComponents(ComponentRegistry& registry) {
    registry.Add<RigidBody2D>("RigidBody2D");
    registry.Add<CircleCollider2D>("CircleCollider2D");
    registry.Add<BoxCollider2D>("BoxCollider2D");
    registry.Add<PolygonCollider2D>("PolygonCollider2D");
}

// ---- RigidBody2D ----

void RigidBody2D::Describe(TypeBuilder<RigidBody2D>& b) {
    b.Field("bodyType", &RigidBody2D::bodyType_)
        .Field("mass", &RigidBody2D::mass_, ranges::kMass)
        .Field("linearDrag", &RigidBody2D::linearDrag_, ranges::kDrag)
        .Field("angularDrag", &RigidBody2D::angularDrag_, ranges::kDrag)
        .Field("gravityScale", &RigidBody2D::gravityScale_, ranges::kFactor)
        .Field("freezeRotation", &RigidBody2D::freezeRotation_)
        .Field("simulated", &RigidBody2D::simulated_)
        .Field("bullet", &RigidBody2D::bullet_);
}

// The physics keeps raw pointers to its components, so one that dies while still registered has to
// be taken off the list here. A non-null physics_ is the sign of being registered.
RigidBody2D::~RigidBody2D() {
    if (physics_) physics_->RemoveRigid(*this);
}

// The check keeps a second enable from putting the same component on the list twice.
void RigidBody2D::OnEnable() {
    if (!physics_) world().physics2d().impl_->AddRigid(*this);
}

void RigidBody2D::OnDisable() {
    if (physics_) physics_->RemoveRigid(*this);
}

void RigidBody2D::OnDestroy() { OnDisable(); }

// The field is stored first, so the choice holds with or without a body. A set body_ is taken to
// mean that physics_ is set too.
void RigidBody2D::SetBodyType(BodyType2D type) {
    bodyType_ = type;
    if (!body_) return;
    body_->body->SetType(detail::BodyTypeToB2(type));
    // Box2D works the mass out afresh from the fixtures when the type changes. Solid shapes have
    // density 1, so a 2 by 3 box would weigh 6 whatever mass_ says; the component's own mass has
    // to be put back after SetType.
    physics_->ApplyMass(*this);
}

void RigidBody2D::SetMass(float mass) {
    mass_ = mass;
    if (body_) physics_->ApplyMass(*this);
}

void RigidBody2D::SetLinearDrag(float drag) {
    linearDrag_ = drag;
    if (body_) body_->body->SetLinearDamping(drag);
}

void RigidBody2D::SetAngularDrag(float drag) {
    angularDrag_ = drag;
    if (body_) body_->body->SetAngularDamping(drag);
}

void RigidBody2D::SetGravityScale(float scale) {
    gravityScale_ = scale;
    if (!body_) return;
    body_->body->SetGravityScale(scale);
    body_->body->SetAwake(true);  // a resting body must notice it got heavier
}

// SetAngularVelocity reads this flag at the moment it is called: a spin asked for while frozen is
// stored as 0 and does not come back when the freeze is lifted.
void RigidBody2D::SetFreezeRotation(bool freeze) {
    freezeRotation_ = freeze;
    if (body_) physics_->ApplyMass(*this);
}

// Switching off keeps the Box2D body and its fixtures but takes them out of the step and out of
// collision, so switching on again needs no rebuild.
void RigidBody2D::SetSimulated(bool on) {
    simulated_ = on;
    if (body_) body_->body->SetEnabled(on);
}

void RigidBody2D::SetBullet(bool on) {
    bullet_ = on;
    if (body_) body_->body->SetBullet(on);
}

// With a body, the answer comes from Box2D, since steps change the speed there; velocity_ holds
// only a remembered value and may lag behind.
Vec2 RigidBody2D::velocity() const {
    return body_ ? detail::FromB2(body_->body->GetLinearVelocity()) : velocity_;
}

// Box2D ignores a velocity given to a static body, so velocity() can read zero afterwards although
// velocity_ holds v.
void RigidBody2D::SetVelocity(Vec2 v) {
    velocity_ = v;
    if (body_) body_->body->SetLinearVelocity(detail::ToB2(v));
}

// Box2D counts in radians and the component in degrees: pi radians per second reads as 180.
float RigidBody2D::angularVelocity() const {
    return body_ ? body_->body->GetAngularVelocity() * kRad2Deg : angularVelocity_;
}

void RigidBody2D::SetAngularVelocity(float degreesPerSecond) {
    // Frozen means frozen: Box2D would still turn a fixed-rotation body it is told to spin.
    angularVelocity_ = freezeRotation_ ? 0.0f : degreesPerSecond;
    // Sends the stored value, not the argument, so that the zero of a frozen body reaches Box2D as
    // well.
    if (body_) body_->body->SetAngularVelocity(angularVelocity_ * kDeg2Rad);
}

// While there is a body its pose wins, even if the game has moved the transform since the last
// sync.
Vec2 RigidBody2D::position() const {
    return body_ ? detail::FromB2(body_->body->GetPosition()) : transform().position().xy();
}

// Box2D's angle keeps growing over full turns, so it is wrapped: a body at 450 degrees has the
// same heading as one at 90.
float RigidBody2D::rotation() const {
    return body_ ? WrapAngle(body_->body->GetAngle() * kRad2Deg) : transform().rotationZ();
}

// Unlike the setters, this remembers nothing: without a body the push is lost. An impulse of 10 on
// a mass of 2 adds 5 to the speed at once, while a force of 10 adds 5 per second for as long as it
// is applied each step. The last argument wakes a sleeping body.
void RigidBody2D::AddForce(Vec2 force, ForceMode2D mode) {
    if (!body_) return;
    if (mode == ForceMode2D::Impulse)
        body_->body->ApplyLinearImpulseToCenter(detail::ToB2(force), true);
    else
        body_->body->ApplyForceToCenter(detail::ToB2(force), true);
}

// ---- Collider2D ----

Collider2D::~Collider2D() {
    // The derived part is already gone here, so a virtual call such as Outline would no longer
    // reach the circle's, box's or polygon's own version.
    if (physics_) physics_->RemoveCollider(*this);
}

void Collider2D::OnEnable() {
    if (!physics_) world().physics2d().impl_->AddCollider(*this);
}

void Collider2D::OnDisable() {
    if (physics_) physics_->RemoveCollider(*this);
}

void Collider2D::OnDestroy() { OnDisable(); }

// Only marks the shapes; the next sync rebuilds them, so several setters called in a row cost one
// rebuild. An unregistered collider needs no mark, as its fields are read when shapes are built.
void Collider2D::Refresh() {
    if (physics_) physics_->MarkDirty(*this);
}

// More than the sensor flag depends on this: BuildShapes also gives triggers zero density, hence
// the rebuild.
void Collider2D::SetIsTrigger(bool on) {
    isTrigger_ = on;
    Refresh();
}

void Collider2D::SetOffset(Vec2 offset) {
    offset_ = offset;
    Refresh();
}

void Collider2D::SetFriction(float friction) {
    friction_ = friction;
    Refresh();
}

void Collider2D::SetBounciness(float bounciness) {
    bounciness_ = bounciness;
    Refresh();
}

// Walks from the collider's own object up to the root, so the nearest active body wins and
// disabled ones are passed over. Null means that no rigid body carries the collider.
RigidBody2D* Collider2D::attachedRigidbody() const {
    for (const Transform* t = &transform(); t; t = t->parent())
        for (auto* rb : t->gameObject().GetComponents<RigidBody2D>())
            if (rb->isActiveAndEnabled()) return rb;
    return nullptr;
}

void CircleCollider2D::Describe(TypeBuilder<CircleCollider2D>& b) {
    DescribeCommon(b);
    b.Field("radius", &CircleCollider2D::radius_, ranges::kLength);
}

void CircleCollider2D::SetRadius(float radius) {
    radius_ = radius;
    Refresh();
}

// The radius goes out unscaled. The fixture builder multiplies it by the larger of the x and y
// scales, so 0.5 under a scale of (2, 3) becomes 1.5.
void CircleCollider2D::Outline(detail::ShapeSink2D& sink) const { sink.Circle(offset(), radius_); }

void BoxCollider2D::Describe(TypeBuilder<BoxCollider2D>& b) {
    DescribeCommon(b);
    b.Field("size", &BoxCollider2D::size_, ranges::kLength);
}

void BoxCollider2D::SetSize(Vec2 size) {
    size_ = size;
    Refresh();
}

// Corners run counter-clockwise from the lower left. Size (2, 1) with offset (0.5, 0) gives (-0.5,
// -0.5), (1.5, -0.5), (1.5, 0.5), (-0.5, 0.5).
void BoxCollider2D::Outline(detail::ShapeSink2D& sink) const {
    Vec2 h = size_ * 0.5f, o = offset();
    sink.Polygon({o + Vec2{-h.x, -h.y}, o + Vec2{h.x, -h.y}, o + Vec2{h.x, h.y}, o + Vec2{-h.x, h.y}});
}

namespace {

// Far more corners than an outline drawn by hand has. Each concave corner becomes a
// triangle of its own in the broad phase, once per copy of the object.
constexpr size_t kMaxOutlinePoints = 128;

// An outline that crosses itself has no inside: cut into pieces it gives triangles that
// overlap and fight, and at hundreds of corners they overwhelm the physics.
void CheckOutline(const std::vector<Vec2>& points, LoadContext& ctx) {
    if (points.size() > kMaxOutlinePoints)
        ctx.Fail("an outline takes at most " + std::to_string(kMaxOutlinePoints) + " points, got " +
                 std::to_string(points.size()));
    size_t a = 0, b = 0;
    if (!IsSimpleOutline(points, &a, &b))
        ctx.Fail("the outline crosses itself: the edge from point " + std::to_string(a) + " meets the edge from point " +
                 std::to_string(b));
}

}  // namespace

void PolygonCollider2D::Describe(TypeBuilder<PolygonCollider2D>& b) {
    DescribeCommon(b);
    b.Field("points", &PolygonCollider2D::points_, ranges::kCoordinate, &CheckOutline);
}

// Points that enclose no area are stored all the same; they yield no fixtures, and BuildShapes
// logs a warning.
void PolygonCollider2D::SetPoints(std::vector<Vec2> points) {
    points_ = std::move(points);
    Refresh();
}

void PolygonCollider2D::Outline(detail::ShapeSink2D& sink) const {
    // Works on a copy: adding the offset to points_ itself would shift the outline further at
    // every rebuild.
    std::vector<Vec2> placed = points_;
    for (Vec2& p : placed) p += offset();
    sink.Polygon(placed);
}

}  // namespace zeph
