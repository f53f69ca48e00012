/*
 * Keeps the tree of transforms and carries changes of activity through it to the components. A
 * transform stores local values; world position, rotation and scale are worked out on request by
 * walking up the parents, and the world setters convert back to local. SetParent and SetActive
 * compare the effective activity before and after, and walk the subtree with NotifyActivation when
 * it differs. Waking, starting and stepping belong to the World, which is told through
 * startsDirty_, StepsAppeared and OnComponentAdded.
 */
#include "platform/scene.h"

#include <algorithm>
#include <typeinfo>

namespace zeph {

// ---- Transform ----

Vec3 Transform::position() const {
    return parent_ ? parent_->TransformPoint(localPosition_) : localPosition_;
}

void Transform::SetPosition(Vec3 p) {
    localPosition_ = parent_ ? parent_->InverseTransformPoint(p) : p;
    Touch();
}

Quat Transform::rotation() const {
    return parent_ ? (parent_->rotation() * localRotation_).Normalized() : localRotation_;
}

void Transform::SetRotation(Quat q) {
    localRotation_ = parent_ ? (parent_->rotation().Inverse() * q).Normalized() : q.Normalized();
    Touch();
}

Vec3 Transform::lossyScale() const {
    return parent_ ? Scale(parent_->lossyScale(), localScale_) : localScale_;
}

Vec3 Transform::TransformPoint(Vec3 local) const {
    // Scale, then rotation, then offset: with scale 2, no turn and position x = 5, local x = 1
    // gives 7. InverseTransformPoint undoes these in reverse order.
    Vec3 p = localPosition_ + localRotation_ * Scale(localScale_, local);
    return parent_ ? parent_->TransformPoint(p) : p;
}

Vec3 Transform::InverseTransformPoint(Vec3 world) const {
    Vec3 p = parent_ ? parent_->InverseTransformPoint(world) : world;
    Vec3 d = localRotation_.Inverse() * (p - localPosition_);
    // A zero scale flattens its axis, so no local value can be recovered; 0 stands in for a
    // division by zero.
    auto div = [](float a, float s) { return s != 0 ? a / s : 0.0f; };
    return {div(d.x, localScale_.x), div(d.y, localScale_.y), div(d.z, localScale_.z)};
}

void Transform::Translate(Vec3 delta, Space space) {
    // In Self space the delta is turned but not scaled, so its length is in world units.
    SetPosition(position() + (space == Space::Self ? rotation() * delta : delta));
}

void Transform::Rotate(Vec3 eulerDegrees, Space space) {
    Quat r = Quat::Euler(eulerDegrees);
    if (space == Space::Self)
        SetLocalRotation(localRotation_ * r);
    else
        SetRotation(r * rotation());
}

Transform* Transform::Find(const std::string& childName) const {
    for (auto* c : children_)
        if (c->gameObject().name == childName) return c;
    return nullptr;
}

Transform* Transform::root() {
    Transform* t = this;
    while (t->parent_) t = t->parent_;
    return t;
}

// True for the transform itself too, which is how SetParent refuses to make an object its own
// parent.
bool Transform::IsChildOf(const Transform* other) const {
    for (const Transform* t = this; t; t = t->parent_)
        if (t == other) return true;
    return false;
}

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
    if (newParent == parent_) return;
    // A cycle would hang every walk up the hierarchy; refuse it.
    if (newParent && newParent->IsChildOf(this)) return;
    // Read before the relink, since all three are computed through the old parent.
    Vec3 wp = position();
    Quat wr = rotation();
    Vec3 ws = lossyScale();
    if (parent_) std::erase(parent_->children_, this);
    bool wasActive = owner_->activeInHierarchy();
    parent_ = newParent;
    if (parent_) parent_->children_.push_back(this);
    if (worldPositionStays) {
        SetPosition(wp);
        SetRotation(wr);
        // World scale 2 under a parent of scale 4 becomes local 0.5; on an axis where the parent's
        // scale is 0, the world value is kept as it is.
        Vec3 ps = parent_ ? parent_->lossyScale() : Vec3{1, 1, 1};
        auto div = [](float a, float s) { return s != 0 ? a / s : a; };
        localScale_ = {div(ws.x, ps.x), div(ws.y, ps.y), div(ws.z, ps.z)};
    }
    TouchHierarchy();
    owner_->world_->StructureChanged();
    bool nowActive = owner_->activeInHierarchy();
    if (wasActive != nowActive) owner_->NotifyActivation(nowActive);
}

// ---- GameObject ----

GameObject::GameObject(World& world, std::string n) : name(std::move(n)), world_(&world) {}

GameObject::~GameObject() = default;

bool GameObject::activeInHierarchy() const {
    for (const Transform* t = &transform; t; t = t->parent())
        if (!t->gameObject().activeSelf_) return false;
    return !destroyed_;
}

bool GameObject::IsPersistent() const {
    // Only the root's scene_ decides, which is why DontDestroyOnLoad marks the root.
    return transform.parent() ? transform.parent()->gameObject().IsPersistent() : scene_ == 0;
}

void GameObject::SetActive(bool active) {
    if (active == activeSelf_ || destroyed_) return;
    // Under a hidden parent both readings are false, so the flag changes without any callback.
    bool was = activeInHierarchy();
    activeSelf_ = active;
    world_->StructureChanged();
    bool now = activeInHierarchy();
    if (was != now) NotifyActivation(now);
}

// Walks the subtree whose effective activity changed. Components that were never woken
// (their object was hidden since creation) get their creation step on first showing.
void GameObject::NotifyActivation(bool nowActive) {
    if (destroyed_) return;
    world_->startsDirty_ = true;
    for (size_t i = 0; i < components_.size(); ++i) {
        // Callbacks may add components and reallocate the list, hence the index and the shared
        // pointer copy.
        auto c = components_[i];
        if (c->destroyed_) continue;
        if (nowActive) {
            if (!c->awoken_)
                world_->AwakeComponent(*c);
            else if (c->enabled_)
                c->OnEnable();
        } else if (c->awoken_ && c->enabled_) {
            c->OnDisable();
        }
    }
    // A copy, because a callback may reparent or destroy children.
    auto kids = transform.children();
    // A child hidden on its own stays hidden whatever its parents do.
    for (auto* k : kids)
        if (k->gameObject().activeSelf_) k->gameObject().NotifyActivation(nowActive);
}

void GameObject::CountSteps(const Component& c, int delta) {
    const bool had = fixedSteps_ + frameSteps_ > 0;
    if (c.steps_ & kFixedStep) fixedSteps_ += delta;
    if (c.steps_ & kFrameStep) frameSteps_ += delta;
    // Reported only on the change from none to some, so that a second stepping component doesn't
    // list the object again.
    if (!had && fixedSteps_ + frameSteps_ > 0) world_->StepsAppeared(*this);
}

Component* GameObject::AddComponentShared(std::shared_ptr<Component> c) {
    c->gameObject_ = this;
    Component* raw = c.get();
    components_.push_back(std::move(c));
    // Comes after the push: the World takes the last place in components_ as this component's
    // index.
    world_->OnComponentAdded(*raw);
    return raw;
}

// ---- Component ----

const char* Component::TypeName() const {
    return type_ ? type_->name.c_str() : typeid(*this).name();
}

bool Component::isActiveAndEnabled() const {
    return enabled_ && !IsDestroyed() && gameObject_->activeInHierarchy();
}

void Component::SetEnabled(bool on) {
    if (on == enabled_ || IsDestroyed()) return;
    enabled_ = on;
    world().startsDirty_ = true;
    // Here only the flag is kept; AwakeComponent or NotifyActivation reads it later.
    if (!awoken_ || !gameObject_->activeInHierarchy()) return;
    if (on)
        OnEnable();
    else
        OnDisable();
}

void Component::Invoke(const std::string& method, double delaySeconds) {
    // The name is looked up when the call falls due, so an unknown method is logged then, not
    // here.
    world().ScheduleInvoke(*this, method, delaySeconds);
}

bool Component::IsInvoking(const std::string& method) const {
    return world().IsInvoking(*this, method);
}

// An empty name cancels every delayed call of this component.
void Component::CancelInvoke(const std::string& method) { world().CancelInvoke(*this, method); }

void Component::StartCoroutine(Task task) { world().StartCoroutine(*this, std::move(task)); }

void Component::StopAllCoroutines() { world().StopCoroutines(*this); }

}  // namespace zeph
