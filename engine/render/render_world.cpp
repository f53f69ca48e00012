// The world pass: shapes, sprites, particle effects and world text, in draw order; and
// the overlay pass of pointers to targets off the screen.
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstring>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/device/touch_controls.h"
#include "engine/core/read_file.h"
#include "engine/render/overlay_math.h"
#include "engine/render/particles.h"
#include "engine/render/render_context.h"
#include "engine/render/render_world_mesh.h"
#include "platform/animation.h"
#include "platform/effects.h"
#include "platform/indicator.h"
#include "platform/log.h"
#include "platform/render.h"
#include "platform/widgets.h"
#include "platform/world.h"

namespace zeph {

namespace {

enum class ItemKind : uint8_t { Shape, Sprite, Effect };

// No room between the fields, so that two lists of items compare as bytes.
struct DrawItem {
    int order;
    uint8_t tier;  // at one order, effects (0) go beneath the shapes and sprites (1)
    ItemKind kind;
    uint16_t unused = 0;
    Component* component;
};
static_assert(sizeof(DrawItem) == 8 + sizeof(Component*));

// A stretch of draw items in a row with one order and tier.
struct DrawStretch {
    int order, tier;
    size_t first, count;
};

struct EffectState {
    std::weak_ptr<Component> owner;
    ParticleEmitter emitter;
    long seenFrame = 0;
};

// Geometry waiting to be drawn in one call; it goes out when the texture or the blend
// mode changes, so runs of plain shapes draw together.
struct Batch {
    Mesh mesh;
    SDL_Texture* texture = nullptr;
    SDL_BlendMode blend = SDL_BLENDMODE_BLEND;

    void Use(SDL_Renderer* r, SDL_Texture* tex, SDL_BlendMode mode) {
        if (tex != texture || mode != blend) Flush(r);
        texture = tex;
        blend = mode;
    }
    void Flush(SDL_Renderer* r) {
        if (mesh.Empty()) return;
        // Untextured geometry blends by the renderer's draw mode, textured by the texture's.
        if (!texture) SDL_SetRenderDrawBlendMode(r, blend);
        SDL_RenderGeometry(r, texture, mesh.vertices.data(), static_cast<int>(mesh.vertices.size()),
                           mesh.indices.data(), static_cast<int>(mesh.indices.size()));
        mesh.Clear();
    }
};

// The kinds of outline a ShapeRenderer names, read from its text once it changes.
enum class ShapeKind { Polygon, Circle, Rect, Line, Unknown };

struct ShapeText {
    std::string shape;
    ShapeKind kind = ShapeKind::Unknown;
};

// The name a kind goes by (KindOf's inverse), "" for Unknown.
std::string_view NameOf(ShapeKind kind) {
    switch (kind) {
        case ShapeKind::Circle: return "circle";
        case ShapeKind::Rect: return "rect";
        case ShapeKind::Line: return "line";
        case ShapeKind::Polygon: return "polygon";
        case ShapeKind::Unknown: break;
    }
    return {};
}

ShapeKind KindOf(const std::string& shape) {
    if (shape == "circle") return ShapeKind::Circle;
    if (shape == "rect") return ShapeKind::Rect;
    if (shape == "line") return ShapeKind::Line;
    if (shape == "polygon") return ShapeKind::Polygon;
    return ShapeKind::Unknown;
}

// Transform::TransformPoint, passing over the turn of an object that is not turned (most
// scenery): a turn by nothing leaves a point as it was, so the numbers are the same.
// The chain of parents is read once per shape, not once per corner, and each corner goes
// through the very same operations in the same order as TransformPoint's.
struct ChainLevel {
    Vec3 scale;
    Vec3 position;
    Quat rotation;
    bool scaled;  // a scale of exactly one leaves a point as it was
    bool turned;
};

// Quat * Vec3, written out here so the compiler can keep it in the corner loop: the
// same operations in the same order, so the same numbers.
inline Vec3 Rotate(const Quat& q, Vec3 v) {
    Vec3 u{q.x, q.y, q.z};
    Vec3 t = Cross(u, v) * 2.0f;
    return v + t * q.w + Cross(u, t);
}

// A transform's chain of parents as last read. A corner goes up the chain by scales,
// turns and moves; past the highest level that scales or turns only moves are left, and
// scenery mostly only moves (the sky, the hills and each cloud drift with the camera).
// So a shape keeps its corners carried up to that point (the "turned" part) and each
// frame adds the moves above. The stamp names the numbers of the turned part; stamps
// are never reused, so a stamp names one set of numbers for good.
struct ChainMemo {
    std::vector<ChainLevel> chain;
    Vec3 lossyScale;  // Transform::lossyScale, from the same numbers
    // The highest level that scales or turns, -1 for none: its scale and turn and all of
    // every level beneath are the turned part; its move and the levels above only move.
    int top = -1;
    uint64_t turnedStamp = 0;
    bool read = false;
    long usedFrame = 0;
};
// The stamp of a chain that never scales or turns: its turned part is nothing at all.
constexpr uint64_t kNothingTurned = 1;

// What a shape's corners are made from, and the corners through the turned part of its
// chain (x and y: the moves above never mix the axes), with the box around them; the moves and
// the camera are done each frame. A shape off the screen is then known from its box.
struct ShapeMemo {
    ShapeKind kind = ShapeKind::Unknown;
    // What the corners were made from: the offset and a circle's radius (and its size
    // in pixels, which gives its corner count), a rectangle's size, an outline's points.
    float radius = 0, pixelRadius = 0;
    Vec2 offset, size;
    std::vector<Vec2> points;
    size_t count = 0;       // corners
    std::vector<int> tris;  // a concave outline's cut, in its own plane
    uint64_t turnedStamp = 0;  // the chain `turned` was worked out with; 0: none
    std::vector<Vec2> turned;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the box of `turned`
    bool boxFinite = false;
    long usedFrame = 0;
};

// A run of an object's shapes next to each other in the draw order (the hundreds of
// shapes of the ground's detail, of the clouds, of the sky): the box around their turned
// boxes, as of the last frame the run was drawn shape by shape. Each axis of the way to
// the screen keeps the order of coordinates (or turns it round), so when the screen box
// of the run's box is off the screen by the widest pad, so is every shape's, and the
// shapes, checked to be the very ones with unchanged corners, are passed by at once.
struct ShapeMemo;
struct RunMemo {
    // The shapes and their memos (which stay where they are while the run is kept: the
    // memos let go every 256 frames take the runs with them).
    std::vector<std::pair<const ShapeRenderer*, ShapeMemo*>> shapes;
    uint64_t turnedStamp = 0;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool valid = false;
};
// Shorter runs are drawn shape by shape: the run's own checks would not pay.
constexpr size_t kShortestRun = 4;

// What the animators on an object and above it do to its look this frame: an idle bob,
// a pulse about the animator's object, a blink, a tint, a fade.
struct WorldLook {
    Vec2 offset;  // world units
    float scale = 1;
    Vec2 pivot;   // world point the scale is about
    Color tint{1, 1, 1, 1};
    bool Plain() const { return offset == Vec2{} && scale == 1 && tint == Color{1, 1, 1, 1}; }
};

// One bit of 64 for an object, so that a mask of a few objects' bits tells at once that
// most others are not among them.
inline uint64_t MaskBit(const GameObject* o) {
    return uint64_t{1} << ((reinterpret_cast<uintptr_t>(o) * 0x9e3779b97f4a7c15u) >> 58);
}

// What a component is to the world pass (a component could in principle be several).
enum : uint8_t { kIsShape = 1, kIsSprite = 2, kIsEffect = 4, kIsText = 8, kIsAnimator = 16 };

// What a kind of component is to the world pass, and where its shape or sprite part sits.
struct DrawKind {
    uint8_t bits = 0;
    std::ptrdiff_t shapeAt = 0, spriteAt = 0;
};

struct WorldCache {
    // Textures by sprite name; null for one that would not load (told once). The
    // renderer frees its textures when it goes, so nothing here destroys them.
    std::unordered_map<std::string, SDL_Texture*> textures;
    std::unordered_map<const ParticleEffect*, EffectState> effects;
    std::unordered_set<std::string> unknownShapes;
    // Particles draw from their own generator: drawing must never change the game's
    // random sequence, or a replay would differ from the run it records.
    std::minstd_rand rng{0x2e9a1};
    double lastRealTime = -1;
    long frame = 0;
    Batch batch;
    // The items as they came this frame and the last, and in the order they are drawn:
    // a frame that gathers the very same items as the last draws them in the same order,
    // so only a change sorts them again.
    std::vector<DrawItem> gathered, lastGathered, items;
    std::vector<TextMesh*> texts;
    std::vector<Vec2> local, screen;
    // The fan of a convex outline: the fan of n corners is the first 3(n-2) entries of
    // any longer one, so one list grown to the largest serves every shape.
    std::vector<int> fan;
    // The draw order's stretches, kept for their room.
    std::vector<DrawStretch> stretches;
    // The objects whose first animator shows a look this frame, gathered once, so a
    // shape asks a short list rather than every component of each of its parents.
    std::vector<std::pair<const GameObject*, const Animator*>> animated;
    uint64_t animatedMask = 0;  // MaskBit of each object in `animated`
    std::unordered_map<const ShapeRenderer*, ShapeMemo> shapes;
    std::vector<RunMemo> runs;  // by the place in the order where the run starts
    std::vector<std::pair<const ShapeRenderer*, ShapeMemo*>> slots;  // MemoOf's places
    std::unordered_map<const Transform*, ChainMemo> chains;
    uint64_t lastStamp = kNothingTurned;
    std::vector<ChainLevel> chainScratch;
    // Shapes come in runs of one object: its chain and its look are read once a run.
    const Transform* chainOf = nullptr;
    ChainMemo* chain = nullptr;
    const GameObject* lookOf = nullptr;
    WorldLook look;
    ShapeText lastShape;
    std::unordered_map<int, std::vector<Vec2>> unitCircles;  // by segment count
    std::unordered_map<const std::type_info*, DrawKind> kinds;  // DrawKindOf's answers
    const std::type_info* lastType = nullptr;
    const DrawKind* lastKind = nullptr;
    // The components the world pass draws or reads a look from, in the world's order,
    // kept as objects come and go: objects made are added at the end, where the world's
    // walk meets them, and removed ones are let go by address; anything else that changes
    // the walk (an object shown or hidden, a new parent, a component added) gathers it all
    // again. The stamps and counts say what the list has taken in.
    struct Drawable {
        Component* component;
        const GameObject* object;  // compared, never read: it may be gone
        const DrawKind* kind;
        bool operator==(const Drawable&) const = default;
    };
    std::vector<Drawable> drawables;
    uint64_t drawablesStamp = 0, drawablesStructure = 0, drawablesNewest = 0, drawablesRemoved = 0;
    std::vector<const GameObject*> gone;
};

// The corners of a circle of n segments on the unit circle, worked out once per count.
const std::vector<Vec2>& UnitCircle(WorldCache& cache, int n) {
    std::vector<Vec2>& unit = cache.unitCircles[n];
    if (unit.empty())
        for (int k = 0; k < n; ++k) {
            float a = 2 * kPi * static_cast<float>(k) / static_cast<float>(n);
            unit.push_back(Vec2{std::cos(a), std::sin(a)});
        }
    return unit;
}

// What a kind of component is to the world pass, worked out once per kind; the kind met
// last (in a run of hundreds of shapes) answers at once.
const DrawKind& DrawKindOf(WorldCache& cache, Component* c) {
    const std::type_info* type = &typeid(*c);
    if (type == cache.lastType) return *cache.lastKind;
    auto [it, fresh] = cache.kinds.try_emplace(type);
    if (fresh) {
        DrawKind& k = it->second;
        auto* shape = detail::ComponentAs<ShapeRenderer>(c);
        auto* sprite = detail::ComponentAs<SpriteRenderer>(c);
        k.bits = static_cast<uint8_t>((shape ? kIsShape : 0) | (sprite ? kIsSprite : 0) |
                                      (detail::ComponentAs<ParticleEffect>(c) ? kIsEffect : 0) |
                                      (detail::ComponentAs<TextMesh>(c) ? kIsText : 0) |
                                      (detail::ComponentAs<Animator>(c) ? kIsAnimator : 0));
        auto at = [c](const void* part) { return static_cast<const char*>(part) - reinterpret_cast<const char*>(c); };
        if (shape) k.shapeAt = at(shape);
        if (sprite) k.spriteAt = at(sprite);
    }
    cache.lastType = type;
    cache.lastKind = &it->second;
    return it->second;
}

// The part of `c` that a kind's offset names.
template <class T>
const T& PartAt(const Component* c, std::ptrdiff_t at) {
    return *reinterpret_cast<const T*>(reinterpret_cast<const char*>(c) + at);
}

WorldCache& CacheOf(RenderContext& ctx) {
    if (!ctx.worldCache) ctx.worldCache = std::make_shared<WorldCache>();
    return *static_cast<WorldCache*>(ctx.worldCache.get());
}

Log& LogOf(World& world, RenderContext& ctx) { return ctx.log ? *ctx.log : world.log(); }

float Lerp01(float a, float b, float t) { return a + (b - a) * t; }
Color LerpColor(Color a, Color b, float t) {
    return {Lerp01(a.r, b.r, t), Lerp01(a.g, b.g, t), Lerp01(a.b, b.b, t), Lerp01(a.a, b.a, t)};
}

// The order an effect draws at: just beneath the nearest drawing on its own object or
// up its parents (a flame sits under its rocket's hull, a shot's trail under the shot);
// an effect with nothing drawn around it (a blast, a wreck's smoke) goes over the world.
int EffectOrder(GameObject& object) {
    for (Transform* t = &object.transform; t; t = t->parent()) {
        std::optional<int> best;
        for (auto& c : t->gameObject().components()) {
            if (c->IsDestroyed() || !c->enabled()) continue;
            if (auto* s = detail::ComponentAs<ShapeRenderer>(c.get()))
                best = std::min(best.value_or(INT_MAX), s->order);
            else if (auto* s = detail::ComponentAs<SpriteRenderer>(c.get()))
                best = std::min(best.value_or(INT_MAX), s->order);
        }
        if (best) return *best;
    }
    return INT_MAX;
}

bool OffScreen(std::span<const Vec2> pts, const RenderContext& ctx, float pad) {
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (Vec2 p : pts) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    return x1 < -pad || y1 < -pad || x0 > ctx.width + pad || y0 > ctx.height + pad;
}

const Animator* AnimatorOf(const WorldCache& cache, const GameObject& object) {
    if (!(cache.animatedMask & MaskBit(&object))) return nullptr;  // surely none
    for (auto& [o, a] : cache.animated)
        if (o == &object) return a;
    return nullptr;
}

WorldLook LookOf(const WorldCache& cache, const GameObject& object) {
    constexpr double kTau = 6.283185307179586;
    WorldLook w;
    if (cache.animated.empty()) return w;
    for (const Transform* t = &object.transform; t; t = t->parent()) {
        const Animator* a = AnimatorOf(cache, t->gameObject());
        if (!a) continue;
        const StateLook* l = a->CurrentLook();
        if (!l) continue;
        double period = std::max(static_cast<double>(l->period), 1e-3);
        double time = std::max(a->stateTime(), 0.0);
        float wave = static_cast<float>(std::sin(kTau * time / period));
        if (l->effect == "bob") {
            w.offset.y += l->amount * wave;
        } else if (l->effect == "pulse") {
            w.scale *= 1 + l->amount * wave;
            w.pivot = t->position().xy();
        } else if (l->effect == "scaleIn") {
            double x = std::clamp(time / period, 0.0, 1.0);
            w.scale *= static_cast<float>(1 - std::pow(1 - x, 3));
            w.pivot = t->position().xy();
        } else if (l->effect == "blink") {
            if (std::fmod(time, period) >= period / 2) w.tint.a = 0;
        } else if (l->effect == "tint") {
            w.tint = {w.tint.r * l->tint.r, w.tint.g * l->tint.g, w.tint.b * l->tint.b, w.tint.a * l->tint.a};
        } else if (l->effect == "fadeOut") {
            double fade = std::max(static_cast<double>(l->amount), 1e-3);
            w.tint.a *= static_cast<float>(std::clamp(1 - (time - period) / fade, 0.0, 1.0));
        }
    }
    return w;
}

Color Tinted(Color c, const WorldLook& look) {
    return {c.r * look.tint.r, c.g * look.tint.g, c.b * look.tint.b, c.a * look.tint.a};
}

void ReadChain(const Transform& t, std::vector<ChainLevel>& chain) {
    chain.clear();
    for (const Transform* c = &t; c; c = c->parent()) {
        const Vec3 s = c->localScale();
        const Quat q = c->localRotation();
        chain.push_back({s, c->localPosition(), q, !(s.x == 1 && s.y == 1 && s.z == 1), q.x != 0 || q.y != 0 || q.z != 0});
    }
}

// One level of Transform::TransformPoint.
inline Vec3 ApplyLevel(const ChainLevel& l, Vec3 p) {
    if (l.scaled) p = Scale(l.scale, p);
    if (l.turned) p = Rotate(l.rotation, p);
    return l.position + p;
}

Vec3 WorldPoint(const std::vector<ChainLevel>& chain, Vec3 p) {
    for (const ChainLevel& l : chain) p = ApplyLevel(l, p);
    return p;
}

void Project(const Transform& t, const RenderContext& ctx, const std::vector<Vec2>& local, std::vector<Vec2>& out,
             const WorldLook& look = {}) {
    thread_local std::vector<ChainLevel> chain;
    ReadChain(t, chain);
    out.clear();
    for (Vec2 p : local) {
        Vec2 w = WorldPoint(chain, Vec3(p)).xy();
        if (look.scale != 1) w = look.pivot + (w - look.pivot) * look.scale;
        out.push_back(ctx.WorldToScreen(w + look.offset));
    }
}

// Into the order they are drawn in: by order, effects beneath at one order, then as they
// came. Items arrive in long stretches of one (order, tier) (the hundreds of shapes of
// one piece of scenery), so the stretches are sorted rather than the items: stretches of
// one key never interleave, which gives the very order a stable sort of the items on
// (order, tier) gives.
void SortForDrawing(const std::vector<DrawItem>& items, std::vector<DrawItem>& sorted, std::vector<DrawStretch>& stretches) {
    stretches.clear();
    for (size_t i = 0; i < items.size(); ++i) {
        const DrawItem& item = items[i];
        if (!stretches.empty() && stretches.back().order == item.order && stretches.back().tier == item.tier)
            ++stretches.back().count;
        else
            stretches.push_back({item.order, item.tier, i, 1});
    }
    std::sort(stretches.begin(), stretches.end(), [](const DrawStretch& a, const DrawStretch& b) {
        if (a.order != b.order) return a.order < b.order;
        if (a.tier != b.tier) return a.tier < b.tier;
        return a.first < b.first;
    });
    sorted.clear();
    for (const DrawStretch& r : stretches) sorted.insert(sorted.end(), items.begin() + r.first, items.begin() + r.first + r.count);
}

// An empty vector's data() may be null, which memcmp must not be given even for no bytes.
bool SameBits(const void* a, const void* b, size_t n) { return n == 0 || std::memcmp(a, b, n) == 0; }

bool SameItems(const std::vector<DrawItem>& a, const std::vector<DrawItem>& b) {
    return a.size() == b.size() && SameBits(a.data(), b.data(), a.size() * sizeof(DrawItem));
}

bool SameLevel(const ChainLevel& a, const ChainLevel& b) {
    return SameBits(&a.scale, &b.scale, sizeof(Vec3)) && SameBits(&a.position, &b.position, sizeof(Vec3)) &&
           SameBits(&a.rotation, &b.rotation, sizeof(Quat));
}

bool SamePoints(const std::vector<Vec2>& a, const std::vector<Vec2>& b) {
    return a.size() == b.size() && SameBits(a.data(), b.data(), a.size() * sizeof(Vec2));
}

// The chain of `t` this frame, read once for a run of its shapes; its stamp moves on
// only when its turned part changed.
const ChainMemo& ChainOf(WorldCache& cache, const Transform& t) {
    if (cache.chainOf == &t) return *cache.chain;
    std::vector<ChainLevel>& now = cache.chainScratch;
    ReadChain(t, now);
    ChainMemo& m = cache.chains[&t];
    int top = -1;
    for (int i = static_cast<int>(now.size()) - 1; i >= 0 && top < 0; --i)
        if (now[static_cast<size_t>(i)].scaled || now[static_cast<size_t>(i)].turned) top = i;
    bool turnedSame = m.read && m.chain.size() == now.size() && m.top == top;
    for (int i = 0; turnedSame && i < top; ++i) turnedSame = SameLevel(m.chain[static_cast<size_t>(i)], now[static_cast<size_t>(i)]);
    if (turnedSame && top >= 0) {
        const ChainLevel &a = m.chain[static_cast<size_t>(top)], &b = now[static_cast<size_t>(top)];
        turnedSame = SameBits(&a.scale, &b.scale, sizeof(Vec3)) && SameBits(&a.rotation, &b.rotation, sizeof(Quat));
    }
    bool same = turnedSame;
    for (size_t i = 0; same && i < now.size(); ++i) same = SameLevel(m.chain[i], now[i]);
    if (!same) {
        m.chain.swap(now);
        // Transform::lossyScale's products, root first.
        Vec3 ls = m.chain.back().scale;
        for (size_t i = m.chain.size() - 1; i-- > 0;) ls = Scale(ls, m.chain[i].scale);
        m.lossyScale = ls;
        if (!turnedSame) m.turnedStamp = top < 0 ? kNothingTurned : ++cache.lastStamp;
        m.top = top;
        m.read = true;
    }
    m.usedFrame = cache.frame;
    cache.chainOf = &t;
    cache.chain = &m;
    return m;
}

const WorldLook& LookFor(WorldCache& cache, const GameObject& object) {
    if (cache.lookOf != &object) {
        cache.look = LookOf(cache, object);
        cache.lookOf = &object;
    }
    return cache.look;
}

// The screen position of a world coordinate under a look, one axis at a time: the very
// operations of Project (each axis depends on its own coordinate only), so the same numbers.
inline float ScreenX(const RenderContext& ctx, const WorldLook& look, float x) {
    if (look.scale != 1) x = look.pivot.x + (x - look.pivot.x) * look.scale;
    return ctx.WorldToScreen(Vec2{x + look.offset.x, 0}).x;
}
inline float ScreenY(const RenderContext& ctx, const WorldLook& look, float y) {
    if (look.scale != 1) y = look.pivot.y + (y - look.pivot.y) * look.scale;
    return ctx.WorldToScreen(Vec2{0, y + look.offset.y}).y;
}

// A circle's radius in pixels, which gives its corner count.
float CirclePixels(const RenderContext& ctx, const ShapeRenderer& s, Vec3 lossyScale) {
    return s.radius * ctx.PixelsPerUnit() * std::max(std::abs(lossyScale.x), std::abs(lossyScale.y));
}

// Whether the memo's corners are the shape's: what they are made from is the same, bit
// for bit (the same inputs make the same corners).
bool SameInputs(const ShapeMemo& memo, const ShapeRenderer& s, ShapeKind kind, float px) {
    if (memo.kind != kind || !SameBits(&memo.offset, &s.offset, sizeof s.offset)) return false;
    if (kind == ShapeKind::Circle)
        return SameBits(&memo.pixelRadius, &px, sizeof px) && SameBits(&memo.radius, &s.radius, sizeof s.radius);
    if (kind == ShapeKind::Rect) return SameBits(&memo.size, &s.size, sizeof s.size);
    return SamePoints(memo.points, s.points);
}

// The kind a shape names; the kind its memo was made for, or the last one read, usually
// answers (a name is one kind's or none).
ShapeKind KindFor(WorldCache& cache, const ShapeRenderer& s, ShapeKind memoKind) {
    if (memoKind != ShapeKind::Unknown && std::string_view(s.shape) == NameOf(memoKind)) return memoKind;
    if (cache.lastShape.shape != s.shape) cache.lastShape = {s.shape, KindOf(s.shape)};
    return cache.lastShape.kind;
}

// The room a shape's outline and fringe take beyond its corners, in pixels.
float PadOf(const ShapeRenderer& s, float unitPx) { return s.width * unitPx + 2 * (s.outlineWidth * unitPx) + 2; }

// The memo of the shape drawn `at` this place in the order. The order is mostly the
// last frame's, so the place remembers whose memo it held, and a search of all of them
// is only for a shape that came to another place.
ShapeMemo& MemoOf(WorldCache& cache, const ShapeRenderer& s, size_t at) {
    if (at >= cache.slots.size()) cache.slots.resize(at + 1, {nullptr, nullptr});
    auto& slot = cache.slots[at];
    if (slot.first != &s) slot = {&s, &cache.shapes[&s]};
    return *slot.second;
}

void DrawShape(World& world, RenderContext& ctx, WorldCache& cache, const ShapeRenderer& s, size_t at) {
    ShapeMemo& memo = MemoOf(cache, s, at);
    const ShapeKind kind = KindFor(cache, s, memo.kind);
    if (kind == ShapeKind::Unknown) {
        if (cache.unknownShapes.insert(s.shape).second)
            LogOf(world, ctx).Warning("ShapeRenderer on '" + s.gameObject().name + "': no shape called '" +
                                      s.shape + "' (polygon, circle, rect or line); not drawn");
        return;
    }
    const ChainMemo& chain = ChainOf(cache, s.transform());
    const Vec3 sc = chain.lossyScale;
    // The pixels one local unit of an object spans, for widths (lines keep their width as
    // an object tumbles, which reads better than a ribbon thinning to nothing).
    const float unitPx = ctx.PixelsPerUnit() * (std::abs(sc.x) + std::abs(sc.y)) * 0.5f;
    const bool line = kind == ShapeKind::Line;
    const bool convex = kind == ShapeKind::Circle || kind == ShapeKind::Rect;

    memo.usedFrame = cache.frame;
    // The corners in the object's own space, from what the shape says of them.
    auto& local = cache.local;
    auto corners = [&] {
        local.clear();
        if (kind == ShapeKind::Circle) {
            const std::vector<Vec2>& unit = UnitCircle(cache, CircleSegments(memo.pixelRadius));
            for (Vec2 u : unit) local.push_back(s.offset + u * s.radius);
        } else if (kind == ShapeKind::Rect) {
            Vec2 h = s.size * 0.5f;
            for (Vec2 c : {Vec2{-h.x, -h.y}, Vec2{h.x, -h.y}, Vec2{h.x, h.y}, Vec2{-h.x, h.y}})
                local.push_back(s.offset + c);
        } else {
            for (Vec2 p : s.points) local.push_back(s.offset + p);
        }
    };
    // What follows from the corners is kept while what they are made from stays the same.
    const float px = kind == ShapeKind::Circle ? CirclePixels(ctx, s, sc) : 0;
    const bool same = SameInputs(memo, s, kind, px);
    bool cornersMade = false;
    if (!same) {
        memo.offset = s.offset;
        memo.radius = s.radius;
        memo.pixelRadius = px;
        memo.size = s.size;
        // Copied so that each memo holds only the room its own points take: there is one
        // for every shape in the world. Circles and rectangles keep no points at all.
        if (kind == ShapeKind::Circle || kind == ShapeKind::Rect) {
            std::vector<Vec2>().swap(memo.points);
        } else {
            memo.points.assign(s.points.begin(), s.points.end());
        }
        corners();
        cornersMade = true;
        memo.count = local.size();
        memo.turnedStamp = 0;
        memo.tris.clear();
        // In the object's own plane: projection never changes which triangles cover a
        // concave outline, so the cut is made once and kept until the outline changes.
        if (!convex && !line && local.size() >= 3) {
            Triangulate(local, memo.tris);
            memo.tris.shrink_to_fit();
        }
    }
    memo.kind = kind;
    const size_t n = memo.count;
    if (n < (line ? 2u : 3u)) return;

    const WorldLook& look = LookFor(cache, s.gameObject());
    if (look.tint.a <= 0) return;
    const std::vector<ChainLevel>& levels = chain.chain;
    const size_t top = chain.top < 0 ? 0 : static_cast<size_t>(chain.top);
    if (memo.turnedStamp != chain.turnedStamp) {
        if (!cornersMade) corners();
        // Transform::TransformPoint's operations up to the top level's move.
        memo.turned.resize(n);
        float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        for (size_t i = 0; i < n; ++i) {
            Vec3 p(local[i]);
            if (chain.top >= 0) {
                for (size_t k = 0; k < top; ++k) p = ApplyLevel(levels[k], p);
                const ChainLevel& l = levels[top];
                if (l.scaled) p = Scale(l.scale, p);
                if (l.turned) p = Rotate(l.rotation, p);
            }
            const Vec2 q = p.xy();
            memo.turned[i] = q;
            x0 = std::min(x0, q.x);
            y0 = std::min(y0, q.y);
            x1 = std::max(x1, q.x);
            y1 = std::max(y1, q.y);
        }
        memo.x0 = x0, memo.y0 = y0, memo.x1 = x1, memo.y1 = y1;
        memo.boxFinite = std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1);
        memo.turnedStamp = chain.turnedStamp;
    }
    // The moves left, in the order TransformPoint adds them.
    auto moved = [&](Vec2 p) {
        for (size_t k = top; k < levels.size(); ++k) p = levels[k].position.xy() + p;
        return p;
    };
    const bool outlined = s.outline.a > 0 && s.outlineWidth > 0;
    const float lineWidth = s.width * unitPx;
    const float outlineWidth = s.outlineWidth * unitPx;
    const float pad = PadOf(s, unitPx);
    // Each axis of what is left (the moves, the look, the camera) keeps the order of
    // coordinates, or turns it round under a negative scale, so the screen box of the
    // corners is what the box of the turned corners comes to.
    bool boxed = false;
    if (memo.boxFinite) {
        const Vec2 lo = moved({memo.x0, memo.y0}), hi = moved({memo.x1, memo.y1});
        float ax = ScreenX(ctx, look, lo.x), bx = ScreenX(ctx, look, hi.x);
        float ay = ScreenY(ctx, look, lo.y), by = ScreenY(ctx, look, hi.y);
        if (std::isfinite(ax) && std::isfinite(bx) && std::isfinite(ay) && std::isfinite(by)) {
            boxed = true;
            if (std::max(ax, bx) < -pad || std::max(ay, by) < -pad || std::min(ax, bx) > ctx.width + pad ||
                std::min(ay, by) > ctx.height + pad)
                return;
        }
    }
    auto& screen = cache.screen;
    screen.resize(n);
    for (size_t i = 0; i < n; ++i) {
        Vec2 w = moved(memo.turned[i]);
        if (look.scale != 1) w = look.pivot + (w - look.pivot) * look.scale;
        screen[i] = ctx.WorldToScreen(w + look.offset);
    }
    if (!boxed && OffScreen(screen, ctx, pad)) return;

    cache.batch.Use(ctx.sdl, nullptr, SDL_BLENDMODE_BLEND);
    Mesh& mesh = cache.batch.mesh;
    if (line) {
        // The outline of a line is a wider line beneath it.
        if (outlined) mesh.Stroke(screen, false, lineWidth + 2 * outlineWidth, ToSdlColor(Tinted(s.outline, look)));
        mesh.Stroke(screen, false, lineWidth, ToSdlColor(Tinted(s.color, look)));
        return;
    }
    std::span<const int> tris;
    if (convex) {
        const int m = static_cast<int>(n);
        for (int i = static_cast<int>(cache.fan.size()) / 3 + 1; i + 1 < m; ++i) cache.fan.insert(cache.fan.end(), {0, i, i + 1});
        tris = std::span<const int>(cache.fan.data(), static_cast<size_t>(3 * (m - 2)));
    } else {
        tris = memo.tris;
    }
    mesh.Fill(screen, tris, ToSdlColor(Tinted(s.color, look)));
    if (outlined) mesh.Stroke(screen, true, outlineWidth, ToSdlColor(Tinted(s.outline, look)));
}

// Whether the run of shapes at [first, end) of the order, all on `object`, is off the
// screen as a whole, each of them just as DrawShape would find it off the screen, without
// their own boxes being carried to the screen. DrawShape's bookkeeping for a shape passed
// by (the memo used this frame) is done here.
bool RunOffScreen(const RenderContext& ctx, WorldCache& cache, const GameObject& object, size_t first, size_t end) {
    if (first >= cache.runs.size()) return false;
    const RunMemo& run = cache.runs[first];
    if (!run.valid || run.shapes.size() != end - first) return false;
    const ChainMemo& chain = ChainOf(cache, object.transform);
    if (run.turnedStamp != chain.turnedStamp) return false;
    const WorldLook& look = LookFor(cache, object);
    if (look.tint.a <= 0) return false;
    const std::vector<ChainLevel>& levels = chain.chain;
    const size_t top = chain.top < 0 ? 0 : static_cast<size_t>(chain.top);
    auto moved = [&](Vec2 p) {
        for (size_t k = top; k < levels.size(); ++k) p = levels[k].position.xy() + p;
        return p;
    };
    const Vec2 lo = moved({run.x0, run.y0}), hi = moved({run.x1, run.y1});
    const float ax = ScreenX(ctx, look, lo.x), bx = ScreenX(ctx, look, hi.x);
    const float ay = ScreenY(ctx, look, lo.y), by = ScreenY(ctx, look, hi.y);
    if (!(std::isfinite(ax) && std::isfinite(bx) && std::isfinite(ay) && std::isfinite(by))) return false;
    const float left = std::max(ax, bx), top_ = std::max(ay, by), right = std::min(ax, bx), bottom = std::min(ay, by);
    // Far enough that a shape's pad could not bring it back is checked below with the
    // widest pad; most runs on the screen stop here.
    if (!(left < 0 || top_ < 0 || right > ctx.width || bottom > ctx.height)) return false;
    const Vec3 sc = chain.lossyScale;
    const float unitPx = ctx.PixelsPerUnit() * (std::abs(sc.x) + std::abs(sc.y)) * 0.5f;
    float widest = -INFINITY;
    for (size_t i = first; i < end; ++i) {
        const auto& [shape, memo] = run.shapes[i - first];
        if (cache.items[i].component != shape) return false;
        const ShapeRenderer& s = *shape;
        const ShapeKind kind = KindFor(cache, s, memo->kind);
        if (kind == ShapeKind::Unknown) return false;
        const float px = kind == ShapeKind::Circle ? CirclePixels(ctx, s, sc) : 0;
        if (!SameInputs(*memo, s, kind, px) || memo->count < (kind == ShapeKind::Line ? 2u : 3u) ||
            memo->turnedStamp != chain.turnedStamp || !memo->boxFinite)
            return false;
        // Used this frame, as DrawShape would note, whether or not the run is passed by.
        memo->usedFrame = cache.frame;
        const float pad = PadOf(s, unitPx);
        if (!std::isfinite(pad)) return false;
        widest = std::max(widest, pad);
    }
    if (!(left < -widest || top_ < -widest || right > ctx.width + widest || bottom > ctx.height + widest)) return false;
    return true;
}

// After the run at [first, end) was drawn shape by shape: the box around its shapes'
// turned boxes, if every one of them has a box of its chain's turned part.
void NoteRun(WorldCache& cache, const GameObject& object, size_t first, size_t end) {
    if (cache.runs.size() <= first) cache.runs.resize(first + 1);
    RunMemo& run = cache.runs[first];
    run.valid = false;
    run.shapes.clear();
    const ChainMemo& chain = ChainOf(cache, object.transform);
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (size_t i = first; i < end; ++i) {
        const auto& s = *static_cast<const ShapeRenderer*>(cache.items[i].component);
        ShapeMemo& memo = MemoOf(cache, s, i);
        if (memo.kind == ShapeKind::Unknown || memo.turnedStamp != chain.turnedStamp || !memo.boxFinite) {
            run.shapes.clear();
            return;
        }
        x0 = std::min(x0, memo.x0), y0 = std::min(y0, memo.y0);
        x1 = std::max(x1, memo.x1), y1 = std::max(y1, memo.y1);
        run.shapes.emplace_back(&s, &memo);
    }
    run.x0 = x0, run.y0 = y0, run.x1 = x1, run.y1 = y1;
    run.turnedStamp = chain.turnedStamp;
    run.valid = true;
}

SDL_Texture* SpriteTexture(World& world, RenderContext& ctx, WorldCache& cache, const std::string& name) {
    auto found = cache.textures.find(name);
    if (found != cache.textures.end()) return found->second;
    auto file = ctx.contentRoot / "sprites" / (name + ".png");
    if (!IsRegularFile(file)) SDL_SetError("not a regular file");
    SDL_Texture* tex = IsRegularFile(file) ? IMG_LoadTexture(ctx.sdl, file.string().c_str()) : nullptr;
    if (tex)
        SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    else
        LogOf(world, ctx).Warning("sprite '" + name + "': cannot load " + file.string() + " (" + IMG_GetError() +
                                  "); drawn as a plain rectangle");
    cache.textures.emplace(name, tex);
    return tex;
}

void DrawSprite(World& world, RenderContext& ctx, WorldCache& cache, const SpriteRenderer& s) {
    const Transform& t = s.transform();
    Vec2 h = s.size * 0.5f;
    // Corners from the image's top left, clockwise on screen.
    cache.local.assign({Vec2{-h.x, h.y}, Vec2{h.x, h.y}, Vec2{h.x, -h.y}, Vec2{-h.x, -h.y}});
    Project(t, ctx, cache.local, cache.screen);
    if (OffScreen(cache.screen, ctx, 2)) return;
    SDL_Texture* tex = s.sprite.empty() ? nullptr : SpriteTexture(world, ctx, cache, s.sprite);
    const SDL_Color tint = ToSdlColor(s.color);
    if (!tex) {
        cache.batch.Use(ctx.sdl, nullptr, SDL_BLENDMODE_BLEND);
        static constexpr int kQuad[] = {0, 1, 2, 0, 2, 3};
        cache.batch.mesh.Fill(cache.screen, kQuad, tint);
        return;
    }
    cache.batch.Use(ctx.sdl, tex, SDL_BLENDMODE_BLEND);
    Mesh& mesh = cache.batch.mesh;
    static constexpr Vec2 kUv[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    int first = mesh.Add(cache.screen[0], tint, kUv[0]);
    for (int i = 1; i < 4; ++i) mesh.Add(cache.screen[i], tint, kUv[i]);
    mesh.Triangle(first, first + 1, first + 2);
    mesh.Triangle(first, first + 2, first + 3);
}

// How much a particle glows: hot colours (red and yellow well above blue) add light
// over what is behind them; smoke and grey dust only cover it.
float Heat(Color c) { return Clamp01((std::max(c.r, c.g) - c.b - 0.2f) / 0.5f); }

void DrawEffect(RenderContext& ctx, WorldCache& cache, const ParticleEffect& fx) {
    auto found = cache.effects.find(&fx);
    if (found == cache.effects.end()) return;
    const auto& particles = found->second.emitter.particles();
    if (particles.empty()) return;
    const float ppu = ctx.PixelsPerUnit();
    constexpr float kGlowStrength = 0.45f;
    for (int pass = 0; pass < 2; ++pass) {
        const bool glow = pass == 1;
        cache.batch.Use(ctx.sdl, nullptr, glow ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND);
        Mesh& mesh = cache.batch.mesh;
        // Oldest first, so the newest (at the nozzle, brightest) lie on top.
        for (const Particle& p : particles) {
            float life = Clamp01(p.age / p.life);
            Color c = LerpColor(fx.startColor, fx.endColor, life);
            float radius = 0.5f * Lerp01(fx.startSize, fx.endSize, life) * ppu;
            if (radius < 0.3f || c.a <= 0.004f) continue;
            Vec2 at = ctx.WorldToScreen(p.position);
            if (at.x < -radius || at.y < -radius || at.x > ctx.width + radius || at.y > ctx.height + radius) continue;
            int segments = std::clamp(CircleSegments(radius), 8, 20);
            if (!glow) {
                mesh.SoftDisc(at, radius, 0.35f, ToSdlColor(c), segments);
            } else {
                float heat = Heat(c);
                if (heat > 0) mesh.SoftDisc(at, radius * 0.6f, 0, ToSdlColor(c, heat * kGlowStrength), segments);
            }
        }
    }
}

// Moves every effect's particles on by this frame and forgets effects that are gone.
void StepEffect(WorldCache& cache, ParticleEffect& fx, float dt) {
    EffectState& state = cache.effects[&fx];
    auto owner = state.owner.lock();
    if (owner.get() != &fx) {
        // New, or a new effect made where a removed one used to live.
        state = EffectState{};
        state.owner = fx.weak_from_this();
    }
    state.seenFrame = cache.frame;
    const Transform& t = fx.transform();
    Vec2 down = t.TransformDirection({0, -1, 0}).xy().Normalized();
    if (down.SqrMagnitude() == 0) down = {0, -1};  // pointing straight at the camera
    state.emitter.Step(dt, fx, fx.isPlaying(), t.position().xy(), down, cache.rng);
}

// Brings the list of what the pass walks up to what the world's walk meets now.
void FollowComposition(const World& world, WorldCache& cache) {
    auto add = [&cache](Component& c) {
        const DrawKind& kind = DrawKindOf(cache, &c);
        if (kind.bits) cache.drawables.push_back({&c, &c.gameObject(), &kind});
    };
    if (cache.drawablesStructure == world.structureStamp() && world.RemovedSince(cache.drawablesRemoved, cache.gone)) {
        if (!cache.gone.empty()) {
            std::sort(cache.gone.begin(), cache.gone.end());
            std::erase_if(cache.drawables, [&cache](const WorldCache::Drawable& d) {
                return std::binary_search(cache.gone.begin(), cache.gone.end(), d.object);
            });
        }
        world.ForEachComponentSince(cache.drawablesNewest, add);
#ifndef NDEBUG
        // The list kept must be the one a walk gathers; debug and sanitizer builds check.
        std::vector<WorldCache::Drawable> kept;
        kept.swap(cache.drawables);
        world.ForEachComponent(add);
        assert(kept == cache.drawables && "the world pass's list went astray from the world");
#endif
    } else {
        cache.drawables.clear();
        world.ForEachComponent(add);
    }
    cache.drawablesStamp = world.compositionStamp();
    cache.drawablesStructure = world.structureStamp();
    cache.drawablesNewest = world.newestObject();
    cache.drawablesRemoved = world.removedCount();
}

}  // namespace

void DrawWorld(World& world, RenderContext& ctx) {
    WorldCache& cache = CacheOf(ctx);
    ++cache.frame;
    // Particles move by real time, so they look the same at any frame rate, scaled by
    // the game's time scale: a paused game freezes its flames with everything else.
    float dt = 0;
    if (cache.lastRealTime >= 0)
        dt = static_cast<float>(std::clamp(ctx.realTime - cache.lastRealTime, 0.0, 0.1)) *
             std::max(world.time.timeScale, 0.0f);
    cache.lastRealTime = ctx.realTime;

    std::vector<DrawItem>& items = cache.gathered;
    items.clear();
    cache.texts.clear();
    cache.animated.clear();
    cache.animatedMask = 0;
    cache.chainOf = nullptr;
    cache.lookOf = nullptr;
    const GameObject* lastObject = nullptr;
    bool animatorSeen = false;
    if (cache.drawablesStamp != world.compositionStamp()) FollowComposition(world, cache);
    // What is none of these has no part in the pass: an object's first animator is its
    // first among these as among all its components.
    for (const WorldCache::Drawable& d : cache.drawables) {
        Component* c = d.component;
        const DrawKind& drawKind = *d.kind;
        const uint8_t kind = drawKind.bits;
        if (&c->gameObject() != lastObject) {
            lastObject = &c->gameObject();
            animatorSeen = false;
        }
        // An object's look comes from its first animator, live or not.
        if ((kind & kIsAnimator) && !animatorSeen) {
            animatorSeen = true;
            if (const Animator* a = detail::ComponentAs<Animator>(c); a->isActiveAndEnabled()) {
                cache.animated.emplace_back(lastObject, a);
                cache.animatedMask |= MaskBit(lastObject);
            }
        }
        if (!c->enabled() || c->IsDestroyed()) continue;
        if (kind & kIsShape) {
            items.push_back({PartAt<ShapeRenderer>(c, drawKind.shapeAt).order, 1, ItemKind::Shape, 0, c});
        } else if (kind & kIsSprite) {
            items.push_back({PartAt<SpriteRenderer>(c, drawKind.spriteAt).order, 1, ItemKind::Sprite, 0, c});
        } else if (kind & kIsEffect) {
            auto* fx = detail::ComponentAs<ParticleEffect>(c);
            StepEffect(cache, *fx, dt);
            items.push_back({EffectOrder(fx->gameObject()), 0, ItemKind::Effect, 0, c});
        } else if (kind & kIsText) {
            cache.texts.push_back(detail::ComponentAs<TextMesh>(c));
        }
    }
    // Shapes not drawn for a while (removed, or hidden) let their corners go.
    if (cache.frame % 256 == 0) {
        std::erase_if(cache.shapes, [&](const auto& f) { return cache.frame - f.second.usedFrame > 256; });
        cache.slots.clear();
        cache.runs.clear();
        std::erase_if(cache.chains, [&](const auto& c) { return cache.frame - c.second.usedFrame > 256; });
    }
    // Effects that were removed, hidden or switched off take their particles with them.
    std::erase_if(cache.effects, [&](const auto& e) { return e.second.seenFrame != cache.frame; });

    if (!SameItems(items, cache.lastGathered)) SortForDrawing(items, cache.items, cache.stretches);
    items.swap(cache.lastGathered);
    const size_t count = cache.items.size();
    for (size_t i = 0; i < count;) {
        const DrawItem& item = cache.items[i];
        switch (item.kind) {
            case ItemKind::Shape: {
                const GameObject& object = item.component->gameObject();
                size_t end = i + 1;
                while (end < count && cache.items[end].kind == ItemKind::Shape && &cache.items[end].component->gameObject() == &object)
                    ++end;
                const bool run = end - i >= kShortestRun;
                if (!run || !RunOffScreen(ctx, cache, object, i, end)) {
                    for (size_t k = i; k < end; ++k)
                        DrawShape(world, ctx, cache, *static_cast<ShapeRenderer*>(cache.items[k].component), k);
                    if (run) NoteRun(cache, object, i, end);
                }
                i = end;
                continue;
            }
            case ItemKind::Sprite: DrawSprite(world, ctx, cache, *static_cast<SpriteRenderer*>(item.component)); break;
            case ItemKind::Effect: DrawEffect(ctx, cache, *static_cast<ParticleEffect*>(item.component)); break;
        }
        ++i;
    }
    cache.batch.Flush(ctx.sdl);
    SDL_SetRenderDrawBlendMode(ctx.sdl, SDL_BLENDMODE_BLEND);

    // Words in the world are read over whatever is there, so they go last.
    for (TextMesh* text : cache.texts) {
        if (text->text.empty()) continue;
        const Transform& t = text->transform();
        float px = text->characterSize * ctx.PixelsPerUnit() * std::abs(t.lossyScale().y);
        if (px < 2) continue;
        Vec2 at = ctx.WorldToScreen(t.position().xy());
        float reach = px * static_cast<float>(text->text.size());
        if (at.x < -reach || at.x > ctx.width + reach || at.y < -px || at.y > ctx.height + px) continue;
        // A soft drop shadow keeps light words legible over the pale sky.
        Color shade{0, 0, 0, 0.4f * text->color.a};
        DrawText(ctx, text->text, at + Vec2{0, std::max(px * 0.06f, 1.0f)}, px, shade, 0);
        DrawText(ctx, text->text, at, px, text->color, 0);
    }
    SDL_SetRenderDrawBlendMode(ctx.sdl, SDL_BLENDMODE_BLEND);
}

void DrawOverlay(World& world, RenderContext& ctx) {
    WorldCache& cache = CacheOf(ctx);
    const float ui = ctx.UiScale();
    // In reference pixels of the 1080-wide screen: the arrow's length and half width, and
    // its distance from the edge (room for the bob below).
    const float length = 62 * ui, halfWidth = 40 * ui, margin = 44 * ui;
    const float fontPx = 40 * ui;
    // A slow bob towards the target and back draws the eye without flicker.
    const float bob = 3 * ui * static_cast<float>(1 - std::cos(ctx.realTime * 2 * kPi * 1.1));

    struct Label {
        Vec2 at;
        std::string text;
        Color color;
    };
    std::vector<Label> labels;
    // The pointers keep to the play area: below the HUD's bar, above its gauges and the
    // on-screen controls, and apart from each other by a dart and its number.
    const Vec2 screen{float(ctx.width), float(ctx.height)};
    std::vector<PixelBox> keepOut;
    for (const SDL_FRect& r : ctx.hudAreas) {
        // The bar is wider than any screen; only what lies on this one counts.
        if (r.x + r.w <= 0 || r.x >= screen.x || r.y + r.h <= 0 || r.y >= screen.y) continue;
        keepOut.push_back({r.x, r.y, r.x + r.w, r.y + r.h});
    }
    if (ctx.touchControlsShown) {
        const ControlsLayout controls = ControlsLayout::For(ctx.width, ctx.height);
        for (const ControlCircle& c : {controls.button[kLeft], controls.button[kRight], controls.stick[kLeft],
                                       controls.stick[kRight]})
            keepOut.push_back(
                {c.center.x - c.radius, c.center.y - c.radius, c.center.x + c.radius, c.center.y + c.radius});
    }
    const PixelBox area = PlayArea(screen, keepOut, 4 * (length + margin));
    std::vector<OffScreenTarget*> targets;
    std::vector<Vec2> at;
    for (OffScreenTarget* target : world.FindObjectsOfType<OffScreenTarget>()) {
        if (!target->enabled() || target->IsDestroyed()) continue;
        targets.push_back(target);
        at.push_back(ctx.WorldToScreen(target->transform().position().xy()));
    }
    const auto pointers = PlaceEdgePointers(at, screen, area, margin, length + 2.6f * fontPx);

    cache.batch.Use(ctx.sdl, nullptr, SDL_BLENDMODE_BLEND);
    Mesh& mesh = cache.batch.mesh;
    for (size_t i = 0; i < targets.size(); ++i) {
        OffScreenTarget* target = targets[i];
        Vec2 where = target->transform().position().xy();
        const auto& pointer = pointers[i];
        if (!pointer) continue;
        Vec2 dir = pointer->dir, side{-dir.y, dir.x};
        Vec2 tip = pointer->tip - dir * bob;
        // A dart: the tip, two barbs and a notch at the back.
        Vec2 dart[] = {tip, tip - dir * length + side * halfWidth, tip - dir * (length * 0.62f),
                       tip - dir * length - side * halfWidth};
        static constexpr int kDart[] = {0, 1, 2, 0, 2, 3};
        Vec2 shadow[4];
        for (int i = 0; i < 4; ++i) shadow[i] = dart[i] + Vec2{0, 4 * ui};
        mesh.Fill(shadow, kDart, SDL_Color{0, 0, 0, 70});
        Color c = target->color;
        mesh.Fill(dart, kDart, ToSdlColor(c));
        Color rim{c.r * 0.55f, c.g * 0.55f, c.b * 0.55f, c.a};
        mesh.Stroke(dart, true, 3 * ui, ToSdlColor(rim));
        if (target->showDistance) {
            long units = std::lround(Distance(ctx.camCenter, where));
            // Behind the arrow, further in when pointing sideways, where the number's width lies.
            Vec2 at = tip - dir * (length + fontPx * (0.7f + 0.8f * std::abs(dir.x)));
            labels.push_back({at, std::to_string(units), c});
        }
    }
    cache.batch.Flush(ctx.sdl);
    SDL_SetRenderDrawBlendMode(ctx.sdl, SDL_BLENDMODE_BLEND);
    for (const Label& l : labels) {
        DrawText(ctx, l.text, l.at + Vec2{0, 3 * ui}, fontPx, Color{0, 0, 0, 0.45f * l.color.a}, 0);
        DrawText(ctx, l.text, l.at, fontPx, l.color, 0);
    }
    SDL_SetRenderDrawBlendMode(ctx.sdl, SDL_BLENDMODE_BLEND);
}

}  // namespace zeph
