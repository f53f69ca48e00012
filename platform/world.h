// The World runs one game: its scenes, its main loop, its clock and random generator,
// and hands each component the services it may use. Nothing in it is global: a test can
// make as many Worlds as it likes, one after another or side by side.
#pragma once

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "platform/content.h"
#include "platform/log.h"
#include "platform/random.h"
#include "platform/scene.h"
#include "platform/time.h"

namespace zeph {

class Physics2D;
class Physics3D;
class Prefs;
class Input;
class ContentStore;
class AudioSystem;
class Device;
class ReviewService;
class AdsSdk;
class BackendClient;

struct WorldOptions {
    const ComponentRegistry* registry = nullptr;  // required
    std::filesystem::path contentRoot;            // folder holding project.json, scenes/, templates/
    Log* log = nullptr;                           // required
    Prefs* prefs = nullptr;                       // may be null (tests)
    uint64_t seed = 0;
    Device* device = nullptr;                     // null: a device of unknown language
    // The stand-ins for the store's review flow and the ads SDK take their settings from
    // content/services/; these, if not empty, replace the outcome the settings name
    // ("succeed", "fail" / "fill", "nofill", "fail").
    std::string reviewOutcome = "";
    std::string adsMode = "";
    BackendClient* backend = nullptr;             // null: the game plays offline (tests)
    // A run that must repeat (headless, as fast as the machine allows) waits at each
    // frame's start for the answers to requests under way, and an answer runs in the frame
    // after the one that asked for it, never sooner, whatever the machine's load.
    bool waitForBackend = false;
    // The frame-rate label of the HUD: a developer's tool, shown only when asked for.
    bool showFrameRate = false;
};

class World {
public:
    // Reads the project settings of `contentRoot`; throws ContentError if they are broken.
    explicit World(WorldOptions options);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    Time time;
    Random random;
    Log& log() const { return *log_; }
    Prefs* prefs() const { return prefs_; }
    Device& device() const { return *device_; }
    Input& input() const { return *input_; }
    Physics2D& physics2d() const { return *physics2d_; }
    Physics3D& physics3d() const { return *physics3d_; }
    const ComponentRegistry& registry() const { return *registry_; }
    ContentStore& content() const { return *content_; }
    AudioSystem& audio() const { return *audio_; }
    // The store's in-app review flow and the ads SDK, as the run has them.
    ReviewService& review() const { return *review_; }
    AdsSdk& ads() const { return *ads_; }
    // The online backend, or null; its handlers run on this World's main loop.
    BackendClient* backend() const { return backend_; }
    bool showFrameRate() const { return showFrameRate_; }

    // --- scenes ---
    // Requests a scene load; it takes effect after the current frame's calls, at the
    // end of the frame. Throws ContentError at once if no scene has that name.
    void LoadScene(const std::string& name);
    // Loads a scene right now (start of a run, tests). Throws ContentError.
    void LoadSceneNow(const std::string& name);
    const std::string& activeSceneName() const { return activeScene_; }
    // How many scene loads have taken effect (a reload of the same scene counts too).
    int sceneLoads() const { return sceneCounter_; }

    // --- objects ---
    GameObject* CreateObject(const std::string& name, Transform* parent = nullptr);
    // A new instance of a template at a world position and rotation; its creation step
    // runs before this returns, its start step before the next frame step.
    GameObject* Instantiate(const Prefab& prefab, Vec3 position, Quat rotation,
                            Transform* parent = nullptr);
    GameObject* Instantiate(const std::string& templateName, Vec3 position, Quat rotation,
                            Transform* parent = nullptr);
    // Removes an object and its children at the end of this frame, or after `delay`
    // seconds of game time.
    void Destroy(GameObject* object, double delaySeconds = 0);
    // Removes it now: its components are told at once and every handle to it reads as
    // missing from this moment; its storage goes at the end of the frame.
    void DestroyImmediate(GameObject* object);
    // Moves the root of `object` into the persistent scene, which no load replaces.
    void DontDestroyOnLoad(GameObject* object);

    // The single live component of a kind in the loaded scenes (active objects, enabled
    // or not), or null.
    template <class T>
    T* FindObjectOfType() const;
    template <class T>
    std::vector<T*> FindObjectsOfType() const;
    // Every live component of the loaded scenes' active objects, in the order
    // FindObjectsOfType gives them, without gathering them first.
    template <class F>
    void ForEachComponent(F&& f) const;
    // Changes whenever what ForEachComponent walks may have changed (an object or a
    // component made or removed, an object shown or hidden, a transform given a new
    // parent), and differs from any other world's: a list gathered from that walk holds
    // while this stays the same. The components' enabled flags are not part of it.
    uint64_t compositionStamp() const { return compositionStamp_; }
    // For a list that follows the walk as objects come and go, without walking again:
    // `structureStamp()` changes when the walk may have changed in any way other than
    // objects made (which the walk meets last, in the order made) and objects removed
    // (which it no longer meets). A follower that saw the same structure stamp brings
    // itself up to date with the objects made since the newest it saw (by
    // `ForEachComponentSince`) and the objects removed since (`RemovedSince`).
    uint64_t structureStamp() const { return structureStamp_; }
    uint64_t newestObject() const { return objectOrder_; }
    // ForEachComponent's walk over only the objects made after the one numbered `order`.
    template <class F>
    void ForEachComponentSince(uint64_t order, F&& f) const;
    // How many objects this world has removed so far; and the removed ones since the
    // count was `seen`, by address only (they may be freed already), or false when that
    // is too long ago to tell (the follower walks again).
    uint64_t removedCount() const { return removedBase_ + removed_.size(); }
    bool RemovedSince(uint64_t seen, std::vector<const GameObject*>& out) const;
    GameObject* FindObjectByName(const std::string& name) const;
    size_t ObjectCount() const;

    // --- the main loop ---
    // One frame: physics steps for the scaled frame time, start steps, frame steps, due
    // delayed calls and sequences, posted results, removals and a requested scene load.
    // `realDeltaSeconds` is the real duration of the frame (the fixed frame time headless).
    void Frame(double realDeltaSeconds);
    // Real time passing: runs as many game frames of `frameStep` as it covers, carrying
    // the rest to the next call, and returns how many ran. The game's own timing (engine
    // intervals, shot fuses, delayed calls) moves in whole game frames, so a display at
    // 30 or 144 frames a second flies the same as one at 60. `beforeEachFrame`, if given,
    // runs before every game frame (the place for scripted or piloted input).
    int Advance(double realSeconds, const std::function<void()>& beforeEachFrame = {});
    // Game frame length for Advance, seconds. A display frame within a quarter of it runs
    // one game frame, so jitter around 60 a second does not make frames run zero or two.
    double frameStep = 1.0 / 60.0;
    // Thread-safe: background work hands its result to the main loop, which runs it
    // between frames (never on another thread).
    void Post(std::function<void()> fn);
    // Main loop only: runs `fn` between frames once `realSeconds` of real time have
    // passed (the way a platform service answers later without a thread of its own).
    void PostAfter(double realSeconds, std::function<void()> fn);
    // The longest frame the game clock accepts, seconds: a stall slows the game down
    // rather than firing a burst of physics steps.
    double maximumDeltaTime = 0.1;
    int maxPhysicsStepsPerFrame = 8;

    // Called by Component.
    void ScheduleInvoke(Component& c, const std::string& method, double delay);
    bool IsInvoking(const Component& c, const std::string& method) const;
    void CancelInvoke(const Component& c, const std::string& method);
    void StartCoroutine(Component& c, Task task);
    void StopCoroutines(const Component& c);
    // Called by GameObject/Component when a component becomes live.
    void OnComponentAdded(Component& c);
    void AwakeComponent(Component& c);

private:
    friend class ContentLoader;
    friend class GameObject;
    friend class Component;
    friend class Transform;
    struct Invocation {
        std::weak_ptr<Component> host;
        std::string method;
        double due;
        long order;
    };
    struct Routine {
        std::weak_ptr<Component> host;
        Task::Handle handle;
    };
    struct TimedRemoval {
        std::weak_ptr<GameObject> object;
        double due;
    };

    void FixedStep();
    void RunStarts();
    void RunUpdates();
    void RunInvokes();
    void RunCoroutines();
    void RunPosted();
    void FlushRemovals();
    void DestroyNow(GameObject& object);
    void UnloadSceneObjects();
    template <class F>
    void ForEachLiveComponent(uint8_t step, F&& f);
    // Puts an object into objects_ (and the step list if it has steps).
    void Track(std::shared_ptr<GameObject> object);

    // The type index: the components of each concrete class in the world's order (object,
    // then place on it), so that a search by type visits the few of that type, not all.
    struct IndexEntry {
        uint64_t objectOrder;
        size_t place;
        Component* component;
        bool Before(const IndexEntry& o) const {
            return objectOrder != o.objectOrder ? objectOrder < o.objectOrder : place < o.place;
        }
    };
    struct TypeBucket {
        const std::type_info* type;
        std::vector<IndexEntry> members;
        bool removals = false;  // holds a removed component, to prune at the frame's end
    };
    struct TypeQuery {
        std::vector<int8_t> kind;  // per bucket: 1 a match, 0 not, -1 not known yet (empty)
        std::vector<const TypeBucket*> matches;
    };
    template <class T>
    static bool IsA(Component* c) { return dynamic_cast<T*>(c) != nullptr; }
    static bool LiveEntry(const IndexEntry& e);
    void IndexComponent(Component& c, size_t place);
    const std::vector<const TypeBucket*>& BucketsOf(const std::type_info& query, bool (*test)(Component*)) const;
    // An object already tracked gained its first component with a step.
    void StepsAppeared(GameObject& object);
    void DropDestroyed();

    const ComponentRegistry* registry_;
    Log* log_;
    Prefs* prefs_;
    std::unique_ptr<Device> ownDevice_;
    Device* device_;
    BackendClient* backend_ = nullptr;
    bool waitForBackend_ = false;
    bool showFrameRate_ = false;
    std::vector<std::function<void()>> backendAnswers_;  // with postedMutex_, until a frame starts
    std::unique_ptr<Input> input_;
    std::unique_ptr<ContentStore> content_;
    std::unique_ptr<AudioSystem> audio_;
    std::unique_ptr<Physics2D> physics2d_;
    std::unique_ptr<Physics3D> physics3d_;
    std::unique_ptr<ReviewService> review_;
    std::unique_ptr<AdsSdk> ads_;

    std::vector<std::shared_ptr<GameObject>> objects_;
    uint64_t objectOrder_ = 0;
    // Ticks shared by every world (main thread only), so a stamp names one world's state.
    inline static uint64_t compositionClock_ = 0;
    uint64_t compositionStamp_ = ++compositionClock_;
    void CompositionChanged() { compositionStamp_ = ++compositionClock_; }
    uint64_t structureStamp_ = ++compositionClock_;
    void StructureChanged() {
        CompositionChanged();
        structureStamp_ = compositionStamp_;
    }
    // The removed objects' addresses, the oldest ones let go past a few thousand.
    std::vector<const GameObject*> removed_;
    uint64_t removedBase_ = 0;
    // The objects with a physics or frame step, in the order of objects_.
    std::vector<GameObject*> steppers_;
    std::vector<std::unique_ptr<TypeBucket>> buckets_;
    std::unordered_map<const std::type_info*, TypeBucket*> bucketOf_;
    mutable std::unordered_map<const std::type_info*, TypeQuery> queries_;
    std::vector<GameObject*> stepWalk_;
    std::vector<std::weak_ptr<Component>> pendingStarts_;
    // Set by whatever can let a waiting start go ahead (a new component, a show, an
    // enable); while it is clear, a start step pass has nothing to do.
    bool startsDirty_ = false;
    std::vector<Invocation> invocations_;
    long invokeOrder_ = 0;
    std::vector<Routine> routines_;
    std::vector<std::weak_ptr<GameObject>> pendingRemovals_;
    std::vector<TimedRemoval> timedRemovals_;
    std::mutex postedMutex_;
    std::vector<std::function<void()>> posted_;

    double accumulator_ = 0;
    double advanceCarry_ = 0;  // real time Advance has not yet turned into game frames
    std::string activeScene_;
    std::string pendingScene_;
    int sceneCounter_ = 0;
};

// ---- template definitions that need the complete model ----

template <class T>
Ref<T>::Ref(T* p) {
    if (!p) return;
    if constexpr (std::is_same_v<T, Transform>) {
        ptr_ = std::shared_ptr<Transform>(p->gameObject().shared_from_this(), p);
    } else if constexpr (std::is_base_of_v<GameObject, T>) {
        ptr_ = std::static_pointer_cast<T>(p->shared_from_this());
    } else {
        ptr_ = std::static_pointer_cast<T>(static_cast<Component*>(p)->shared_from_this());
    }
}

template <class T>
T* Ref<T>::get() const {
    auto s = ptr_.lock();
    if (!s) return nullptr;
    if constexpr (std::is_same_v<T, Transform>) {
        return s->gameObject().IsDestroyed() ? nullptr : s.get();
    } else if constexpr (std::is_base_of_v<GameObject, T>) {
        return s->IsDestroyed() ? nullptr : s.get();
    } else {
        return static_cast<const Component*>(s.get())->IsDestroyed() ? nullptr : s.get();
    }
}

template <class T, class... Args>
T* GameObject::AddComponent(Args&&... args) {
    auto c = std::make_shared<T>(std::forward<Args>(args)...);
    T* raw = c.get();
    static_cast<Component*>(raw)->steps_ = ComponentSteps<T>();
    AddComponentShared(std::move(c));
    return raw;
}

template <class T>
T* GameObject::GetComponent() const {
    for (auto& c : components_)
        if (!c->destroyed_)
            if (auto* t = detail::ComponentAs<T>(c.get())) return t;
    return nullptr;
}

template <class T>
std::vector<T*> GameObject::GetComponents() const {
    std::vector<T*> out;
    for (auto& c : components_)
        if (!c->destroyed_)
            if (auto* t = detail::ComponentAs<T>(c.get())) out.push_back(t);
    return out;
}

template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
    if (includeInactive || activeInHierarchy())
        if (auto* t = GetComponent<T>()) return t;
    for (auto* child : transform.children())
        if (auto* t = child->gameObject().GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
}

template <class T>
T* GameObject::GetComponentInParent() const {
    for (const Transform* t = &transform; t; t = t->parent())
        if (auto* c = t->gameObject().GetComponent<T>()) return c;
    return nullptr;
}

template <class T>
T* World::FindObjectOfType() const {
    if constexpr (std::is_same_v<T, Component>) {
        for (auto& o : objects_)
            if (!o->IsDestroyed() && o->activeInHierarchy())
                if (auto* c = o->GetComponent<T>()) return c;
        return nullptr;
    } else {
        // The first object in the world's order that has one, and on it the first.
        const IndexEntry* best = nullptr;
        for (const TypeBucket* b : BucketsOf(typeid(T), &IsA<T>))
            for (const IndexEntry& e : b->members)
                if (LiveEntry(e)) {
                    if (!best || e.Before(*best)) best = &e;
                    break;
                }
        return best ? detail::ComponentAs<T>(best->component) : nullptr;
    }
}

template <class T>
std::vector<T*> World::FindObjectsOfType() const {
    std::vector<T*> out;
    if constexpr (std::is_same_v<T, Component>) {
        ForEachComponent([&out](Component& c) { out.push_back(&c); });
    } else {
        const auto& buckets = BucketsOf(typeid(T), &IsA<T>);
        if (buckets.size() == 1) {
            for (const IndexEntry& e : buckets[0]->members)
                if (LiveEntry(e)) out.push_back(detail::ComponentAs<T>(e.component));
        } else if (!buckets.empty()) {
            std::vector<const IndexEntry*> all;
            for (const TypeBucket* b : buckets)
                for (const IndexEntry& e : b->members)
                    if (LiveEntry(e)) all.push_back(&e);
            std::sort(all.begin(), all.end(), [](auto* a, auto* b) { return a->Before(*b); });
            for (const IndexEntry* e : all) out.push_back(detail::ComponentAs<T>(e->component));
        }
    }
    return out;
}

template <class F>
void World::ForEachComponent(F&& f) const {
    for (auto& o : objects_)
        if (!o->IsDestroyed() && o->activeInHierarchy())
            for (auto& c : o->components_)
                if (!c->destroyed_) f(*c);
}

template <class F>
void World::ForEachComponentSince(uint64_t order, F&& f) const {
    size_t first = objects_.size();
    while (first > 0 && objects_[first - 1]->order_ > order) --first;
    for (size_t i = first; i < objects_.size(); ++i) {
        const auto& o = objects_[i];
        if (!o->IsDestroyed() && o->activeInHierarchy())
            for (auto& c : o->components_)
                if (!c->destroyed_) f(*c);
    }
}

template <class T>
void PersistentSingleton<T>::Awake() {
    if (instance && instance != static_cast<T*>(this)) {
        world().DestroyImmediate(&gameObject());
        return;
    }
    world().DontDestroyOnLoad(&gameObject());
    instance = static_cast<T*>(this);
    SingletonAwake();
}

namespace detail {

// "id" names an object; "id@N" the N-th component of the field's kind on it, for an
// object that carries two (a trigger area and a solid collider, say).
struct RefId {
    std::string id;
    size_t index = 0;
};

inline RefId ParseRefId(const Json& j, LoadContext& ctx) {
    if (!j.is_string()) ctx.Fail(std::string("expected an object id, got ") + JsonTypeName(j));
    RefId r{j.get<std::string>(), 0};
    if (auto at = r.id.rfind('@'); at != std::string::npos) {
        const std::string n = r.id.substr(at + 1);
        if (n.empty() || n.size() > 2 || n.find_first_not_of("0123456789") != std::string::npos)
            ctx.Fail("'" + r.id + "': after '@' comes the number of the component");
        r.index = std::stoul(n);
        r.id.resize(at);
    }
    return r;
}

// `where` names the field for a message; it is only asked when there is one to give.
template <class T, class Where>
Ref<T> ResolveRef(const RefId& r, const Where& where, LoadContext& ctx) {
    GameObject* go = ctx.FindObject(r.id);
    if (!go) throw ContentError(where() + ": no object with id '" + r.id + "'");
    if constexpr (std::is_same_v<T, GameObject>) {
        return Ref<T>(go);
    } else if constexpr (std::is_same_v<T, Transform>) {
        return Ref<T>(&go->transform);
    } else {
        auto all = go->GetComponents<T>();
        if (all.empty())
            throw ContentError(where() + ": object '" + r.id + "' has no component of the kind this field needs");
        if (r.index >= all.size())
            throw ContentError(where() + ": object '" + r.id + "' has " + std::to_string(all.size()) +
                               " component(s) of the kind this field needs, not a number " +
                               std::to_string(r.index));
        return Ref<T>(all[r.index]);
    }
}

}  // namespace detail

template <class T>
void FieldCodec<Ref<T>>::Read(const Json& j, Ref<T>& out, LoadContext& ctx) {
    out = nullptr;
    if (j.is_null()) return;
    detail::RefId ref = detail::ParseRefId(j, ctx);
    // `out` is a component's own field, which stays where it is until the lookup runs.
    // The deferred step runs at the place in the file it was read at, so its messages
    // name the field without working that out for every reference that resolves.
    ctx.Defer([&out, ref = std::move(ref), &ctx] {
        out = detail::ResolveRef<T>(ref, [&ctx] { return ctx.Location(); }, ctx);
    });
}

template <class T>
void FieldCodec<std::vector<Ref<T>>>::Read(const Json& j, std::vector<Ref<T>>& out, LoadContext& ctx) {
    if (!j.is_array()) ctx.Fail(std::string("expected a list, got ") + JsonTypeName(j));
    std::vector<std::optional<detail::RefId>> refs;
    refs.reserve(j.size());
    for (size_t i = 0; i < j.size(); ++i) {
        if (j[i].is_null()) {
            refs.emplace_back();
            continue;
        }
        ctx.PushPath("[" + std::to_string(i) + "]");
        refs.emplace_back(detail::ParseRefId(j[i], ctx));
        ctx.PopPath();
    }
    out.assign(j.size(), Ref<T>());
    // The whole list is written at once, by the lookup of the last entries that set it; an
    // earlier one (a template's, overridden by its instance) writes first and is replaced.
    ctx.Defer([&out, refs = std::move(refs), &ctx] {
        std::vector<Ref<T>> resolved(refs.size());
        for (size_t i = 0; i < refs.size(); ++i)
            if (refs[i])
                resolved[i] = detail::ResolveRef<T>(
                    *refs[i], [&ctx, i] { return ctx.Location() + "[" + std::to_string(i) + "]"; }, ctx);
        out = std::move(resolved);
    });
}

}  // namespace zeph
