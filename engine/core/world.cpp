#include "platform/world.h"

#include <algorithm>

#include "engine/content/content_loader.h"
#include "engine/ads/ads_standin.h"
#include "engine/content/content_store.h"
#include "engine/review/review_standin.h"
#include "platform/audio.h"
#include "platform/backend.h"
#include "platform/device.h"
#include "platform/input.h"
#include "platform/physics2d.h"
#include "platform/physics3d.h"

namespace zeph {

World::World(WorldOptions options)
    : random(options.seed),
      registry_(options.registry),
      log_(options.log),
      prefs_(options.prefs),
      ownDevice_(options.device ? nullptr : std::make_unique<FixedDevice>()),
      device_(options.device ? options.device : ownDevice_.get()),
      backend_(options.backend),
      waitForBackend_(options.waitForBackend),
      showFrameRate_(options.showFrameRate),
      input_(std::make_unique<Input>()),
      content_(std::make_unique<ContentStore>(options.contentRoot)),
      audio_(std::make_unique<AudioSystem>(*options.log, (options.contentRoot / "sounds").string())) {
    const Json& project = content_->Project();
    // The settings' readers name the file as "project.json"; the person needs to know which.
    const std::string projectFile = (content_->Root() / "project.json").string();
    // Looked at where they are: a copy of a section recurses as deep as the file nests.
    static const Json kNoSettings = Json::object();
    auto section = [&](const char* key) -> const Json& {
        auto it = project.find(key);
        return it != project.end() ? *it : kNoSettings;
    };
    try {
        if (auto it = project.find("fixedDeltaTime"); it != project.end()) {
            // A step far shorter than the shortest frame only burns time, and Box2D's
            // solver divides by it.
            if (!it->is_number() || !(it->get<double>() >= 0.0001 && it->get<double>() <= 0.5))
                throw ContentError("project.json: \"fixedDeltaTime\" must be a number of seconds from 0.0001 to 0.5");
            time.fixedDeltaTime = it->get<float>();
        }
        physics2d_ = std::make_unique<Physics2D>(
            *this, Physics2DSettings::FromJson(section("physics2d"),
                                               content_->LayerNames()));
        physics3d_ = std::make_unique<Physics3D>(
            *this, Physics3DSettings::FromJson(section("physics3d"),
                                               content_->LayerNames()));
    } catch (const ContentError& e) {
        const std::string_view what = e.what();
        if (!options.contentRoot.empty() && what.starts_with("project.json"))
            throw ContentError(projectFile + std::string(what.substr(12)));
        throw;
    }
    review_ = CreateReviewStandIn(*this, LoadReviewStandInSettings(*content_, options.reviewOutcome));
    AdsStandInSettings ads = LoadAdsStandInSettings(*content_, options.adsMode);
    // The card first shows at an interstitial, tens of seconds into play: built once now,
    // a broken one is an error at start.
    if (ads.cardNamed && !ads.card.empty() && content_->HasTemplate(ads.card)) ContentLoader::CheckTemplate(*this, ads.card);
    ads_ = CreateAdsStandIn(*this, std::move(ads));
    if (backend_) backend_->AttachMainLoop([this](std::function<void()> fn) {
        if (!waitForBackend_) return Post(std::move(fn));
        std::lock_guard lock(postedMutex_);
        backendAnswers_.push_back(std::move(fn));
    });
}

World::~World() {
    // Answers still on their way find no main loop and are dropped.
    if (backend_) backend_->AttachMainLoop(nullptr);
    // Components are told before the physics worlds go, so bodies leave in order.
    for (auto& o : objects_)
        if (!o->IsDestroyed() && !o->transform.parent()) DestroyNow(*o);
    // Sequences still waiting own their coroutine frames.
    for (auto& r : routines_)
        if (r.handle) r.handle.destroy();
    // Cleared here, in the body, while the physics worlds and the other members still exist; the
    // handles destroyed above must not be used again.
    routines_.clear();
    objects_.clear();
}

// ---- scenes ----

// Said with the folder it was looked for in, so that a person knows where to look.
static ContentError NoScene(const ContentStore& content, const std::string& name) {
    return ContentError((content.Root() / "scenes").string() + ": no scene named '" + name + "'");
}

void World::LoadScene(const std::string& name) {
    if (!content_->HasScene(name)) throw NoScene(*content_, name);
    pendingScene_ = name;
}

void World::LoadSceneNow(const std::string& name) {
    if (!content_->HasScene(name)) throw NoScene(*content_, name);
    UnloadSceneObjects();
    activeScene_ = name;
    ContentLoader::LoadScene(*this, name, ++sceneCounter_);
}

void World::UnloadSceneObjects() {
    // Only roots are looked at: DestroyNow takes the children along, and a persistent root keeps
    // its whole tree.
    for (auto& o : objects_)
        if (!o->IsDestroyed() && !o->transform.parent() && !o->IsPersistent()) DestroyNow(*o);
    DropDestroyed();
    // Physics time left over from the old scene must not cause a step in the new one.
    accumulator_ = 0;
}

// ---- objects ----

GameObject* World::CreateObject(const std::string& name, Transform* parent) {
    // The parent is set before Track gives the object its order number and puts it in the lists.
    // The returned pointer is borrowed and holds until the object is destroyed and dropped.
    auto o = std::make_shared<GameObject>(*this, name);
    o->scene_ = sceneCounter_;
    if (parent) o->transform.SetParent(parent, false);
    GameObject* raw = o.get();
    Track(std::move(o));
    return raw;
}

GameObject* World::Instantiate(const Prefab& prefab, Vec3 position, Quat rotation,
                               Transform* parent) {
    if (!prefab) {
        log_->Error("Instantiate: the template reference is empty");
        return nullptr;
    }
    return Instantiate(prefab.name, position, rotation, parent);
}

// An instance under a parent takes the parent's scene number, so one made below an object kept by
// DontDestroyOnLoad is marked with 0 as well. Without a parent it belongs to the current scene.
GameObject* World::Instantiate(const std::string& templateName, Vec3 position, Quat rotation,
                               Transform* parent) {
    return ContentLoader::Instantiate(*this, templateName, position, rotation, parent,
                                      parent ? parent->gameObject().scene_ : sceneCounter_);
}

// The object stays alive until FlushRemovals at the end of a frame. A delay counts in game time: 2
// seconds asked for at time 10 is due at 12, and a timeScale of 0 holds it back. pendingDestroy_
// keeps an object from being queued twice for the same flush.
void World::Destroy(GameObject* object, double delaySeconds) {
    if (!object || object->IsDestroyed()) return;
    if (delaySeconds > 0) {
        timedRemovals_.push_back({object->weak_from_this(), time.time + delaySeconds});
    } else if (!object->pendingDestroy_) {
        object->pendingDestroy_ = true;
        pendingRemovals_.push_back(object->weak_from_this());
    }
}

void World::DestroyImmediate(GameObject* object) {
    if (object && !object->IsDestroyed()) DestroyNow(*object);
}

void World::DestroyNow(GameObject& object) {
    if (object.destroyed_) return;
    CompositionChanged();
    if (removed_.size() >= 4096) {
        removed_.erase(removed_.begin(), removed_.begin() + 2048);
        removedBase_ += 2048;
    }
    removed_.push_back(&object);
    auto keep = object.shared_from_this();
    // Children go first, so a component's OnDestroy still sees its parent.
    auto kids = object.transform.children();
    for (auto* k : kids) DestroyNow(k->gameObject());
    bool active = object.activeInHierarchy();
    for (size_t i = 0; i < object.components_.size(); ++i) {
        auto c = object.components_[i];
        if (c->destroyed_) continue;
        if (c->awoken_) {
            if (active && c->enabled_) c->OnDisable();
            c->OnDestroy();
        }
        c->destroyed_ = true;
        if (auto b = bucketOf_.find(&typeid(*c)); b != bucketOf_.end()) b->second->removals = true;
    }
    object.destroyed_ = true;
    if (object.transform.parent()) std::erase(object.transform.parent()->children_, &object.transform);
    object.transform.parent_ = nullptr;
    object.transform.TouchHierarchy();
}

bool World::RemovedSince(uint64_t seen, std::vector<const GameObject*>& out) const {
    out.clear();
    if (seen < removedBase_ || seen > removedCount()) return false;
    out.assign(removed_.begin() + static_cast<std::ptrdiff_t>(seen - removedBase_), removed_.end());
    return true;
}

// Marks the root, whichever object of the tree was given, because unloading decides by roots.
void World::DontDestroyOnLoad(GameObject* object) {
    if (!object) return;
    Transform* root = object->transform.root();
    root->gameObject().scene_ = 0;
}

// Goes through objects_ in the order they were tracked, so the oldest match wins when names
// repeat. Inactive objects are found too.
GameObject* World::FindObjectByName(const std::string& name) const {
    for (auto& o : objects_)
        if (!o->IsDestroyed() && o->name == name) return o.get();
    return nullptr;
}

// Counted rather than taken from the list's size, because destroyed objects stay listed until
// DropDestroyed.
size_t World::ObjectCount() const {
    return static_cast<size_t>(std::count_if(objects_.begin(), objects_.end(),
                                             [](auto& o) { return !o->IsDestroyed(); }));
}

void World::Track(std::shared_ptr<GameObject> object) {
    CompositionChanged();
    object->order_ = ++objectOrder_;
    for (size_t i = 0; i < object->components_.size(); ++i) IndexComponent(*object->components_[i], i);
    if (object->fixedSteps_ + object->frameSteps_ > 0) steppers_.push_back(object.get());
    objects_.push_back(std::move(object));
}

// Puts an object that was tracked without steps into steppers_ at its place by age: with orders 2,
// 5 and 9 listed, order 6 goes in before 9. It must not be listed already, since nothing here
// looks for a duplicate.
void World::StepsAppeared(GameObject& object) {
    if (object.order_ == 0) return;  // not tracked yet: Track sees its steps
    auto at = std::upper_bound(steppers_.begin(), steppers_.end(), object.order_,
                               [](uint64_t order, const GameObject* o) { return order < o->order_; });
    steppers_.insert(at, &object);
}

// Files the component under its exact class, not its bases; BucketsOf works out which classes
// answer a query. Buckets are held by unique_ptr, so the pointers in bucketOf_ stay good when
// buckets_ grows.
void World::IndexComponent(Component& c, size_t place) {
    const std::type_info* type = &typeid(c);
    TypeBucket*& bucket = bucketOf_[type];
    if (!bucket) {
        buckets_.push_back(std::make_unique<TypeBucket>(TypeBucket{type, {}}));
        bucket = buckets_.back().get();
    }
    IndexEntry e{c.gameObject().order_, place, &c};
    auto& m = bucket->members;
    // Almost always the newest; a component added to an older object goes in its place.
    auto at = m.empty() || m.back().Before(e) ? m.end()
                                              : std::upper_bound(m.begin(), m.end(), e,
                                                                 [](auto& a, auto& b) { return a.Before(b); });
    m.insert(at, e);
}

bool World::LiveEntry(const IndexEntry& e) {
    return !e.component->IsDestroyed() && e.component->gameObject().activeInHierarchy();
}

// Finds the buckets whose class passes the test, testing each class once per query type. In kind,
// -1 means not tested yet, 0 no and 1 yes. The result is a reference to the cached list, which a
// later call may rebuild.
const std::vector<const World::TypeBucket*>& World::BucketsOf(const std::type_info& query,
                                                               bool (*test)(Component*)) const {
    TypeQuery& q = queries_[&query];
    bool changed = false;
    q.kind.resize(buckets_.size(), -1);
    for (size_t i = 0; i < buckets_.size(); ++i) {
        // An empty bucket has no member to test, so it stays at -1 and is asked again next time.
        if (q.kind[i] >= 0 || buckets_[i]->members.empty()) continue;
        // A live member shows whether the class is one of the kind asked for.
        q.kind[i] = test(buckets_[i]->members.front().component) ? 1 : 0;
        changed = changed || q.kind[i] == 1;
    }
    if (changed) {
        q.matches.clear();
        for (size_t i = 0; i < buckets_.size(); ++i)
            if (q.kind[i] == 1) q.matches.push_back(buckets_[i].get());
    }
    return q.matches;
}

void World::DropDestroyed() {
    for (auto& b : buckets_)
        if (b->removals) {
            b->removals = false;
            std::erase_if(b->members, [](const IndexEntry& e) { return e.component->IsDestroyed(); });
        }
    std::erase_if(steppers_, [](GameObject* o) { return o->IsDestroyed(); });
    if (std::erase_if(objects_, [](auto& o) { return o->IsDestroyed(); }) > 0) CompositionChanged();
}

void World::OnComponentAdded(Component& c) {
    // A component of an object the walk already meets changes what it meets there.
    if (c.gameObject().order_ != 0) StructureChanged();
    else CompositionChanged();
    c.type_ = registry_->Find(typeid(c));
    if (c.type_) c.steps_ = c.type_->steps;
    c.gameObject().CountSteps(c, +1);
    if (c.gameObject().order_ != 0) IndexComponent(c, c.gameObject().components_.size() - 1);
    if (c.gameObject().activeInHierarchy()) AwakeComponent(c);
}

void World::AwakeComponent(Component& c) {
    // Set before Awake, so that a component destroyed from inside its own Awake still gets
    // OnDestroy.
    c.awoken_ = true;
    c.Awake();
    if (c.IsDestroyed()) return;
    if (c.enabled_ && c.gameObject().activeInHierarchy()) c.OnEnable();
    // Queued even when disabled; RunStarts keeps it waiting until it is active and enabled.
    pendingStarts_.push_back(c.weak_from_this());
    startsDirty_ = true;
}

// ---- the main loop ----

template <class F>
void World::ForEachLiveComponent(uint8_t step, F&& f) {
    // Objects made during the walk wait for the next one; they have not started yet.
    // The list is copied because a step may give an older object its first stepper.
    // Nothing leaves objects_ (which owns them) during a walk, so the pointers hold.
    stepWalk_.assign(steppers_.begin(), steppers_.end());
    for (GameObject* o : stepWalk_) {
        // The object's step counts let it be skipped without going through its components.
        if ((step == kFixedStep ? o->fixedSteps_ : o->frameSteps_) == 0) continue;
        if (o->IsDestroyed() || !o->activeInHierarchy()) continue;
        for (size_t k = 0; k < o->components_.size(); ++k) {
            Component* c = o->components_[k].get();
            if ((c->steps_ & step) && c->started_ && c->enabled_ && !c->destroyed_) {
                f(*c);
                // The step may have destroyed or hidden its own object, in which case the
                // remaining components must not run.
                if (o->IsDestroyed() || !o->activeInHierarchy()) break;
            }
        }
    }
}

void World::Frame(double realDeltaSeconds) {
    time.unscaledDeltaTime = static_cast<float>(realDeltaSeconds);
    time.realtimeSinceStartup += realDeltaSeconds;
    double dt = std::min(std::max(realDeltaSeconds, 0.0), maximumDeltaTime) * time.timeScale;
    time.time += dt;
    if (waitForBackend_) {
        if (backend_) backend_->WaitIdle(30);
        // Locked only after the wait, because the callback that delivers the answers takes the
        // same mutex. The answers moved here run in this frame's RunPosted.
        std::lock_guard lock(postedMutex_);
        for (auto& fn : backendAnswers_) posted_.push_back(std::move(fn));
        backendAnswers_.clear();
    }

    // Whatever was created since the last frame (a scene load, a delayed call's
    // instance) starts before it takes part in any step.
    RunStarts();

    // Physics steps for the scaled frame time.
    accumulator_ += dt;
    int steps = 0;
    const double fixed = time.fixedDeltaTime;
    // The small slack keeps a rounding error from putting off a step that is due. With a step of
    // 0.02, a frame of 0.05 runs two steps and carries about 0.01 over. timeScale is read again
    // each round, so a pause set during a fixed step stops the rest.
    while (accumulator_ + 1e-9 >= fixed && time.timeScale > 0) {
        if (steps == maxPhysicsStepsPerFrame) {
            accumulator_ = 0;  // slow down instead of catching up forever
            break;
        }
        accumulator_ -= fixed;
        ++steps;
        FixedStep();
    }

    // Set only now, because each fixed step puts its own length into deltaTime.
    time.deltaTime = static_cast<float>(dt);
    RunStarts();
    RunUpdates();
    RunInvokes();
    RunCoroutines();
    RunPosted();
    FlushRemovals();
    if (!pendingScene_.empty()) {
        // The request is cleared before loading, so a LoadScene called while the new scene loads
        // is kept for the next frame.
        std::string next = std::exchange(pendingScene_, {});
        LoadSceneNow(next);
    }
    input_->EndFrame();
    ++time.frameCount;
}

// Returns how many frames ran. With no positive frameStep, each call is one frame of the real time
// given.
int World::Advance(double realSeconds, const std::function<void()>& beforeEachFrame) {
    // A stall slows the game down rather than running a burst of game frames.
    if (!(realSeconds > 0)) realSeconds = 0;
    if (!(frameStep > 0)) {
        if (beforeEachFrame) beforeEachFrame();
        Frame(realSeconds);
        return 1;
    }
    advanceCarry_ += std::min(realSeconds, maximumDeltaTime);
    int ran = 0;
    // A frame runs from three quarters of a step on, so uneven calls still give a steady rhythm,
    // and the carry may go below zero. With a step of 0.02 and calls of 0.016, the first runs a
    // frame and leaves -0.004, the second reaches 0.012 and runs none, and the third reaches 0.028
    // and runs one.
    while (advanceCarry_ >= frameStep * 0.75) {
        advanceCarry_ -= frameStep;
        if (beforeEachFrame) beforeEachFrame();
        Frame(frameStep);
        ++ran;
    }
    return ran;
}

// Components act first, so what they do to bodies counts in this step; 2D triggers are delivered
// once both physics worlds have moved.
void World::FixedStep() {
    time.inFixedStep = true;
    time.deltaTime = time.fixedDeltaTime;
    ForEachLiveComponent(kFixedStep, [](Component& c) { c.FixedUpdate(); });
    physics2d_->Step(time.fixedDeltaTime);
    physics3d_->Step(time.fixedDeltaTime);
    physics2d_->DeliverTriggers();
    ++time.physicsStepCount;
    time.inFixedStep = false;
}

void World::RunStarts() {
    // Only what is waiting for a show or an enable is left over from the last pass; until
    // one of those happens (or something new arrives), going round again changes nothing.
    if (!startsDirty_) return;
    // Cleared before the rounds, so that a component awoken by a Start sets it again and is not
    // missed by the next pass.
    startsDirty_ = false;
    // A start may create objects whose own start belongs to this same frame.
    bool startedAny = false;
    // The limit of eight stops a chain of starts that keep creating more from holding up the
    // frame; what is left goes on in the next pass.
    for (int round = 0; round < 8 && !pendingStarts_.empty(); ++round) {
        // The list is taken out first because a Start may add to pendingStarts_ during the walk.
        auto batch = std::exchange(pendingStarts_, {});
        pendingStarts_.reserve(batch.size());
        startedAny = false;
        for (auto& w : batch) {
            auto c = w.lock();
            if (!c || c->IsDestroyed() || c->started_) continue;
            if (!c->isActiveAndEnabled()) {
                pendingStarts_.push_back(std::move(w));  // starts once it is shown and enabled
                continue;
            }
            c->started_ = true;
            startedAny = true;
            c->Start();
        }
        // A round that started nothing ran no game code: what is left waits, none of it
        // gone, and another round would find the same.
        if (!startedAny) break;
        // Only the ones that cannot start yet are left: stop going round.
        if (std::all_of(pendingStarts_.begin(), pendingStarts_.end(), [](auto& w) {
                auto c = w.lock();
                return !c || !c->isActiveAndEnabled();
            }))
            break;
    }
    if (!startedAny) return;
    std::erase_if(pendingStarts_, [](auto& w) {
        auto c = w.lock();
        return !c || c->IsDestroyed();
    });
}

void World::RunUpdates() {
    ForEachLiveComponent(kFrameStep, [](Component& c) { c.Update(); });
}

// A negative delay counts as 0. The method name is looked up only when the call is due, so a wrong
// one shows up as an error in RunInvokes.
void World::ScheduleInvoke(Component& c, const std::string& method, double delay) {
    invocations_.push_back({c.weak_from_this(), method, time.time + std::max(delay, 0.0), invokeOrder_++});
}

bool World::IsInvoking(const Component& c, const std::string& method) const {
    return std::any_of(invocations_.begin(), invocations_.end(), [&](auto& inv) {
        return inv.host.lock().get() == &c && (method.empty() || inv.method == method);
    });
}

// An empty name cancels every waiting call of the component. Calls whose component is gone are
// swept out on the way.
void World::CancelInvoke(const Component& c, const std::string& method) {
    std::erase_if(invocations_, [&](auto& inv) {
        auto h = inv.host.lock();
        return !h || (h.get() == &c && (method.empty() || inv.method == method));
    });
}

void World::RunInvokes() {
    // Take the due calls first: a call may schedule more, which wait for a later frame.
    std::vector<Invocation> due;
    std::erase_if(invocations_, [&](auto& inv) {
        if (inv.due <= time.time + 1e-9) {
            due.push_back(inv);
            return true;
        }
        return false;
    });
    // Earlier due times run first, and calls due at the same moment run in the order they were
    // scheduled.
    std::stable_sort(due.begin(), due.end(), [](auto& a, auto& b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    for (auto& inv : due) {
        auto c = inv.host.lock();
        if (!c || c->IsDestroyed()) continue;
        const ComponentType* type = c->type_;
        const auto* method = type ? &type->methods : nullptr;
        // For an unregistered class there is no table to search; m is then a placeholder, and the
        // test below checks method before it looks at m.
        auto m = method ? method->find(inv.method) : decltype(method->end()){};
        if (!method || m == method->end()) {
            log_->Error(std::string("delayed call: ") + c->TypeName() + " has no method '" +
                        inv.method + "'");
            continue;
        }
        m->second(*c);
    }
}

// Release hands the coroutine frame over to routines_, which must destroy it from here on. One
// that finishes without waiting stays listed until RunCoroutines finds it done.
void World::StartCoroutine(Component& c, Task task) {
    Task::Handle h = task.Release();
    if (!h) return;
    h.promise().clock = &time;
    routines_.push_back({c.weak_from_this(), h});
    h.resume();  // runs now, up to its first wait
    if (h.promise().error) {
        h.promise().error = nullptr;
        log_->Error(std::string("sequence on ") + c.TypeName() + " failed");
    }
}

void World::StopCoroutines(const Component& c) {
    for (auto& r : routines_)
        if (r.handle && r.host.lock().get() == &c) {
            // Only the handle is emptied and the entry stays, because RunCoroutines may be walking
            // the list by index; it erases empty entries at its end.
            r.handle.destroy();
            r.handle = {};
        }
}

void World::RunCoroutines() {
    // The count is fixed up front, so a sequence started during this pass has its first wait
    // looked at in the next frame.
    const size_t count = routines_.size();
    for (size_t i = 0; i < count; ++i) {
        Routine& r = routines_[i];
        if (!r.handle) continue;
        auto host = r.host.lock();
        if (!host || host->IsDestroyed() || r.handle.done()) {
            r.handle.destroy();
            routines_[i].handle = {};
            continue;
        }
        // Resume the innermost sequence that this one is waiting on.
        Task::Handle h = r.handle;
        while (h.promise().child) h = h.promise().child;
        auto& p = h.promise();
        // StartCoroutine gives the clock to the outermost sequence only, so a nested one gets it
        // here, before its wait is armed.
        if (!p.armed) {
            p.clock = &time;
            p.Arm();
        }
        bool ready = false;
        switch (p.wait.kind) {
            case WaitKind::None: ready = true; break;
            // Here until holds a frame number; in the two cases below it holds seconds. Game
            // seconds stand still while timeScale is 0, and real seconds go on.
            case WaitKind::NextFrame: ready = time.frameCount > static_cast<long>(p.until); break;
            case WaitKind::GameSeconds: ready = time.time + 1e-9 >= p.until; break;
            case WaitKind::RealSeconds: ready = time.realtimeSinceStartup + 1e-9 >= p.until; break;
        }
        if (!ready) continue;
        p.wait = {};
        h.resume();
        if (h.promise().error) {
            h.promise().error = nullptr;
            log_->Error(std::string("sequence on ") + host->TypeName() + " failed");
        }
        // The vector may have grown while resuming; re-fetch by index.
        if (routines_[i].handle && routines_[i].handle.done()) {
            routines_[i].handle.destroy();
            routines_[i].handle = {};
        }
    }
    std::erase_if(routines_, [](auto& r) { return !r.handle; });
}

void World::Post(std::function<void()> fn) {
    std::lock_guard lock(postedMutex_);
    posted_.push_back(std::move(fn));
}

// Measured in real time, so a paused game does not hold it back. It is checked once a frame, and
// so runs in the first RunPosted at or after the due time.
void World::PostAfter(double realSeconds, std::function<void()> fn) {
    const double due = time.realtimeSinceStartup + std::max(realSeconds, 0.0);
    // Each look that finds it not yet due posts it again for the next frame.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [this, due, fn = std::move(fn), weak = std::weak_ptr<std::function<void()>>(poll)]() mutable {
        if (time.realtimeSinceStartup + 1e-9 >= due) {
            fn();
            return;
        }
        // The function holds itself only weakly, as a strong pointer would be a cycle that never
        // frees it. The posted wrapper holds the strong one until the next look.
        if (auto self = weak.lock()) Post([self] { (*self)(); });
    };
    Post([poll] { (*poll)(); });
}

// The batch runs with the lock released, since a call may Post again and would otherwise lock the
// same mutex twice. What it posts waits for the next frame.
void World::RunPosted() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(postedMutex_);
        batch.swap(posted_);
    }
    for (auto& fn : batch) fn();
}

void World::FlushRemovals() {
    std::erase_if(timedRemovals_, [&](auto& r) {
        auto o = r.object.lock();
        if (!o || o->IsDestroyed()) return true;
        if (r.due <= time.time + 1e-9) {
            DestroyNow(*o);
            return true;
        }
        return false;
    });
    // Taken out first, so a Destroy called from an OnDestroy lands in a fresh list for the next
    // frame. Objects already gone, such as children of an earlier entry, are passed over by
    // DestroyNow.
    auto batch = std::exchange(pendingRemovals_, {});
    for (auto& w : batch)
        if (auto o = w.lock()) DestroyNow(*o);
    DropDestroyed();
    // Done after the removals, so sequences of components that just went are freed in the same
    // frame.
    std::erase_if(routines_, [](auto& r) {
        auto h = r.host.lock();
        if (h && !h->IsDestroyed()) return false;
        if (r.handle) r.handle.destroy();
        return true;
    });
}

}  // namespace zeph
