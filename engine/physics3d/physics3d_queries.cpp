// Sphere overlaps and ray casts against the 3D world, answered in colliders.
#include <algorithm>

#include "engine/physics3d/physics3d_internal.h"

namespace zeph {
namespace {

// An endless ray still has to end somewhere for Bullet; far past any level.
constexpr float kLongestRay = 10000;

// Coarse filter run before any shape is tested. A body passes when at least one child's layer is
// in the mask, so one with children on layers 3 and 5 is let through for a mask holding only 5.
// That is why both callbacks check the layer again once the exact child is known. An object with
// neither tag is refused.
bool AnyInMask(const btCollisionObject* o, LayerMask mask) {
    if (o->getUserIndex() == kColliderObject)
        return mask.Contains(static_cast<const Collider3DState*>(o->getUserPointer())->placement.layer);
    if (o->getUserIndex() == kBodyObject) {
        for (const BuiltChild& c : static_cast<const Body3DState*>(o->getUserPointer())->children)
            if (mask.Contains(c.placement.layer)) return true;
    }
    return false;
}

// Null for an object that is not a body and for an index outside the list, the callbacks' -1
// included. The result points into the body's own vector, so it must not be kept past a change to
// that list.
const BuiltChild* ChildOf(const btCollisionObject* o, int index) {
    if (o->getUserIndex() != kBodyObject) return nullptr;
    auto& children = static_cast<const Body3DState*>(o->getUserPointer())->children;
    if (index < 0 || index >= static_cast<int>(children.size())) return nullptr;
    return &children[static_cast<size_t>(index)];
}

// The collider a part of a collision object stands for, with its layer and join order.
struct Found {
    Collider3D* collider = nullptr;
    int layer = 0;
    long serial = 0;
};

// A collider with its own object answers directly and the index is ignored; a body needs the index
// to pick a child. When neither applies the result has a null collider, which callers test for.
Found Identify(const btCollisionObject* o, int childIndex) {
    if (o->getUserIndex() == kColliderObject) {
        auto* s = static_cast<const Collider3DState*>(o->getUserPointer());
        return {s->collider, s->placement.layer, s->serial};
    }
    if (const BuiltChild* c = ChildOf(o, childIndex))
        return {c->collider, c->placement.layer, c->serial};
    return {};
}

struct OverlapCallback : btCollisionWorld::ContactResultCallback {
    const btCollisionObject* probe;
    LayerMask mask;
    std::vector<Found> found;

    OverlapCallback(const btCollisionObject* p, LayerMask m) : probe(p), mask(m) {}

    // Replaces Bullet's own group and mask test, so the caller's layer mask decides and the layer
    // collision matrix plays no part.
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return AnyInMask(static_cast<const btCollisionObject*>(proxy->m_clientObject), mask);
    }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                             const btCollisionObjectWrapper* w1, int, int) override {
        // Bullet also reports near misses within its contact margin; only real overlap counts.
        if (cp.getDistance() > 0) return 0;
        // Bullet may hand over the probe as either side of the pair, so the other side is found by
        // comparison.
        const btCollisionObjectWrapper* other = w0->getCollisionObject() == probe ? w1 : w0;
        // A compound's child arrives with its own index.
        Found f = Identify(other->getCollisionObject(), other->m_index);
        // One collider can be pushed several times, once for each contact point; OverlapSphere
        // removes the repeats.
        if (f.collider && mask.Contains(f.layer)) found.push_back(f);
        return 0;
    }
};

struct RayCallback : btCollisionWorld::ClosestRayResultCallback {
    LayerMask mask;
    Found hit;

    RayCallback(const btVector3& from, const btVector3& to, LayerMask m)
        : ClosestRayResultCallback(from, to), mask(m) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return AnyInMask(static_cast<const btCollisionObject*>(proxy->m_clientObject), mask);
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
        // For a compound, Bullet puts the child's index where a mesh's triangle would go.
        int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        Found f = Identify(r.m_collisionObject, child);
        // Returning the fraction unchanged leaves the ray at its present length, so a child
        // outside the mask does not hide what lies behind it. With such a child at 0.2 and a
        // wanted one at 0.5, the hit is the one at 0.5.
        if (!f.collider || !mask.Contains(f.layer)) return m_closestHitFraction;
        // Bullet reports only hits nearer than the closest so far, so overwriting leaves the
        // nearest collider here, in step with the point and normal the base class stores.
        hit = f;
        return ClosestRayResultCallback::addSingleResult(r, normalInWorldSpace);
    }
};

}  // namespace

std::vector<Collider3D*> Physics3D::OverlapSphere(Vec3 center, float radius, LayerMask mask) {
    impl_->Sync();
    // A zero or negative radius becomes a tiny sphere, which then acts as a point test.
    btSphereShape sphere(std::max(radius, 1e-4f));
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBt(center)));
    OverlapCallback cb(&probe, mask);
    impl_->dynamics.contactTest(&probe, cb);

    // Sorting by join order makes the result repeatable and also puts repeats side by side, which
    // the check against the last entry relies on: serials 7, 3, 7 become 3, 7, 7 and give two
    // colliders.
    std::sort(cb.found.begin(), cb.found.end(),
              [](const Found& a, const Found& b) { return a.serial < b.serial; });
    std::vector<Collider3D*> out;
    for (const Found& f : cb.found)
        if (out.empty() || out.back() != f.collider) out.push_back(f.collider);
    return out;
}

RaycastHit3D Physics3D::Raycast(Vec3 origin, Vec3 direction, float distance, LayerMask mask) {
    RaycastHit3D result;
    Vec3 dir = direction.Normalized();
    float length = std::min(distance, kLongestRay);
    // Written as a negated comparison so that a NaN distance is refused along with zero and
    // negative ones. An infinite distance has already been cut to kLongestRay.
    if (dir == Vec3{} || !(length > 0)) return result;
    impl_->Sync();
    btVector3 from = ToBt(origin), to = ToBt(origin + dir * length);
    RayCallback cb(from, to, mask);
    impl_->dynamics.rayTest(from, to, cb);
    if (!cb.hasHit() || !cb.hit.collider) return result;
    result.collider = cb.hit.collider;
    result.point = FromBt(cb.m_hitPointWorld);
    result.normal = FromBt(cb.m_hitNormalWorld).Normalized();
    // The direction has unit length, so the fraction scales straight to world units: 0.25 of a 40
    // unit ray is 10.
    result.distance = cb.m_closestHitFraction * length;
    return result;
}

}  // namespace zeph
