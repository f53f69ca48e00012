// The recorder stands in for SDL's drawing calls in this program: the engine's calls land
// here first (a definition in the program wins over the shared library's), are noted while
// a recording runs, and go on to SDL itself. The bare replay's calls take the same path,
// so both sides of the comparison pay the same toll.
#include "bench/render/sdl_record.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace zeph::bench {
namespace {

// The renderer being recorded, null when no recording runs. Calls on other renderers still go
// through to SDL but leave no op behind.
SDL_Renderer* recording = nullptr;
RecordedFrame frame;
// Maps a texture's address to its index in frame.textures. It holds only the latest texture seen
// at each address, while frame.textures keeps the earlier ones too, since ops already noted still
// point at them.
std::map<SDL_Texture*, int> textureIds;

template <class Fn>
Fn Real(const char* name) {
    // RTLD_NEXT starts the search after this object, so it finds SDL's own function. A plain
    // lookup by name could return the wrapper itself, which would then call itself without end.
    // Each wrapper keeps the result in a static, so the search runs once per function.
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// The first test matters when no recording runs: a null renderer would otherwise equal the null in
// recording and count as a match.
bool Recording(SDL_Renderer* r) { return recording && r == recording; }

// Gives the index ops use for a texture, -1 for none. The first sight of a texture also stores its
// size, format, blend mode and mods, so a replay can build it as it stood before the ops that
// follow.
int TextureId(SDL_Texture* t) {
    if (!t) return -1;
    RecordedTexture info;
    int access = 0;
    SDL_QueryTexture(t, &info.format, &access, &info.w, &info.h);
    // Over a stretch of frames a texture let go may come back at the same address, made
    // anew at another size: that is another texture.
    auto it = textureIds.find(t);
    if (it != textureIds.end()) {
        const RecordedTexture& seen = frame.textures[static_cast<size_t>(it->second)];
        if (seen.format == info.format && seen.w == info.w && seen.h == info.h) return it->second;
        // Only the address is forgotten. If index 3 was 64x64 and the address comes back as
        // 128x128, the new texture gets the next free index, while earlier ops keep 3 and the old
        // size.
        textureIds.erase(it);
    }
    SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
    SDL_GetTextureBlendMode(t, &mode);
    info.blend = mode;
    SDL_GetTextureColorMod(t, &info.r, &info.g, &info.b);
    SDL_GetTextureAlphaMod(t, &info.a);
    // Taken before the push, so the size is the index the new entry is about to get.
    int id = static_cast<int>(frame.textures.size());
    frame.textures.push_back(info);
    textureIds.emplace(t, id);
    return id;
}

// Appends an op and returns it for the caller to fill in. The reference holds only until the next
// Add, which may move the whole vector, so finish one op before starting another.
RecordedOp& Add(OpKind kind, SDL_Texture* t = nullptr) {
    RecordedOp op;
    op.kind = kind;
    op.texture = TextureId(t);
    frame.ops.push_back(std::move(op));
    return frame.ops.back();
}

}  // namespace

// Drops whatever was recorded before, so take the last recording out with StopRecording first.
void StartRecording(SDL_Renderer* renderer) {
    recording = renderer;
    frame = RecordedFrame{};
    textureIds.clear();
    SDL_GetRendererOutputSize(renderer, &frame.width, &frame.height);
    // The state the frame starts from.
    Uint8 r, g, b, a;
    // SDL's getters have no wrapper here, so reading the state adds no ops. The two Adds below
    // make each recording open with DrawColor and DrawBlend, and a replay needs no knowledge of
    // what was set earlier.
    SDL_GetRenderDrawColor(renderer, &r, &g, &b, &a);
    auto& c = Add(OpKind::DrawColor);
    c.i[0] = r, c.i[1] = g, c.i[2] = b, c.i[3] = a;
    SDL_BlendMode mode;
    SDL_GetRenderDrawBlendMode(renderer, &mode);
    Add(OpKind::DrawBlend).i[0] = mode;
}

// Moves the frame out instead of copying its vertex data. What stays behind is not to be read;
// StartRecording assigns a fresh frame before the next use.
RecordedFrame StopRecording() {
    recording = nullptr;
    textureIds.clear();
    return std::move(frame);
}

void MarkFrameEnd() {
    if (recording) Add(OpKind::Present);
}

// Counts the Present marks. A recording that was never marked gives 0 and is reported as 1, so
// callers can divide by the result.
int RecordedFrame::Frames() const {
    int n = 0;
    for (auto& op : ops) n += op.kind == OpKind::Present;
    return std::max(n, 1);
}

int RecordedFrame::GeometryCalls() const {
    int n = 0;
    for (auto& op : ops) n += op.kind == OpKind::Geometry;
    return n;
}

// Counts threes of indices, or of vertices when a call had no indices: a quad of 4 vertices and 6
// indices gives 2 triangles, and so do 6 bare vertices.
long RecordedFrame::Triangles() const {
    long n = 0;
    for (auto& op : ops)
        if (op.kind == OpKind::Geometry) n += static_cast<long>(op.indices.empty() ? op.vertices.size() : op.indices.size()) / 3;
    return n;
}

int RecordedFrame::Copies() const {
    int n = 0;
    for (auto& op : ops) n += op.kind == OpKind::Copy || op.kind == OpKind::CopyF;
    return n;
}

// Layout: four header numbers, the texture array, then each op's fixed fields, its two counts and
// its two arrays. Structs go out as raw memory, so a change to RecordedTexture, RecordedOp or the
// order here needs the same change in Load, and makes saved files unreadable.
bool RecordedFrame::Save(const std::string& file) const {
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return false;
    auto put = [&](const void* p, size_t n) { std::fwrite(p, 1, n, f); };
    int32_t head[4] = {width, height, static_cast<int32_t>(textures.size()), static_cast<int32_t>(ops.size())};
    put(head, sizeof head);
    put(textures.data(), textures.size() * sizeof(RecordedTexture));
    for (auto& op : ops) {
        put(&op.kind, sizeof op.kind);
        put(&op.texture, sizeof op.texture);
        put(&op.flags, sizeof op.flags);
        put(op.i, sizeof op.i);
        put(op.f, sizeof op.f);
        int32_t n[2] = {static_cast<int32_t>(op.vertices.size()), static_cast<int32_t>(op.indices.size())};
        put(n, sizeof n);
        put(op.vertices.data(), op.vertices.size() * sizeof(SDL_Vertex));
        put(op.indices.data(), op.indices.size() * sizeof(int));
    }
    return std::fclose(f) == 0;
}

bool RecordedFrame::Load(const std::string& file) {
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return false;
    bool ok = true;
    // Once one read falls short, ok stays false and later calls read nothing. An empty array asks
    // for 0 bytes, gets 0 and passes.
    auto get = [&](void* p, size_t n) { ok = ok && std::fread(p, 1, n, f) == n; };
    int32_t head[4];
    get(head, sizeof head);
    // Checked before the members are touched, because a negative count turned into size_t would
    // ask for an enormous array. On this exit the object keeps its former contents.
    if (!ok || head[2] < 0 || head[3] < 0) {
        std::fclose(f);
        return false;
    }
    width = head[0], height = head[1];
    textures.resize(static_cast<size_t>(head[2]));
    get(textures.data(), textures.size() * sizeof(RecordedTexture));
    ops.resize(static_cast<size_t>(head[3]));
    for (auto& op : ops) {
        get(&op.kind, sizeof op.kind);
        get(&op.texture, sizeof op.texture);
        get(&op.flags, sizeof op.flags);
        get(op.i, sizeof op.i);
        get(op.f, sizeof op.f);
        int32_t n[2] = {0, 0};
        get(n, sizeof n);
        if (!ok || n[0] < 0 || n[1] < 0) break;
        op.vertices.resize(static_cast<size_t>(n[0]));
        op.indices.resize(static_cast<size_t>(n[1]));
        get(op.vertices.data(), op.vertices.size() * sizeof(SDL_Vertex));
        get(op.indices.data(), op.indices.size() * sizeof(int));
    }
    std::fclose(f);
    return ok;
}

}  // namespace zeph::bench

using namespace zeph::bench;

extern "C" {

// The extern "C" name and signature must match SDL's exactly, or the engine's calls would bind to
// the library and bypass the recorder. As in the other wrappers, the op is noted first and SDL's
// own result is returned.
int SDL_RenderClear(SDL_Renderer* r) {
    static auto real = Real<int (*)(SDL_Renderer*)>("SDL_RenderClear");
    if (Recording(r)) Add(OpKind::Clear);
    return real(r);
}

int SDL_SetRenderDrawColor(SDL_Renderer* r, Uint8 cr, Uint8 cg, Uint8 cb, Uint8 ca) {
    static auto real = Real<int (*)(SDL_Renderer*, Uint8, Uint8, Uint8, Uint8)>("SDL_SetRenderDrawColor");
    if (Recording(r)) {
        auto& op = Add(OpKind::DrawColor);
        op.i[0] = cr, op.i[1] = cg, op.i[2] = cb, op.i[3] = ca;
    }
    return real(r, cr, cg, cb, ca);
}

int SDL_SetRenderDrawBlendMode(SDL_Renderer* r, SDL_BlendMode mode) {
    static auto real = Real<int (*)(SDL_Renderer*, SDL_BlendMode)>("SDL_SetRenderDrawBlendMode");
    if (Recording(r)) Add(OpKind::DrawBlend).i[0] = mode;
    return real(r, mode);
}

int SDL_RenderSetClipRect(SDL_Renderer* r, const SDL_Rect* rect) {
    static auto real = Real<int (*)(SDL_Renderer*, const SDL_Rect*)>("SDL_RenderSetClipRect");
    if (Recording(r)) {
        auto& op = Add(OpKind::Clip);
        // A null rectangle, which turns clipping off in SDL, leaves flags at 0. That keeps it
        // apart from a real rectangle of zeros.
        if (rect) op.flags = 1, op.i[0] = rect->x, op.i[1] = rect->y, op.i[2] = rect->w, op.i[3] = rect->h;
    }
    return real(r, rect);
}

int SDL_RenderFillRect(SDL_Renderer* r, const SDL_Rect* rect) {
    static auto real = Real<int (*)(SDL_Renderer*, const SDL_Rect*)>("SDL_RenderFillRect");
    if (Recording(r)) {
        auto& op = Add(OpKind::Fill);
        if (rect) op.flags = 1, op.i[0] = rect->x, op.i[1] = rect->y, op.i[2] = rect->w, op.i[3] = rect->h;
    }
    return real(r, rect);
}

int SDL_RenderGeometry(SDL_Renderer* r, SDL_Texture* t, const SDL_Vertex* v, int nv, const int* idx, int ni) {
    static auto real = Real<int (*)(SDL_Renderer*, SDL_Texture*, const SDL_Vertex*, int, const int*, int)>(
        "SDL_RenderGeometry");
    if (Recording(r)) {
        auto& op = Add(OpKind::Geometry, t);
        // The arrays are copied because the caller may reuse its buffers once the call returns.
        // Without idx the indices stay empty, which Triangles takes as vertices used in threes.
        op.vertices.assign(v, v + nv);
        if (idx) op.indices.assign(idx, idx + ni);
    }
    return real(r, t, v, nv, idx, ni);
}

int SDL_RenderCopy(SDL_Renderer* r, SDL_Texture* t, const SDL_Rect* src, const SDL_Rect* dst) {
    static auto real = Real<int (*)(SDL_Renderer*, SDL_Texture*, const SDL_Rect*, const SDL_Rect*)>("SDL_RenderCopy");
    if (Recording(r)) {
        auto& op = Add(OpKind::Copy, t);
        if (src) op.flags |= 1, op.i[0] = src->x, op.i[1] = src->y, op.i[2] = src->w, op.i[3] = src->h;
        // Source and target are optional separately, hence two bits: a null src with a dst of
        // 10,20,64,64 gives flags 2, with i all zero and f holding the target.
        if (dst) op.flags |= 2, op.f[0] = dst->x, op.f[1] = dst->y, op.f[2] = dst->w, op.f[3] = dst->h;
    }
    return real(r, t, src, dst);
}

int SDL_RenderCopyF(SDL_Renderer* r, SDL_Texture* t, const SDL_Rect* src, const SDL_FRect* dst) {
    static auto real = Real<int (*)(SDL_Renderer*, SDL_Texture*, const SDL_Rect*, const SDL_FRect*)>("SDL_RenderCopyF");
    if (Recording(r)) {
        auto& op = Add(OpKind::CopyF, t);
        if (src) op.flags |= 1, op.i[0] = src->x, op.i[1] = src->y, op.i[2] = src->w, op.i[3] = src->h;
        if (dst) op.flags |= 2, op.f[0] = dst->x, op.f[1] = dst->y, op.f[2] = dst->w, op.f[3] = dst->h;
    }
    return real(r, t, src, dst);
}

int SDL_SetTextureBlendMode(SDL_Texture* t, SDL_BlendMode mode) {
    static auto real = Real<int (*)(SDL_Texture*, SDL_BlendMode)>("SDL_SetTextureBlendMode");
    // This call names no renderer, so the test is whether the recording has met the texture. A
    // change made before that needs no op: TextureId reads the current state at first use. Noting
    // the op before the real call keeps the stored state and the change in order.
    if (recording && textureIds.count(t)) Add(OpKind::TexBlend, t).i[0] = mode;
    return real(t, mode);
}

int SDL_SetTextureColorMod(SDL_Texture* t, Uint8 cr, Uint8 cg, Uint8 cb) {
    static auto real = Real<int (*)(SDL_Texture*, Uint8, Uint8, Uint8)>("SDL_SetTextureColorMod");
    if (recording && textureIds.count(t)) {
        auto& op = Add(OpKind::TexColor, t);
        // The fourth slot stays 0; alpha has its own op, TexAlpha.
        op.i[0] = cr, op.i[1] = cg, op.i[2] = cb;
    }
    return real(t, cr, cg, cb);
}

int SDL_SetTextureAlphaMod(SDL_Texture* t, Uint8 a) {
    static auto real = Real<int (*)(SDL_Texture*, Uint8)>("SDL_SetTextureAlphaMod");
    if (recording && textureIds.count(t)) Add(OpKind::TexAlpha, t).i[0] = a;
    return real(t, a);
}

}  // extern "C"
