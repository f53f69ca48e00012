// The 2D physics the game flies in: rigid bodies, colliders and trigger areas on game
// objects, stepped by the World, plus the circle and ray queries the game asks. The
// simulation library stays behind the engine; nothing here names it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/content.h"
#include "platform/math.h"
#include "platform/scene.h"

namespace zeph {

class World;
class RigidBody2D;
class Collider2D;

namespace detail {
struct Physics2DImpl;    // the engine's side of one Physics2D
struct Body2D;           // one simulated body
struct Collider2DState;  // one collider's shapes on its body
// Receives a collider's outline in the collider object's local space, before scale.
class ShapeSink2D {
public:
    virtual void Circle(Vec2 center, float radius) = 0;
    virtual void Polygon(const std::vector<Vec2>& points) = 0;

protected:
    ~ShapeSink2D() = default;
};
}  // namespace detail

// Project settings ("physics2d" in project.json).
struct Physics2DSettings {
    Vec2 gravity{0, -9.81f};
    int velocityIterations = 8;
    int positionIterations = 3;
    // Bit b of collidesWith[a]: layer a collides with layer b. Everything does by default.
    std::array<uint32_t, 32> collidesWith = Everything();

    bool Collides(int a, int b) const;
    void SetIgnore(int a, int b, bool ignore = true);

    // Reads {"gravity": [x, y], "velocityIterations": n, "positionIterations": n,
    // "ignore": [[layerA, layerB], ...]} with layers by name or number. `layerNames` is
    // the project's list (index = layer); an empty list means layer 0 "Default".
    // Throws ContentError naming the bad value.
    static Physics2DSettings FromJson(const Json& j, const std::vector<std::string>& layerNames);

private:
    static std::array<uint32_t, 32> Everything() {
        std::array<uint32_t, 32> all;
        all.fill(0xffffffffu);
        return all;
    }
};

struct RaycastHit2D {
    Collider2D* collider = nullptr;
    Vec2 point;
    Vec2 normal;
    float distance = 0;
    explicit operator bool() const { return collider != nullptr; }
};

// The World owns one. It steps bodies, reports trigger entries after each step and
// answers queries. Queries see the colliders as they are right now, including ones
// added or moved since the last step.
class Physics2D {
public:
    Physics2D(World& world, Physics2DSettings settings);
    ~Physics2D();
    Physics2D(const Physics2D&) = delete;
    Physics2D& operator=(const Physics2D&) = delete;

    // Brings bodies to their objects' poses, simulates `dt` seconds and writes the
    // moving bodies' poses back into their transforms.
    void Step(float dt);
    // Calls OnTriggerEnter2D for the trigger entries of the steps since the last call.
    void DeliverTriggers();

    // Every collider (triggers too) whose shape overlaps the circle and whose object's
    // layer is in `mask`, in the order the colliders came into the world.
    std::vector<Collider2D*> OverlapCircleAll(Vec2 center, float radius,
                                              LayerMask mask = LayerMask::All());
    // The closest collider (triggers too) along the ray within `distance`. Shapes that
    // hold the origin are not hit, so a ray cast from inside the caster's own body
    // sees the world beyond it. A zero direction or distance hits nothing.
    RaycastHit2D Raycast(Vec2 origin, Vec2 direction, float distance,
                         LayerMask mask = LayerMask::All());

    Vec2 gravity() const;
    void SetGravity(Vec2 g);
    const Physics2DSettings& settings() const;
    void IgnoreLayerCollision(int a, int b, bool ignore = true);
    // Simulated bodies, including the static ones of colliders without a rigid body.
    size_t BodyCount() const;

private:
    friend class RigidBody2D;
    friend class Collider2D;
    std::unique_ptr<detail::Physics2DImpl> impl_;
};

enum class BodyType2D { Dynamic, Kinematic, Static };
enum class ForceMode2D { Force, Impulse };

template <>
struct FieldCodec<BodyType2D> {
    static void Read(const Json& j, BodyType2D& out, LoadContext& ctx);
};

// Makes its object a body: its colliders and those of its children without a body of
// their own move with it. The body exists while the component is enabled on a shown
// object; velocities carry over when it comes back.
class RigidBody2D final : public Component {
public:
    RigidBody2D() = default;
    ~RigidBody2D() override;
    static void Describe(TypeBuilder<RigidBody2D>& b);

    BodyType2D bodyType() const { return bodyType_; }
    void SetBodyType(BodyType2D type);
    float mass() const { return mass_; }
    void SetMass(float mass);
    float linearDrag() const { return linearDrag_; }
    void SetLinearDrag(float drag);
    float angularDrag() const { return angularDrag_; }
    void SetAngularDrag(float drag);
    float gravityScale() const { return gravityScale_; }
    void SetGravityScale(float scale);
    bool freezeRotation() const { return freezeRotation_; }
    void SetFreezeRotation(bool freeze);
    // A body that is not simulated neither moves nor touches nor shows up in queries.
    bool simulated() const { return simulated_; }
    void SetSimulated(bool on);
    // Continuous collision for fast movers.
    bool bullet() const { return bullet_; }
    void SetBullet(bool on);

    Vec2 velocity() const;
    void SetVelocity(Vec2 v);
    // Degrees per second, counter-clockwise. Always zero while rotation is frozen.
    float angularVelocity() const;
    void SetAngularVelocity(float degreesPerSecond);
    Vec2 position() const;
    // Degrees about z.
    float rotation() const;
    // Force acts during the next physics step only; Impulse changes the velocity now.
    // Neither does anything while the body is absent or not dynamic.
    void AddForce(Vec2 force, ForceMode2D mode = ForceMode2D::Force);

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    friend class Physics2D;
    friend struct detail::Physics2DImpl;
    BodyType2D bodyType_ = BodyType2D::Dynamic;
    float mass_ = 1;
    float linearDrag_ = 0;
    float angularDrag_ = 0.05f;
    float gravityScale_ = 1;
    bool freezeRotation_ = false;
    bool simulated_ = true;
    bool bullet_ = false;
    // Kept while there is no body, handed to the next one.
    Vec2 velocity_;
    float angularVelocity_ = 0;

    detail::Physics2DImpl* physics_ = nullptr;
    detail::Body2D* body_ = nullptr;
};

// A shape on an object. It belongs to the body of the nearest enabled RigidBody2D on its
// object or above it, placed by its pose relative to that body when it attaches; with no
// such body it is a static shape of its own that follows its object when moved.
class Collider2D : public Component {
public:
    ~Collider2D() override;

    bool isTrigger() const { return isTrigger_; }
    void SetIsTrigger(bool on);
    Vec2 offset() const { return offset_; }
    void SetOffset(Vec2 offset);
    float friction() const { return friction_; }
    void SetFriction(float friction);
    float bounciness() const { return bounciness_; }
    void SetBounciness(float bounciness);

    RigidBody2D* attachedRigidbody() const;
    const std::string& tag() const { return gameObject().tag; }
    int layer() const { return gameObject().layer; }
    // Places the shape again. A collider on a child is placed when it attaches; call this
    // after moving or scaling the child relative to its body.
    void Refresh();

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

protected:
    Collider2D() = default;
    template <class C>
    static void DescribeCommon(TypeBuilder<C>& b) {
        b.template Field<bool>("isTrigger", &Collider2D::isTrigger_)
            .template Field<Vec2>("offset", &Collider2D::offset_, ranges::kCoordinate)
            .template Field<float>("friction", &Collider2D::friction_, FieldRange{0, 1e3})
            .template Field<float>("bounciness", &Collider2D::bounciness_, FieldRange{0, 1e3});
    }
    virtual void Outline(detail::ShapeSink2D& sink) const = 0;

private:
    friend class Physics2D;
    friend struct detail::Physics2DImpl;
    bool isTrigger_ = false;
    Vec2 offset_;
    float friction_ = 0.4f;
    float bounciness_ = 0;

    detail::Physics2DImpl* physics_ = nullptr;
    detail::Collider2DState* state_ = nullptr;
};

class CircleCollider2D final : public Collider2D {
public:
    static void Describe(TypeBuilder<CircleCollider2D>& b);
    float radius() const { return radius_; }
    void SetRadius(float radius);

protected:
    void Outline(detail::ShapeSink2D& sink) const override;

private:
    float radius_ = 0.5f;
};

class BoxCollider2D final : public Collider2D {
public:
    static void Describe(TypeBuilder<BoxCollider2D>& b);
    Vec2 size() const { return size_; }
    void SetSize(Vec2 size);

protected:
    void Outline(detail::ShapeSink2D& sink) const override;

private:
    Vec2 size_{1, 1};
};

// Any simple outline, convex or not; a concave one is cut into pieces.
class PolygonCollider2D final : public Collider2D {
public:
    static void Describe(TypeBuilder<PolygonCollider2D>& b);
    const std::vector<Vec2>& points() const { return points_; }
    void SetPoints(std::vector<Vec2> points);

protected:
    void Outline(detail::ShapeSink2D& sink) const override;

private:
    std::vector<Vec2> points_;
};

// Adds "RigidBody2D", "CircleCollider2D", "BoxCollider2D" and "PolygonCollider2D".
void RegisterPhysics2DComponents(ComponentRegistry& registry);

}  // namespace zeph
