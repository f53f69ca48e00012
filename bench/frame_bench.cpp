// What one frame costs: an empty scene, and a flight-sized scene (two rocket bodies, a
// ground trigger, sixty shots in flight) run through our layer and, beside it, through a
// bare Box2D world holding the same bodies stepped the same way. The ratio of the two is
// the price of the object model, the body sync and the trigger delivery.
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <memory>
#include <string>

#include "app/game_registry.h"
#include "bench/bench_main.h"
#include "platform/physics2d.h"
#include "platform/world.h"

namespace zeph {
namespace {

constexpr double kFrameDt = 1.0 / 60.0;
constexpr float kStep = 0.02f;  // the project's physics step
constexpr int kShots = 60;

// The same starting state for both worlds.
Vec2 ShotStart(int i) { return {-30.0f + i, 20.0f + (i % 7)}; }
Vec2 ShotVelocity(int i) { return {(i % 2 ? 6.0f : -6.0f), 4.0f + (i % 5)}; }
Vec2 RocketStart(int i) { return {i ? 8.0f : -8.0f, 15.0f}; }

// Things that fall out of the box start again from the top, in both worlds alike, so the
// scene stays "in flight" however long the benchmark runs.
bool OutOfBox(Vec2 p) { return p.y < -5 || p.x < -60 || p.x > 60; }

struct Harness {
    Log log;
    ComponentRegistry registry;
    std::unique_ptr<World> world;
    Harness() {
        log.SetEcho(false);
        RegisterGameComponents(registry);
        world = std::make_unique<World>(WorldOptions{&registry, {}, &log, nullptr, 1});
    }
};

struct Counter : Component {
    int entries = 0;
    void OnTriggerEnter2D(Collider2D&) override { ++entries; }
};

void BM_EmptySceneFrame(benchmark::State& state) {
    Harness h;
    for (auto _ : state) h.world->Frame(kFrameDt);
}
BENCHMARK(BM_EmptySceneFrame);

void BM_FlightFrame_OurLayer(benchmark::State& state) {
    Harness h;
    World& w = *h.world;
    GameObject* ground = w.CreateObject("Ground");
    auto* box = ground->AddComponent<BoxCollider2D>();
    box->SetSize({200, 1});
    box->SetIsTrigger(true);
    auto* counter = ground->AddComponent<Counter>();

    std::vector<RigidBody2D*> bodies;
    for (int i = 0; i < 2; ++i) {
        GameObject* r = w.CreateObject("Rocket");
        r->transform.SetPosition(RocketStart(i));
        r->AddComponent<BoxCollider2D>()->SetSize({1, 2});
        bodies.push_back(r->AddComponent<RigidBody2D>());
    }
    for (int i = 0; i < kShots; ++i) {
        GameObject* s = w.CreateObject("Shot");
        s->transform.SetPosition(ShotStart(i));
        s->AddComponent<CircleCollider2D>()->SetRadius(0.1f);
        auto* rb = s->AddComponent<RigidBody2D>();
        rb->SetMass(0.05f);
        rb->SetVelocity(ShotVelocity(i));
        bodies.push_back(rb);
    }
    w.Frame(kFrameDt);
    for (auto _ : state) {
        for (size_t i = 0; i < bodies.size(); ++i) {
            Vec2 p = bodies[i]->position();
            if (!OutOfBox(p)) continue;
            int k = static_cast<int>(i);
            bodies[i]->transform().SetPosition(i < 2 ? RocketStart(k) : ShotStart(k - 2));
            bodies[i]->SetVelocity(i < 2 ? Vec2{} : ShotVelocity(k - 2));
        }
        w.Frame(kFrameDt);
    }
    state.counters["triggerEntries"] = counter->entries;
}
BENCHMARK(BM_FlightFrame_OurLayer);

// The same scene on a bare b2World, stepped by the same accumulator.
struct RawListener : b2ContactListener {
    int entries = 0;
    void BeginContact(b2Contact* c) override {
        if (c->GetFixtureA()->IsSensor() || c->GetFixtureB()->IsSensor()) ++entries;
    }
};

void BM_FlightFrame_RawBox2D(benchmark::State& state) {
    b2World world(b2Vec2(0, -9.81f));
    RawListener listener;
    world.SetContactListener(&listener);
    b2BodyDef gd;
    b2Body* ground = world.CreateBody(&gd);
    b2PolygonShape gs;
    gs.SetAsBox(100, 0.5f);
    b2FixtureDef gf;
    gf.shape = &gs;
    gf.isSensor = true;
    ground->CreateFixture(&gf);

    std::vector<b2Body*> bodies;
    auto make = [&](Vec2 p, Vec2 v, const b2Shape& shape, float mass) {
        b2BodyDef bd;
        bd.type = b2_dynamicBody;
        bd.position.Set(p.x, p.y);
        bd.linearVelocity.Set(v.x, v.y);
        b2Body* b = world.CreateBody(&bd);
        b2FixtureDef fd;
        fd.shape = &shape;
        fd.density = 1;
        b->CreateFixture(&fd);
        b2MassData md;
        b->GetMassData(&md);
        md.mass = mass;
        b->SetMassData(&md);
        bodies.push_back(b);
    };
    b2PolygonShape rocket;
    rocket.SetAsBox(0.5f, 1);
    b2CircleShape shot;
    shot.m_radius = 0.1f;
    for (int i = 0; i < 2; ++i) make(RocketStart(i), {}, rocket, 1);
    for (int i = 0; i < kShots; ++i) make(ShotStart(i), ShotVelocity(i), shot, 0.05f);

    double accumulator = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < bodies.size(); ++i) {
            b2Vec2 p = bodies[i]->GetPosition();
            if (!OutOfBox({p.x, p.y})) continue;
            int k = static_cast<int>(i);
            Vec2 np = i < 2 ? RocketStart(k) : ShotStart(k - 2);
            Vec2 nv = i < 2 ? Vec2{} : ShotVelocity(k - 2);
            bodies[i]->SetTransform(b2Vec2(np.x, np.y), 0);
            bodies[i]->SetLinearVelocity(b2Vec2(nv.x, nv.y));
        }
        accumulator += kFrameDt;
        while (accumulator + 1e-9 >= kStep) {
            accumulator -= kStep;
            world.Step(kStep, 8, 3);
        }
        benchmark::DoNotOptimize(bodies[0]->GetPosition());
    }
    state.counters["triggerEntries"] = listener.entries;
}
BENCHMARK(BM_FlightFrame_RawBox2D);

// One burst's overlap query in a world of `n` still colliders, the rocket having been
// moved by the game since the last query (as between two bursts of a frame): what a
// query costs should not grow with the colliders that did not move.
void BM_BurstQuery(benchmark::State& state) {
    Harness h;
    World& w = *h.world;
    const int n = static_cast<int>(state.range(0));
    for (int i = 0; i < n; ++i) {
        GameObject* rock = w.CreateObject("Rock");
        rock->transform.SetPosition(Vec2{static_cast<float>(i % 100) * 2, static_cast<float>(i / 100) * 2});
        rock->AddComponent<CircleCollider2D>()->SetRadius(0.5f);
    }
    GameObject* rocket = w.CreateObject("Rocket");
    rocket->AddComponent<CircleCollider2D>()->SetRadius(0.5f);
    rocket->AddComponent<RigidBody2D>()->SetGravityScale(0);
    w.Frame(kFrameDt);
    float x = 0;
    for (auto _ : state) {
        x += 0.001f;
        rocket->transform.SetPosition(Vec2{x, -20});
        benchmark::DoNotOptimize(w.physics2d().OverlapCircleAll({x, -20}, 1, LayerMask::All()));
    }
}
BENCHMARK(BM_BurstQuery)->Arg(100)->Arg(1000);

const bench::Ratio kBurstRatio("burst query, 1000 still colliders / 100", "BM_BurstQuery/1000", "BM_BurstQuery/100", 1.1);

const bench::Ratio kFlightRatio("game frame, our layer / bare Box2D", "BM_FlightFrame_OurLayer",
                                "BM_FlightFrame_RawBox2D", 1.15);

}  // namespace
}  // namespace zeph
