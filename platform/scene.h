// The scene and object model: objects with transforms, components with a lifecycle,
// handles that read as missing once their object is gone.
//
// Ownership: the World owns every GameObject (shared_ptr), a GameObject owns its
// components. Game code keeps Ref<T> handles, never raw pointers across frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "platform/math.h"
#include "platform/task.h"

namespace zeph {

class World;
class GameObject;
class Component;
class Collider2D;

// A handle to a component, object or transform that reads as null once the object is
// removed (or marked removed), so nothing ever follows a dangling pointer.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p);  // defined below, once the owners are complete
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& o) : ptr_(o.weak()) {}

    T* get() const;
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const Ref& o) const { return get() == o.get(); }
    bool operator==(std::nullptr_t) const { return get() == nullptr; }
    const std::weak_ptr<T>& weak() const { return ptr_; }
    static Ref FromShared(const std::shared_ptr<T>& s) {
        Ref r;
        r.ptr_ = s;
        return r;
    }

private:
    std::weak_ptr<T> ptr_;
};

enum class Space { Self, World };

// Position, rotation and scale relative to the parent, and the hierarchy. Lives inside
// its GameObject; a Ref<Transform> shares the object's lifetime.
class Transform {
public:
    explicit Transform(GameObject& owner) : owner_(&owner) {}
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    GameObject& gameObject() const { return *owner_; }

    Vec3 localPosition() const { return localPosition_; }
    void SetLocalPosition(Vec3 p) {
        localPosition_ = p;
        Touch();
    }
    Quat localRotation() const { return localRotation_; }
    void SetLocalRotation(Quat q) {
        localRotation_ = q.Normalized();
        Touch();
    }
    Vec3 localScale() const { return localScale_; }
    void SetLocalScale(Vec3 s) {
        localScale_ = s;
        Touch();
    }
    Vec3 localEulerAngles() const { return localRotation_.EulerAngles(); }
    void SetLocalEulerAngles(Vec3 e) { SetLocalRotation(Quat::Euler(e)); }

    Vec3 position() const;
    void SetPosition(Vec3 p);
    Quat rotation() const;
    void SetRotation(Quat q);
    // World rotation about z in degrees, (-180, 180]: the 2D game's orientation.
    float rotationZ() const { return rotation().AngleZ(); }
    void SetRotationZ(float degrees) { SetRotation(Quat::FromZ(degrees)); }
    Vec3 eulerAngles() const { return rotation().EulerAngles(); }
    // Product of the scales up the hierarchy (exact while no parent is rotated and
    // non-uniformly scaled, which our content never does).
    Vec3 lossyScale() const;

    Vec3 right() const { return rotation() * Vec3{1, 0, 0}; }
    Vec3 up() const { return rotation() * Vec3{0, 1, 0}; }
    Vec3 forward() const { return rotation() * Vec3{0, 0, 1}; }

    Vec3 TransformPoint(Vec3 local) const;
    Vec3 InverseTransformPoint(Vec3 world) const;
    Vec3 TransformDirection(Vec3 local) const { return rotation() * local; }
    void Translate(Vec3 delta, Space space = Space::Self);
    void Rotate(Vec3 eulerDegrees, Space space = Space::Self);

    // Change clocks, for whoever mirrors poses elsewhere (physics bodies) and wants to look
    // again only at what changed: every write of a local pose or of a parent takes the next
    // tick of `PoseClock()`, and the transform keeps the tick of its own last change. A
    // world pose can have changed since tick T only if the transform or one of its parents
    // changed after T. `HierarchyClock()` ticks whenever any transform's parent changes.
    // The game's objects live on the main thread, and so do these clocks.
    static uint64_t PoseClock() { return poseClock_; }
    static uint64_t HierarchyClock() { return hierarchyClock_; }
    uint64_t poseStamp() const { return poseStamp_; }
    // The latest change of this transform or of any of its parents.
    uint64_t ChainStamp() const {
        uint64_t s = poseStamp_;
        for (const Transform* t = parent_; t; t = t->parent_) s = t->poseStamp_ > s ? t->poseStamp_ : s;
        return s;
    }

    Transform* parent() const { return parent_; }
    const std::vector<Transform*>& children() const { return children_; }
    int childCount() const { return static_cast<int>(children_.size()); }
    Transform* GetChild(int i) const { return children_.at(static_cast<size_t>(i)); }
    Transform* Find(const std::string& childName) const;  // direct children only
    Transform* root();
    // Keeps the world pose when `worldPositionStays`, as reparenting in an editor does.
    void SetParent(Transform* newParent, bool worldPositionStays = true);
    bool IsChildOf(const Transform* other) const;

private:
    friend class World;
    GameObject* owner_;
    Transform* parent_ = nullptr;
    std::vector<Transform*> children_;
    Vec3 localPosition_{};
    Quat localRotation_{};
    Vec3 localScale_{1, 1, 1};
    uint64_t poseStamp_ = 0;
    inline static uint64_t poseClock_ = 0;
    inline static uint64_t hierarchyClock_ = 0;
    void Touch() { poseStamp_ = ++poseClock_; }
    void TouchHierarchy() {
        Touch();
        ++hierarchyClock_;
    }
};

class GameObject : public std::enable_shared_from_this<GameObject> {
public:
    GameObject(World& world, std::string name);
    ~GameObject();
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    std::string name;
    std::string tag = "Untagged";
    int layer = 0;
    Transform transform{*this};

    World& world() const { return *world_; }
    // The content id this object was loaded with ("" for objects made in code).
    const std::string& contentId() const { return contentId_; }

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const;
    // Show or hide. Showing an object for the first time runs its components' creation
    // step; enable and disable notifications follow the hierarchy.
    void SetActive(bool active);

    bool IsDestroyed() const { return destroyed_; }
    // True when the object lives in the run's persistent scene (survives scene loads).
    bool IsPersistent() const;

    template <class T, class... Args>
    T* AddComponent(Args&&... args);
    template <class T>
    T* GetComponent() const;
    template <class T>
    std::vector<T*> GetComponents() const;
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    T* GetComponentInParent() const;
    const std::vector<std::shared_ptr<Component>>& components() const { return components_; }

    // Adds an already built component (the content loader makes them by type name).
    Component* AddComponentShared(std::shared_ptr<Component> c);

private:
    friend class World;
    friend class Transform;
    friend class ContentLoader;
    friend class ContentBuilder;
    void NotifyActivation(bool nowActive);
    // Counts the components that have a physics or frame step, so the loop can pass by
    // an object that has none (scenery holds hundreds of shapes and no step at all).
    void CountSteps(const Component& c, int delta);
    World* world_;
    std::string contentId_;
    std::vector<std::shared_ptr<Component>> components_;
    uint64_t order_ = 0;  // place in the world's object list, 0 until it is there
    int fixedSteps_ = 0;
    int frameSteps_ = 0;
    bool activeSelf_ = true;
    bool destroyed_ = false;
    bool pendingDestroy_ = false;
    int scene_ = 0;  // 0: the persistent scene
};

inline constexpr uint8_t kFixedStep = 1, kFrameStep = 2;

// Which steps a component class has of its own: a hook it inherits from Component is
// empty. A hook that cannot be named from here (declared private) counts as its own.
template <class C>
constexpr uint8_t ComponentSteps() {
    constexpr bool inheritsFixed =
        requires { requires std::is_same_v<decltype(&C::FixedUpdate), void (Component::*)()>; };
    constexpr bool inheritsFrame =
        requires { requires std::is_same_v<decltype(&C::Update), void (Component::*)()>; };
    return static_cast<uint8_t>((inheritsFixed ? 0 : kFixedStep) | (inheritsFrame ? 0 : kFrameStep));
}

namespace detail {
// Finds the T inside a component without a dynamic_cast walk: for each concrete class met,
// where its T part sits (or that it has none) is worked out once and kept.
inline constexpr std::ptrdiff_t kNoSuchBase = PTRDIFF_MIN;
template <class T>
T* ComponentAs(Component* c);
}  // namespace detail

// Game logic lives in components. Hooks run on the main loop in the order the main loop
// documents; all of them are optional.
class Component : public std::enable_shared_from_this<Component> {
public:
    virtual ~Component() = default;

    GameObject& gameObject() const { return *gameObject_; }
    Transform& transform() const { return gameObject_->transform; }
    World& world() const { return gameObject_->world(); }
    const char* TypeName() const;

    bool enabled() const { return enabled_; }
    void SetEnabled(bool on);
    bool isActiveAndEnabled() const;
    bool IsDestroyed() const { return destroyed_ || !gameObject_ || gameObject_->IsDestroyed(); }

    template <class T>
    T* GetComponent() const { return gameObject_->GetComponent<T>(); }

    // Delayed call by method name on the game clock. The method must be declared with
    // the component's type (ComponentRegistry); an unknown name is logged, not run.
    void Invoke(const std::string& method, double delaySeconds);
    bool IsInvoking(const std::string& method) const;
    void CancelInvoke(const std::string& method = "");
    // Starts a timed sequence hosted by this component: it runs now up to its first wait,
    // and ends early when this component is removed (with its scene, for instance).
    void StartCoroutine(Task task);
    void StopAllCoroutines();

    // Lifecycle hooks.
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void OnDisable() {}
    virtual void Start() {}
    virtual void FixedUpdate() {}
    virtual void Update() {}
    virtual void OnDestroy() {}
    // A collider entered a trigger area that sits on this component's object.
    virtual void OnTriggerEnter2D(Collider2D& /*other*/) {}

protected:
    Component() = default;

private:
    friend class World;
    friend class GameObject;
    friend class ContentLoader;
    friend class ContentBuilder;
    template <class T>
    friend T* detail::ComponentAs(Component* c);
    GameObject* gameObject_ = nullptr;
    const struct ComponentType* type_ = nullptr;
    // Which of FixedUpdate and Update this kind overrides; a kind not known assumes both.
    uint8_t steps_ = kFixedStep | kFrameStep;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool destroyed_ = false;
};

namespace detail {
template <class T>
T* ComponentAs(Component* c) {
    if constexpr (std::is_same_v<T, Component>) {
        return c;
    } else {
        struct Memo {
            const std::type_info* last = nullptr;
            std::ptrdiff_t lastOffset = kNoSuchBase;
            std::unordered_map<const std::type_info*, std::ptrdiff_t> seen;
        };
        thread_local Memo memo;
        const std::type_info* type = &typeid(*c);
        std::ptrdiff_t offset;
        if (type == memo.last) {
            offset = memo.lastOffset;
        } else {
            auto it = memo.seen.find(type);
            if (it == memo.seen.end()) {
                T* t = dynamic_cast<T*>(c);
                offset = t ? reinterpret_cast<char*>(t) - reinterpret_cast<char*>(c) : kNoSuchBase;
                memo.seen.emplace(type, offset);
            } else {
                offset = it->second;
            }
            memo.last = type;
            memo.lastOffset = offset;
        }
        return offset == kNoSuchBase ? nullptr : reinterpret_cast<T*>(reinterpret_cast<char*>(c) + offset);
    }
}
}  // namespace detail

// The persistent-singleton rule as one piece: the first instance marks its object to
// survive scene loads and becomes `instance`; a later copy removes its whole object at
// once and takes no further part. Derived classes put their creation work in
// SingletonAwake(), which only the surviving instance runs.
template <class T>
class PersistentSingleton : public Component {
public:
    static inline T* instance = nullptr;

    void Awake() final;
    void OnDestroy() override {
        if (instance == static_cast<T*>(this)) instance = nullptr;
    }

protected:
    virtual void SingletonAwake() {}
};

}  // namespace zeph

#include "platform/world.h"
