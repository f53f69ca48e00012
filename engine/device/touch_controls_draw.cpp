#include "engine/device/touch_controls_draw.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace zeph {

namespace {

constexpr int kSegments = 64;

struct Rgba {
    float r, g, b, a;
};

// The two engines each get a colour, so a stick and its button read as a pair.
constexpr Rgba kAccent[2] = {{0.45f, 0.80f, 1.00f, 1}, {1.00f, 0.68f, 0.32f, 1}};
constexpr Rgba kWhite{1, 1, 1, 1};
constexpr Rgba kShade{0.02f, 0.05f, 0.12f, 1};

Rgba WithAlpha(Rgba c, float a) { return {c.r, c.g, c.b, a}; }
Rgba Mix(Rgba a, Rgba b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

const std::array<Vec2, kSegments>& UnitCircle() {
    static const std::array<Vec2, kSegments> circle = [] {
        std::array<Vec2, kSegments> c;
        for (int i = 0; i < kSegments; ++i) {
            float a = 2 * kPi * i / kSegments;
            c[i] = {std::cos(a), std::sin(a)};
        }
        return c;
    }();
    return circle;
}

// A point named by where it hangs from rather than where it is: one of a piece's anchors
// (a knob's middle, say), moved by `offset` or not at all. A piece built of such points
// is placed anew by working out only anchor + offset, the very sum Ring and Disc work out.
struct Anchored {
    uint8_t anchor = 0;
    bool moved = false;
    Vec2 offset;
};
inline Anchored operator+(Anchored a, Vec2 off) { return {a.anchor, true, off}; }

// The room a frame's triangles are built in, kept from frame to frame.
struct MeshBuffers {
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
    std::vector<Vec2> outline;
    std::vector<Anchored> anchored;  // a piece of anchored points: where each vertex hangs
};

// Collects the triangles of one frame's controls (or of one piece of them) and draws
// them in one call.
class Mesh {
public:
    enum Keep { kKeep };
    Mesh(float opacity, MeshBuffers& room)
        : opacity_(opacity), vertices_(room.vertices), indices_(room.indices), anchored_(room.anchored) {
        vertices_.clear();
        indices_.clear();
        anchored_.clear();
    }
    // Over what the room already holds, to draw it again.
    Mesh(float opacity, MeshBuffers& room, Keep)
        : opacity_(opacity), vertices_(room.vertices), indices_(room.indices), anchored_(room.anchored) {}

    int Vertex(Vec2 p, Rgba c) {
        auto to8 = [](float v) { return static_cast<Uint8>(std::clamp(v, 0.0f, 1.0f) * 255 + 0.5f); };
        SDL_Vertex v{};
        v.position = {p.x, p.y};
        v.color = {to8(c.r), to8(c.g), to8(c.b), to8(c.a * opacity_)};
        vertices_.push_back(v);
        return static_cast<int>(vertices_.size()) - 1;
    }
    // A vertex of an anchored piece: its colour now, its place once the anchors are known.
    int Vertex(Anchored p, Rgba c) {
        anchored_.push_back(p);
        return Vertex(Vec2{}, c);
    }
    // An anchored piece (its indices counting from its first vertex) added at `anchors`.
    void Place(const MeshBuffers& piece, const Vec2* anchors) {
        const size_t first = vertices_.size();
        vertices_.insert(vertices_.end(), piece.vertices.begin(), piece.vertices.end());
        SDL_Vertex* v = vertices_.data() + first;
        for (size_t i = 0; i < piece.anchored.size(); ++i) {
            const Anchored& a = piece.anchored[i];
            const Vec2 p = a.moved ? anchors[a.anchor] + a.offset : anchors[a.anchor];
            v[i].position = {p.x, p.y};
        }
        AppendIndices(piece, static_cast<int>(first));
    }
    void Triangle(int a, int b, int c) {
        indices_.push_back(a);
        indices_.push_back(b);
        indices_.push_back(c);
    }
    // A piece built on its own (its indices counting from its first vertex), added as
    // if it had been built here: the same vertices, the same indices.
    void Append(const MeshBuffers& piece) {
        const int base = static_cast<int>(vertices_.size());
        vertices_.insert(vertices_.end(), piece.vertices.begin(), piece.vertices.end());
        AppendIndices(piece, base);
    }

    // A filled disc, its colour blending from the middle to the rim.
    template <class Point>
    void Disc(Point c, float r, Rgba inner, Rgba rim) {
        int mid = Vertex(c, inner);
        int first = static_cast<int>(vertices_.size());
        for (const Vec2& u : UnitCircle()) Vertex(c + u * r, rim);
        for (int i = 0; i < kSegments; ++i) Triangle(mid, first + i, first + (i + 1) % kSegments);
    }
    // A band between two radii, blending from the inner colour to the outer one: with a
    // transparent side it is a soft edge, a glow or a shadow.
    template <class Point>
    void Ring(Point c, float r0, float r1, Rgba inner, Rgba outer) {
        int first = static_cast<int>(vertices_.size());
        for (const Vec2& u : UnitCircle()) {
            Vertex(c + u * r0, inner);
            Vertex(c + u * r1, outer);
        }
        for (int i = 0; i < kSegments; ++i) {
            int a = first + 2 * i, b = first + 2 * ((i + 1) % kSegments);
            Triangle(a, a + 1, b + 1);
            Triangle(a, b + 1, b);
        }
    }
    // A thin circle with soft edges on both sides.
    void Line(Vec2 c, float r, float width, Rgba color) {
        Ring(c, r - width, r, WithAlpha(color, 0), color);
        Ring(c, r, r + width, color, WithAlpha(color, 0));
    }
    template <class Point>
    void SoftDisc(Point c, float r, float feather, Rgba inner, Rgba rim) {
        Disc(c, r, inner, rim);
        Ring(c, r, r + feather, rim, WithAlpha(rim, 0));
    }
    void Polygon(Vec2 mid, const std::vector<Vec2>& outline, Rgba color) {
        int m = Vertex(mid, color);
        int first = static_cast<int>(vertices_.size());
        for (Vec2 p : outline) Vertex(p, color);
        int n = static_cast<int>(outline.size());
        for (int i = 0; i < n; ++i) Triangle(m, first + i, first + (i + 1) % n);
    }
    // A straight band from a to b, fading out towards b.
    void Beam(Vec2 a, Vec2 b, float width, Rgba color) {
        Vec2 d = (b - a).Normalized();
        Vec2 n{-d.y * width * 0.5f, d.x * width * 0.5f};
        int i0 = Vertex(a + n, color), i1 = Vertex(a - n, color);
        int i2 = Vertex(b - n, WithAlpha(color, 0)), i3 = Vertex(b + n, WithAlpha(color, 0));
        Triangle(i0, i1, i2);
        Triangle(i0, i2, i3);
    }

    void Draw(SDL_Renderer* renderer) {
        if (indices_.empty()) return;
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
        SDL_RenderGeometry(renderer, nullptr, vertices_.data(), static_cast<int>(vertices_.size()),
                           indices_.data(), static_cast<int>(indices_.size()));
    }

private:
    void AppendIndices(const MeshBuffers& piece, int base) {
        const size_t at = indices_.size();
        indices_.resize(at + piece.indices.size());
        for (size_t i = 0; i < piece.indices.size(); ++i) indices_[at + i] = piece.indices[i] + base;
    }

    float opacity_;
    std::vector<SDL_Vertex>& vertices_;
    std::vector<int>& indices_;
    std::vector<Anchored>& anchored_;
};

// The ring the stick sits in: it changes only with the layout, the opacity and whether
// the stick is held.
void DrawStickBase(Mesh& m, const ControlCircle& c, int side, bool active) {
    float u = c.radius / 160;  // one reference pixel
    Rgba accent = kAccent[side];
    // A dark halo keeps the pale controls readable over a bright sky.
    m.Ring(c.center, c.radius, c.radius + 22 * u, WithAlpha(kShade, 0.16f), WithAlpha(kShade, 0));
    m.Disc(c.center, c.radius, WithAlpha(kWhite, 0.05f), WithAlpha(Mix(kWhite, accent, 0.3f), active ? 0.20f : 0.13f));
    m.Line(c.center, c.radius, 3.5f * u, WithAlpha(kWhite, active ? 0.75f : 0.5f));
    // Four small arrows: this disc is for pointing.
    for (int k = 0; k < 4; ++k) {
        float a = k * kPi / 2;
        Vec2 dir{std::cos(a), std::sin(a)}, across{-dir.y, dir.x};
        Vec2 tip = c.center + dir * (c.radius * 0.86f);
        Vec2 base = c.center + dir * (c.radius * 0.72f);
        m.Polygon((tip + base * 2) / 3, {tip, base + across * (13 * u), base - across * (13 * u)},
                  WithAlpha(kWhite, 0.32f));
    }
}

// The knob, drawn over the ring: a beam from the middle to it while it is pushed (built
// where it falls), then the knob itself, hanging from its middle (anchor 0) and from the
// middle of its highlight (anchor 1), built once for the stick's size and placed each frame.
Vec2 KnobAt(const ControlCircle& c, Vec2 knob) { return c.center + Vec2{knob.x, -knob.y} * c.radius; }

void DrawBeam(Mesh& m, const ControlCircle& c, int side, Vec2 knob, bool active) {
    Vec2 k = KnobAt(c, knob);
    float kr = c.radius * 0.42f;
    if (active && (k - c.center).SqrMagnitude() > 1) m.Beam(c.center, k, kr * 0.5f, WithAlpha(kAccent[side], 0.35f));
}

void DrawKnob(Mesh& m, const ControlCircle& c, int side, bool active) {
    float u = c.radius / 160;
    Rgba accent = kAccent[side];
    const Anchored k{0, false, {}}, highlight{1, false, {}};
    float kr = c.radius * 0.42f;
    m.Ring(k, kr * 0.9f, kr + 16 * u, WithAlpha(kShade, 0.22f), WithAlpha(kShade, 0));
    Rgba body = active ? accent : Mix(kWhite, accent, 0.15f);
    m.SoftDisc(k, kr, 2.5f * u, WithAlpha(Mix(body, kWhite, 0.35f), active ? 0.9f : 0.55f),
               WithAlpha(body, active ? 0.85f : 0.45f));
    m.Disc(highlight, kr * 0.38f, WithAlpha(kWhite, 0.3f), WithAlpha(kWhite, 0));
}

// Where the knob's anchors are this frame.
std::array<Vec2, 2> KnobAnchors(const ControlCircle& c, Vec2 knob) {
    Vec2 k = KnobAt(c, knob);
    float kr = c.radius * 0.42f;
    return {k, k + Vec2{-kr * 0.28f, -kr * 0.3f}};
}

// A flame: a drop drawn out into a point, the mark of an engine. `lean` bends the tip
// sideways a little, as a flame flickers. The drop's shape is worked out once.
constexpr int kFlamePoints = 40;
struct FlameShape {
    float x[kFlamePoints], up[kFlamePoints], y[kFlamePoints];
};
const FlameShape& UnitFlame() {
    static const FlameShape shape = [] {
        FlameShape f;
        for (int i = 0; i < kFlamePoints; ++i) {
            float t = 2 * kPi * i / kFlamePoints;
            float half = std::sin(t / 2);
            f.x[i] = std::sin(t) * half * half * 0.95f;
            f.up[i] = (std::cos(t) + 1) * 0.5f;  // 1 at the tip, 0 at the bottom
            f.y[i] = -1.35f * f.up[i] + 0.05f;
        }
        return f;
    }();
    return shape;
}
const std::vector<Vec2>& Flame(std::vector<Vec2>& outline, Vec2 base, float size, float lean) {
    const FlameShape& f = UnitFlame();
    outline.clear();
    for (int i = 0; i < kFlamePoints; ++i) {
        float up = f.up[i];
        outline.push_back(base + Vec2{f.x[i] + lean * up * up, f.y[i]} * size);
    }
    return outline;
}

void DrawButton(Mesh& m, std::vector<Vec2>& outline, const ControlCircle& c, int side, bool lit) {
    float u = c.radius / 110;
    Rgba accent = kAccent[side];
    float r = lit ? c.radius * 0.94f : c.radius;  // pressed in
    if (lit) {
        m.Ring(c.center, r, r + 40 * u, WithAlpha(accent, 0.55f), WithAlpha(accent, 0));
        m.SoftDisc(c.center, r, 2.5f * u, WithAlpha(Mix(accent, kWhite, 0.45f), 0.95f), WithAlpha(accent, 0.9f));
    } else {
        m.Ring(c.center, r, r + 20 * u, WithAlpha(kShade, 0.16f), WithAlpha(kShade, 0));
        m.Disc(c.center, r, WithAlpha(kWhite, 0.10f), WithAlpha(Mix(kWhite, accent, 0.4f), 0.24f));
    }
    m.Line(c.center, r, 3.5f * u, WithAlpha(lit ? kWhite : Mix(kWhite, accent, 0.25f), lit ? 0.9f : 0.6f));
    Vec2 base = c.center + Vec2{0, r * 0.34f};
    float size = r * 0.56f;
    m.Polygon(base + Vec2{0, -size * 0.45f}, Flame(outline, base, size, 0.12f), WithAlpha(kWhite, lit ? 0.95f : 0.62f));
    Rgba core = lit ? Mix(accent, kWhite, 0.2f) : Mix(kWhite, accent, 0.55f);
    m.Polygon(base + Vec2{0, -size * 0.22f}, Flame(outline, base + Vec2{0, -size * 0.04f}, size * 0.5f, -0.08f),
              WithAlpha(core, lit ? 1.0f : 0.7f));
}

// One piece of the controls as last built, and what it was built from: the controls are
// thousands of vertices of rings, and from frame to frame mostly only the knobs move.
struct Piece {
    std::array<float, 5> key{};
    bool built = false;
    size_t builds = 0;  // how many times it was built: a frame's assembly names what it used
    MeshBuffers mesh;
};

// The piece's vertices and indices, built again only when its inputs changed; they are
// compared bit for bit, and the same bits build the same vertices.
template <class Build>
const MeshBuffers& Built(Piece& piece, const std::array<float, 5>& key, float opacity, Build&& build) {
    if (!piece.built || std::memcmp(key.data(), piece.key.data(), sizeof key) != 0) {
        Mesh own(opacity, piece.mesh);
        build(own);
        piece.key = key;
        piece.built = true;
        ++piece.builds;
    }
    return piece.mesh;
}

// The frame's controls as last assembled from their pieces, and where in it the parts that
// move sit: while no piece was built again and each beam is still there or still not,
// the indices stay as they are and only the knobs' and beams' vertices are written anew.
struct Assembled {
    MeshBuffers room;
    bool valid = false;
    float opacity = 0;
    const MeshBuffers* pieces[2][3] = {};
    size_t pieceBuilds[2][3] = {};
    bool beam[2] = {};
    size_t beamAt[2] = {}, knobAt[2] = {};
};

}  // namespace

void DrawTouchControls(SDL_Renderer* renderer, const ControlsLayout& layout, const ControlsLook& look) {
    if (!renderer || look.opacity <= 0) return;
    thread_local Assembled frame;
    thread_local Piece pieces[2][3];  // per side: the stick's ring, its knob (placed anew), the button
    thread_local MeshBuffers scratch;
    const float opacity = std::clamp(look.opacity, 0.0f, 1.0f);
    // The pieces this frame, built again where their inputs changed.
    const MeshBuffers* built[2][3];
    bool beam[2];
    for (int side : {kLeft, kRight}) {
        const ControlCircle& stick = layout.stick[side];
        const ControlCircle& button = layout.button[side];
        const bool active = look.stickActive[side], lit = look.lit[side];
        Piece* p = pieces[side];
        // The ring and the knob change with the same inputs; the knob is then placed.
        const std::array<float, 5> stickKey{stick.center.x, stick.center.y, stick.radius, opacity, active ? 1.0f : 0.0f};
        built[side][0] = &Built(p[0], stickKey, opacity, [&](Mesh& m) { DrawStickBase(m, stick, side, active); });
        built[side][1] = &Built(p[1], stickKey, opacity, [&](Mesh& m) { DrawKnob(m, stick, side, active); });
        built[side][2] = &Built(p[2], {button.center.x, button.center.y, button.radius, opacity, lit ? 1.0f : 0.0f},
                                opacity, [&](Mesh& m) { DrawButton(m, frame.room.outline, button, side, lit); });
        const Vec2 k = KnobAt(stick, look.knob[side]);
        beam[side] = active && (k - stick.center).SqrMagnitude() > 1;
    }
    bool same = frame.valid && frame.opacity == opacity;
    for (int side : {kLeft, kRight}) {
        same = same && beam[side] == frame.beam[side];
        for (int i = 0; i < 3; ++i)
            same = same && built[side][i] == frame.pieces[side][i] &&
                   pieces[side][i].builds == frame.pieceBuilds[side][i];
    }
    if (same) {
        // The same vertices, in the same places, as the whole assembly below would make.
        for (int side : {kLeft, kRight}) {
            const ControlCircle& stick = layout.stick[side];
            const Vec2 knob = look.knob[side];
            if (beam[side]) {
                Mesh b(opacity, scratch);
                DrawBeam(b, stick, side, knob, true);
                std::copy(scratch.vertices.begin(), scratch.vertices.end(), frame.room.vertices.begin() + frame.beamAt[side]);
            }
            const std::array<Vec2, 2> anchors = KnobAnchors(stick, knob);
            const MeshBuffers& piece = *built[side][1];
            SDL_Vertex* v = frame.room.vertices.data() + frame.knobAt[side];
            for (size_t i = 0; i < piece.anchored.size(); ++i) {
                const Anchored& a = piece.anchored[i];
                const Vec2 p = a.moved ? anchors[a.anchor] + a.offset : anchors[a.anchor];
                v[i].position = {p.x, p.y};
            }
        }
        Mesh(opacity, frame.room, Mesh::kKeep).Draw(renderer);
        return;
    }
    Mesh mesh(opacity, frame.room);
    for (int side : {kLeft, kRight}) {
        const ControlCircle& stick = layout.stick[side];
        const Vec2 knob = look.knob[side];
        mesh.Append(*built[side][0]);
        frame.beamAt[side] = frame.room.vertices.size();
        DrawBeam(mesh, stick, side, knob, look.stickActive[side]);
        frame.knobAt[side] = frame.room.vertices.size();
        const std::array<Vec2, 2> anchors = KnobAnchors(stick, knob);
        mesh.Place(*built[side][1], anchors.data());
        mesh.Append(*built[side][2]);
        frame.beam[side] = beam[side];
        for (int i = 0; i < 3; ++i) {
            frame.pieces[side][i] = built[side][i];
            frame.pieceBuilds[side][i] = pieces[side][i].builds;
        }
    }
    frame.opacity = opacity;
    frame.valid = true;
    mesh.Draw(renderer);
}

}  // namespace zeph
