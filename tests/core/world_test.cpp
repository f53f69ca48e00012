// The main loop's promises that the game's logic leans on: the order of the steps, what
// a pause stops, when scene loads and removals take effect, and how sequences and
// delayed calls are tied to the game clock and to their host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "platform/backend.h"
#include "tests/test_support.h"

namespace zeph {
namespace {

using test::TempContent;
using test::TestWorld;

// Where Recorder and Sequencer log. It points into the running fixture's vector between SetUp and
// TearDown and is null outside that span, so writers check it first. A world local to a test body
// is destroyed before TearDown, so its late "destroy" notes still reach a live vector.
std::vector<std::string>* gEvents = nullptr;

// Logs each lifecycle callback as label.what. The label is read at the moment of the call, so a
// callback that runs before the label is set logs under the default "r". Update is logged as
// "frame".
struct Recorder : Component {
    std::string label = "r";
    static void Describe(TypeBuilder<Recorder>& b) { b.Field("label", &Recorder::label); }
    void Note(const char* what) {
        if (gEvents) gEvents->push_back(label + "." + what);
    }
    void Awake() override { Note("awake"); }
    void OnEnable() override { Note("enable"); }
    void Start() override { Note("start"); }
    void FixedUpdate() override { Note("fixed"); }
    void Update() override { Note("frame"); }
    void OnDisable() override { Note("disable"); }
    void OnDestroy() override { Note("destroy"); }
};

// Counts game-clock events: delayed calls, frames, physics steps, sequence steps.
struct Clockwork : Component {
    int calls = 0, frames = 0, steps = 0;
    // Game time at which Ping last ran; -1 means it has not run.
    double calledAt = -1;
    std::vector<std::string> marks;
    // Ping has to be declared by name here, because Invoke finds its target by string; an
    // undeclared name is logged instead of run.
    static void Describe(TypeBuilder<Clockwork>& b) { b.Method("Ping", &Clockwork::Ping); }
    void Ping() {
        ++calls;
        calledAt = world().time.time;
    }
    void Update() override { ++frames; }
    void FixedUpdate() override { ++steps; }
    // Waits on the game clock, which a time scale of 0 holds still; RealWait is its twin on real
    // time. The order of their marks shows which wait ended first.
    Task GameWait(double s) {
        co_await WaitForSeconds(s);
        marks.push_back("game");
    }
    Task RealWait(double s) {
        co_await WaitForSecondsRealtime(s);
        marks.push_back("real");
    }
    // Awaits another Task, so "outer-end" can come only after the inner wait has pushed "game".
    Task Nested() {
        marks.push_back("outer-begin");
        co_await GameWait(0.5);
        marks.push_back("outer-end");
    }
};

// Kept outside Loader because the Loader that writes it is destroyed with its scene before the
// test reads the result.
bool gSawOtherAfterRequest = false;

struct Loader : Component {
    std::string next;
    static void Describe(TypeBuilder<Loader>& b) { b.Field("next", &Loader::next); }
    void Update() override {
        if (next.empty()) return;
        world().LoadScene(next);
        // Cleared so that a second Update does not ask for the same load again.
        next.clear();
        // The load has not happened yet: the rest of this frame still sees this scene.
        gSawOtherAfterRequest = world().FindObjectByName("Other") != nullptr;
    }
};

// Counts its wake-ups, so a test can tell a survivor, still at 1, from an object that was woken
// again. The value field can come from scene content or be changed during the run.
struct Keeper : PersistentSingleton<Keeper> {
    int value = 0;
    int awakened = 0;
    static void Describe(TypeBuilder<Keeper>& b) { b.Field("value", &Keeper::value); }
    void SingletonAwake() override { ++awakened; }
};

struct Sequencer : Component {
    std::vector<std::string>* out = nullptr;
    void Start() override { StartCoroutine(Run()); }
    Task Run() {
        // Has no exit of its own: the loop ends when its host goes. Since it waits before it logs,
        // the frame that starts it adds no tick.
        for (int i = 0;; ++i) {
            co_await NextFrame();
            if (gEvents) gEvents->push_back("tick");
        }
    }
};

// The strings are the "type" names that the scene JSON in these tests uses, so renaming one here
// means changing the scenes too.
void RegisterTestComponents(ComponentRegistry& r) {
    r.Add<Recorder>("Recorder");
    r.Add<Clockwork>("Clockwork");
    r.Add<Loader>("Loader");
    r.Add<Keeper>("Keeper");
    r.Add<Sequencer>("Sequencer");
}

class WorldTest : public ::testing::Test {
protected:
    void SetUp() override { gEvents = &events; }
    void TearDown() override { gEvents = nullptr; }
    std::vector<std::string> events;
};

TEST_F(WorldTest, StepsRunInLoopOrder) {
    TestWorld t({}, 1, RegisterTestComponents);
    World& w = *t.world;
    auto* a = w.CreateObject("A")->AddComponent<Recorder>();
    a->label = "a";  // set after Awake; Awake logged as "r"
    // AddComponent runs Awake and OnEnable before it returns, while Start waits for the next
    // frame. That is why these two entries carry the default label.
    EXPECT_EQ(events, (std::vector<std::string>{"r.awake", "r.enable"}));
    events.clear();

    // With a 0.02 s physics step, a 0.02 s frame holds exactly one step.
    w.Frame(0.02);
    EXPECT_EQ(events, (std::vector<std::string>{"a.start", "a.fixed", "a.frame"}));
    events.clear();
    // The first 0.01 s is kept, not lost: 0.01 + 0.01 reaches the 0.02 s step in the second frame,
    // where the physics step runs ahead of Update.
    w.Frame(0.01);  // not enough for a step
    w.Frame(0.01);  // now there is
    EXPECT_EQ(events, (std::vector<std::string>{"a.frame", "a.fixed", "a.frame"}));
    events.clear();

    w.Destroy(&a->gameObject());
    EXPECT_TRUE(events.empty()) << "a plain removal waits for the end of the frame";
    // Even a frame of zero length gives the doomed object one last Update before it is disabled
    // and destroyed.
    w.Frame(0.0);
    EXPECT_EQ(events, (std::vector<std::string>{"a.frame", "a.disable", "a.destroy"}));
}

TEST_F(WorldTest, SceneObjectsAllWakeBeforeAnyStarts) {
    // Three starting states: shown and enabled, hidden, and shown with its component disabled. The
    // ids also serve as the names that FindObjectByName looks up.
    TempContent c({{"scenes/S.json", R"({"version":1,"objects":[
        {"id":"one","components":[{"type":"Recorder","label":"one"}]},
        {"id":"two","active":false,"components":[{"type":"Recorder","label":"two"}]},
        {"id":"three","components":[{"type":"Recorder","label":"three","enabled":false}]}]})"}});
    TestWorld t(c.root(), 1, RegisterTestComponents);
    t.world->LoadSceneNow("S");
    // A hidden object logs nothing at load, while a disabled component on a shown object still
    // wakes but is not enabled. No start appears, since starts wait for the first frame.
    EXPECT_EQ(events, (std::vector<std::string>{"one.awake", "one.enable", "three.awake"}));
    events.clear();
    t.world->Frame(0.0);
    EXPECT_EQ(events, (std::vector<std::string>{"one.start", "one.frame"}));
    events.clear();
    // A hidden object wakes when first shown; a disabled component starts when enabled.
    t.world->FindObjectByName("two")->SetActive(true);
    t.world->FindObjectByName("three")->GetComponent<Recorder>()->SetEnabled(true);
    t.world->Frame(0.0);
    // Starts follow the order of creation: "three" was created (and waited) first.
    EXPECT_EQ(events, (std::vector<std::string>{"two.awake", "two.enable", "three.enable",
                                                "three.start", "two.start", "one.frame",
                                                "two.frame", "three.frame"}));
}

TEST_F(WorldTest, PauseStopsGameTimeButNotRealTime) {
    TestWorld t({}, 1, RegisterTestComponents);
    World& w = *t.world;
    auto* k = w.CreateObject("K")->AddComponent<Clockwork>();
    // The call and both waits are set up before the pause, so all three are due 0.5 s ahead on
    // their own clocks.
    k->Invoke("Ping", 0.5);
    k->StartCoroutine(k->GameWait(0.5));
    k->StartCoroutine(k->RealWait(0.5));
    w.time.timeScale = 0;
    t.Run(1.0);
    // An exact comparison is right here: with a scale of 0 each frame adds exactly nothing to the
    // clock.
    EXPECT_EQ(w.time.time, 0.0);
    EXPECT_EQ(k->steps, 0);
    EXPECT_EQ(k->calls, 0);
    EXPECT_EQ(k->frames, 60) << "frame steps go on, with a zero duration";
    EXPECT_EQ(k->marks, (std::vector<std::string>{"real"}));

    w.time.timeScale = 1;
    t.Run(0.6);
    EXPECT_EQ(k->calls, 1);
    EXPECT_EQ(k->marks, (std::vector<std::string>{"real", "game"}));
    // 0.6 s of game time over 0.02 s steps gives 30. One step either way is allowed for rounding
    // at the last boundary.
    EXPECT_NEAR(k->steps, 30, 1);
}

TEST_F(WorldTest, DelayedCallRunsOnceAtItsTime) {
    TestWorld t({}, 1, RegisterTestComponents);
    World& w = *t.world;
    auto* k = w.CreateObject("K")->AddComponent<Clockwork>();
    // Moves the clock off zero first, so the test can tell a delay counted from the Invoke call
    // (0.1 + 0.25 = 0.35) from one counted from the world's start.
    w.Frame(0.1);
    k->Invoke("Ping", 0.25);
    EXPECT_TRUE(k->IsInvoking("Ping"));
    // Four frames of 0.05 s bring the clock to about 0.30, one frame short of the due time.
    t.Run(0.2, 0.05);
    EXPECT_EQ(k->calls, 0);
    t.Run(1.0, 0.05);
    EXPECT_EQ(k->calls, 1);
    EXPECT_NEAR(k->calledAt, 0.35, 1e-6);
    EXPECT_FALSE(k->IsInvoking("Ping"));

    // A name the type never declared is logged, not run; a removed host is not called.
    k->Invoke("NoSuchMethod", 0);
    w.Frame(0.05);
    EXPECT_TRUE(t.log.Contains("has no method 'NoSuchMethod'"));
    // The host is gone when the call falls due; a second host of the same kind, which
    // shares nothing with it, shows the call was dropped rather than sent elsewhere.
    k->Invoke("Ping", 0.1);
    auto* other = w.CreateObject("K2")->AddComponent<Clockwork>();
    other->Invoke("Ping", 0.2);
    // Taken while the component still exists. After the removal the raw pointer k must not be
    // used, whereas the Ref can be asked whether its target is gone.
    Ref<Clockwork> gone = k;
    w.Destroy(&k->gameObject());
    // The host goes at the end of the first 0.05 s frame, before its call falls due at 0.1 s; the
    // other host's call at 0.2 s falls well inside the 0.5 s run.
    t.Run(0.5, 0.05);
    EXPECT_FALSE(gone);
    EXPECT_EQ(other->calls, 1);
    EXPECT_FALSE(t.log.Contains("sequence on"));
}

// Real time turns into whole game frames: a 30 Hz display runs two per frame, a 144 Hz
// one runs a game frame every two or three, jitter round 60 Hz runs exactly one, and a
// stall runs only a few.
TEST_F(WorldTest, RealTimeAdvancesInWholeGameFrames) {
    // Each row covers one second of real time, for example 144 × 1/144 or 20 × 0.05, so the
    // expected count is 60 game frames whatever the display rate.
    struct Case {
        double display;
        int displayFrames;
        int gameFrames;
    };
    for (Case c : {Case{1.0 / 30, 30, 60}, Case{1.0 / 60, 60, 60}, Case{1.0 / 144, 144, 60},
                   Case{0.05, 20, 60}, Case{0.04, 25, 60}}) {
        TestWorld t({}, 1, RegisterTestComponents);
        World& w = *t.world;
        auto* k = w.CreateObject("K")->AddComponent<Clockwork>();
        int ran = 0;
        for (int i = 0; i < c.displayFrames; ++i) ran += w.Advance(c.display);
        // One frame of slack covers the part of a game frame that may be left over when the second
        // ends. The clock check below allows 1.5 frames, or 0.025 s.
        EXPECT_NEAR(ran, c.gameFrames, 1) << c.display;
        EXPECT_NEAR(k->frames, c.gameFrames, 1) << c.display;
        EXPECT_NEAR(w.time.time, 1.0, 1.5 / 60) << c.display;
        EXPECT_NEAR(k->steps, 50, 1) << c.display;
    }

    TestWorld t({}, 1, RegisterTestComponents);
    World& w = *t.world;
    int calls = 0;
    for (int i = 0; i < 120; ++i) {
        // Display frames alternate between about 14.7 ms and 18.7 ms, starting with the short one.
        // Merely adding up time and cutting it into 1/60 s pieces would run nothing on that first
        // call, yet the test wants exactly one game frame each time.
        const int ran = w.Advance(i % 2 ? 1.0 / 60 + 0.002 : 1.0 / 60 - 0.002, [&] { ++calls; });
        EXPECT_EQ(ran, 1) << "frame " << i;
    }
    EXPECT_EQ(calls, 120) << "the hook runs before every game frame";

    // A stall, a clock running backwards and nonsense all stay bounded.
    EXPECT_LE(w.Advance(30.0), 7);
    EXPECT_EQ(w.Advance(-1.0), 0);
    // NaN compares false with everything, so a plain limit check could let it through; it must
    // count as no time at all. Infinity, by contrast, is held to the same bound as the 30 s stall.
    EXPECT_EQ(w.Advance(std::nan("")), 0);
    EXPECT_LE(w.Advance(std::numeric_limits<double>::infinity()), 7);
}

TEST_F(WorldTest, SequencesNestAndEndWithTheirHost) {
    TempContent c({{"scenes/A.json", R"({"version":1,"objects":[{"id":"s","components":[{"type":"Sequencer"}]}]})"},
                   {"scenes/B.json", R"({"version":1,"objects":[]})"}});
    TestWorld t(c.root(), 1, RegisterTestComponents);
    World& w = *t.world;

    auto* k = w.CreateObject("K")->AddComponent<Clockwork>();
    k->StartCoroutine(k->Nested());
    // StartCoroutine runs the body up to its first wait at once, so this mark is there before any
    // frame has run.
    EXPECT_EQ(k->marks, (std::vector<std::string>{"outer-begin"}));
    t.Run(0.6);
    EXPECT_EQ(k->marks, (std::vector<std::string>{"outer-begin", "game", "outer-end"}));

    w.LoadSceneNow("A");
    t.Run(3.0 / 60.0);
    // Three frames give two ticks: the first frame starts the sequence and reaches its wait, and
    // the second and third each resume it.
    EXPECT_EQ(std::count(events.begin(), events.end(), "tick"), 2);
    w.LoadScene("B");
    t.Run(5.0 / 60.0);
    // One more tick, not five: the frame that follows the request still belongs to scene A, and
    // the load at its end removes the host.
    EXPECT_EQ(std::count(events.begin(), events.end(), "tick"), 3)
        << "the sequence ends when its host's scene is left";
}

TEST_F(WorldTest, SceneLoadTakesEffectAfterTheFrameAndPersistentObjectsSurvive) {
    const char* keeperScene = R"({"version":1,"objects":[
        {"id":"keeper","components":[{"type":"Keeper","value":%VALUE%}]},
        {"id":"Other"},
        {"id":"loader","components":[{"type":"Loader","next":"%NEXT%"}]}]})";
    // Fills the template by position. The lengths 7 and 6 are those of the placeholders "%VALUE%"
    // and "%NEXT%", so renaming a placeholder means changing its length here.
    auto scene = [&](std::string value, std::string next) {
        std::string s = keeperScene;
        s.replace(s.find("%VALUE%"), 7, value);
        s.replace(s.find("%NEXT%"), 6, next);
        return s;
    };
    // Second has an empty "next", so its loader stays quiet and the scenes do not load each other
    // in a loop.
    TempContent c({{"scenes/First.json", scene("1", "Second")}, {"scenes/Second.json", scene("2", "")}});
    TestWorld t(c.root(), 1, RegisterTestComponents);
    World& w = *t.world;
    w.LoadSceneNow("First");
    Keeper* first = Keeper::instance;
    ASSERT_NE(first, nullptr);
    // 42 differs from the 1 and the 2 in the two scenes, so finding it later proves that the first
    // object lived on and was not refilled from content.
    first->value = 42;  // state made during the run, not from content
    Ref<Loader> loader = w.FindObjectOfType<Loader>();

    w.Frame(1.0 / 60);
    EXPECT_TRUE(loader.get() == nullptr) << "the old scene is gone after the frame";
    EXPECT_EQ(w.activeSceneName(), "Second");
    EXPECT_EQ(Keeper::instance, first);
    EXPECT_EQ(first->value, 42);
    EXPECT_EQ(first->awakened, 1);
    EXPECT_EQ(w.FindObjectsOfType<Keeper>().size(), 1u) << "the second copy removed itself";
    EXPECT_NE(w.FindObjectByName("Other"), nullptr) << "the new scene's objects exist";
    w.Frame(1.0 / 60);
    // Destroying the world must also reset the static instance; otherwise it would still point at
    // a freed object when the next test runs.
    t.world.reset();
    EXPECT_EQ(Keeper::instance, nullptr);
}

TEST_F(WorldTest, RequestedLoadStillSeesTheOldSceneThatFrame) {
    TempContent c({{"scenes/A.json", R"({"version":1,"objects":[{"id":"Other"},{"id":"l","components":[{"type":"Loader","next":"B"}]}]})"},
                   {"scenes/B.json", R"({"version":1,"objects":[]})"}});
    TestWorld t(c.root(), 1, RegisterTestComponents);
    t.world->LoadSceneNow("A");
    // Reset because the flag is global, and a Loader in another test of the same process may
    // already have set it.
    gSawOtherAfterRequest = false;
    t.world->Frame(0.01);
    EXPECT_TRUE(gSawOtherAfterRequest);
    EXPECT_EQ(t.world->FindObjectByName("Other"), nullptr);
    // An unknown scene is refused at the request itself, not later when the load would take
    // effect.
    EXPECT_THROW(t.world->LoadScene("Missing"), ContentError);
}

TEST_F(WorldTest, HandlesReadMissingOnceTheObjectIsRemoved) {
    TestWorld t({}, 1, RegisterTestComponents);
    World& w = *t.world;
    GameObject* parent = w.CreateObject("P");
    GameObject* child = w.CreateObject("C", &parent->transform);
    // One handle of each kind: a component and a transform on the child, and the parent object
    // itself. Only the parent is passed to Destroy, so the first two test that removal reaches the
    // child.
    Ref<Clockwork> comp = child->AddComponent<Clockwork>();
    Ref<Transform> tr = &child->transform;
    Ref<GameObject> obj = parent;
    w.Destroy(parent, 0.5);
    t.Run(0.4);
    EXPECT_TRUE(comp && tr && obj);
    t.Run(0.2);
    EXPECT_FALSE(comp || tr || obj) << "a delayed removal takes the children too";

    GameObject* now = w.CreateObject("N");
    Ref<GameObject> nowRef = now;
    w.DestroyImmediate(now);
    EXPECT_FALSE(nowRef) << "an immediate removal reads as missing at once";
}

TEST_F(WorldTest, ClosingTheWorldFreesSequencesStillWaiting) {
    // A probe for the coroutine's frame: its destructor runs when the frame holding it is
    // destroyed, even though the body never gets past its wait.
    struct Flag {
        bool* freed;
        ~Flag() { *freed = true; }
    };
    struct Waiter : Component {
        Task Wait(bool* freed) {
            Flag f{freed};
            co_await WaitForSeconds(100);
        }
    };
    // Declared outside the inner block because the Flag writes through this pointer while the
    // world is being torn down.
    bool freed = false;
    {
        TestWorld t;
        auto* w = t.world->CreateObject("W")->AddComponent<Waiter>();
        w->StartCoroutine(w->Wait(&freed));
        t.world->Frame(0.1);
        EXPECT_FALSE(freed);
    }
    EXPECT_TRUE(freed) << "the waiting sequence's frame, and what it holds, went with the world";
}

TEST_F(WorldTest, PostedWorkRunsOnTheMainLoop) {
    TestWorld t({}, 1, RegisterTestComponents);
    std::atomic<int> ran{0};
    std::thread::id mainId = std::this_thread::get_id(), ranOn;
    // Post is called from another thread. Joining that thread before reading ran shows that the
    // work was only queued, since it would otherwise have had its chance to run.
    std::thread bg([&] { t.world->Post([&] { ranOn = std::this_thread::get_id(); ++ran; }); });
    bg.join();
    EXPECT_EQ(ran, 0) << "nothing runs until the main loop takes it";
    t.world->Frame(0.01);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(ranOn, mainId);
}

// A backend that answers at once, on the asking thread: the fastest a worker can be.
struct AnswersAtOnce : BackendClient {
    template <class R>
    void Answer(ResultHandler<R> onResult) {
        // Passed to Deliver instead of being called here. A direct call would answer inside the
        // asking Update, and the world would have no say in which frame the answer lands.
        Deliver([onResult] { onResult(R{}); });
    }
    void LoginWithAndroidDeviceID(const LoginWithAndroidDeviceIDRequest&, ResultHandler<LoginResult> r, ErrorHandler) override { Answer(r); }
    void GetUserData(const GetUserDataRequest&, ResultHandler<GetUserDataResult> r, ErrorHandler) override { Answer(r); }
    void UpdateUserData(const UpdateUserDataRequest&, ResultHandler<UpdateUserDataResult> r, ErrorHandler) override { Answer(r); }
    void UpdateUserTitleDisplayName(const UpdateUserTitleDisplayNameRequest&, ResultHandler<UpdateUserTitleDisplayNameResult> r,
                                    ErrorHandler) override { Answer(r); }
    void UpdatePlayerStatistics(const UpdatePlayerStatisticsRequest&, ResultHandler<UpdatePlayerStatisticsResult> r,
                                ErrorHandler) override { Answer(r); }
    void GetLeaderboard(const GetLeaderboardRequest&, ResultHandler<GetLeaderboardResult> r, ErrorHandler) override { Answer(r); }
    void GetLeaderboardAroundPlayer(const GetLeaderboardAroundPlayerRequest&, ResultHandler<GetLeaderboardAroundPlayerResult> r,
                                    ErrorHandler) override { Answer(r); }
    std::string Describe() const override { return "at once"; }
    bool WaitIdle(double) override { return true; }
};

// Asks once, in its first Update, and notes the frame numbers of the question and the answer; -1
// means not yet. The handler captures this, so the component must still be alive when the answer
// arrives.
struct AsksInItsFrame : Component {
    long askedIn = -1, answeredIn = -1;
    void Update() override {
        if (askedIn >= 0) return;
        askedIn = world().time.frameCount;
        world().backend()->GetUserData({}, [this](const GetUserDataResult&) { answeredIn = world().time.frameCount; }, {});
    }
};

TEST_F(WorldTest, ARunThatMustRepeatTakesABackendsAnswerInTheNextFrameHoweverFastItCame) {
    // Headless runs wait for answers under way; an answer that beat the frame's end to the
    // main loop must still wait for the next frame, or a run's length depends on the load.
    for (bool mustRepeat : {true, false}) {
        Log log;
        log.SetEcho(false);
        ComponentRegistry registry;
        RegisterGameComponents(registry);
        AnswersAtOnce backend;
        WorldOptions options{&registry, "", &log, nullptr, 1};
        options.backend = &backend;
        options.waitForBackend = mustRepeat;
        // Declared last so that it is destroyed first, while the registry, log and backend it was
        // given pointers to still exist.
        World world(options);
        auto* asker = world.CreateObject("asker")->AddComponent<AsksInItsFrame>();
        for (int i = 0; i < 3; ++i) world.Frame(1.0 / 60);
        // Guards the next check: had nothing been asked, both fields would still be -1 and the
        // mustRepeat = false case would pass for the wrong reason.
        ASSERT_GE(asker->askedIn, 0);
        // A window's run takes an answer as soon as the main loop sees it.
        EXPECT_EQ(asker->answeredIn, asker->askedIn + (mustRepeat ? 1 : 0)) << "mustRepeat " << mustRepeat;
    }
}

TEST_F(WorldTest, TransformHierarchyComposesPoses) {
    TestWorld t;
    World& w = *t.world;
    GameObject* p = w.CreateObject("P");
    p->transform.SetPosition({10, 0, 0});
    p->transform.SetRotationZ(90);
    GameObject* c = w.CreateObject("C", &p->transform);
    // Turned by 90 degrees, the local (0, 2) becomes (-2, 0); adding the parent's (10, 0) gives
    // the world position (8, 0).
    c->transform.SetLocalPosition({0, 2, 0});  // the parent's up is world -x
    Vec3 wp = c->transform.position();
    EXPECT_NEAR(wp.x, 8, 1e-5);
    EXPECT_NEAR(wp.y, 0, 1e-5);
    EXPECT_NEAR(c->transform.rotationZ(), 90, 1e-4);
    c->transform.SetParent(nullptr);
    EXPECT_NEAR(c->transform.position().x, 8, 1e-5) << "reparenting keeps the world pose";
    EXPECT_NEAR(c->transform.rotationZ(), 90, 1e-4);

    // Hiding a parent hides the child in the hierarchy but not on its own.
    c->transform.SetParent(&p->transform);
    p->SetActive(false);
    EXPECT_TRUE(c->activeSelf());
    EXPECT_FALSE(c->activeInHierarchy());
}

}  // namespace
}  // namespace zeph

namespace zeph {
namespace {

// Every physics setting has a range, both ends taken: past it Box2D or Bullet divide by
// nothing or carry bodies past what a float holds, and abort.
TEST(ProjectSettings, PhysicsSettingsLoadAtTheEndsOfTheirRangesAndNotPast) {
    struct Case {
        const char* settings;  // members of project.json
        const char* error;     // empty: it loads
    } cases[] = {
        {R"("fixedDeltaTime": 0.5)", ""},
        {R"("fixedDeltaTime": 0.0001)", ""},
        {R"("fixedDeltaTime": 0.50001)", "\"fixedDeltaTime\" must be a number of seconds from 0.0001 to 0.5"},
        {R"("fixedDeltaTime": 1e-45)", "\"fixedDeltaTime\" must be a number of seconds from 0.0001 to 0.5"},
        {R"("fixedDeltaTime": 0)", "\"fixedDeltaTime\""},
        {R"("physics2d": {"gravity": [-1000, 1000]})", ""},
        {R"("physics2d": {"gravity": [0, 1e38]})", "\"gravity\" must be a list of two numbers [x, y], each from -1000 to 1000"},
        {R"("physics2d": {"gravity": [-1000.5, 0]})", "\"gravity\""},
        {R"("physics2d": {"velocityIterations": 100, "positionIterations": 1})", ""},
        {R"("physics2d": {"velocityIterations": 101})", "\"velocityIterations\" must be a whole number from 1 to 100"},
        {R"("physics3d": {"gravity": [0, -1000, 1000]})", ""},
        {R"("physics3d": {"gravity": [0, -1e38, 0]})", "gravity[1]: expected a number from -1000 to 1000"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.settings);
        test::TempContent c({{"project.json", std::string(R"({"version": 1, )") + k.settings + "}"},
                             {"scenes/S.json", R"({"version":1,"objects":[{"id":"box","components":[
                                {"type":"RigidBody2D"},{"type":"CircleCollider2D","radius":0.5}]}]})"}});
        if (!*k.error) {
            test::TestWorld t(c.root());
            t.world->LoadSceneNow("S");
            t.Run(0.5);
            continue;
        }
        try {
            test::TestWorld t(c.root());
            ADD_FAILURE() << "loaded";
        } catch (const ContentError& e) {
            const std::string msg = e.what();
            EXPECT_NE(msg.find(k.error), std::string::npos) << msg;
            // The file by the path a person can open, not by a name relative to somewhere.
            EXPECT_EQ(msg.rfind((c.root() / "project.json").string() + ": ", 0), 0u) << msg;
        }
    }
}

}  // namespace
}  // namespace zeph
