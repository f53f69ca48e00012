// One frame of drawing as SDL saw it: every call the game's renderer made, in order, with
// its data, so that a bare SDL2 program can draw the very same frame the same way.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zeph::bench {

struct RecordedTexture {
    Uint32 format = 0;
    int w = 0, h = 0;
    int blend = SDL_BLENDMODE_BLEND;
    Uint8 r = 255, g = 255, b = 255, a = 255;  // colour and alpha mods when first seen
};

// Present ends one frame of a recording that holds several (a stretch of flight).
enum class OpKind : int32_t { Clear, Geometry, Copy, CopyF, Fill, Clip, DrawColor, DrawBlend, TexBlend, TexColor, TexAlpha, Present };

struct RecordedOp {
    OpKind kind = OpKind::Clear;
    int32_t texture = -1;  // index into the frame's textures
    int32_t flags = 0;     // Copy/CopyF/Fill/Clip: bit 0 a source or target rectangle given, bit 1 a destination given
    int32_t i[4] = {0, 0, 0, 0};
    float f[4] = {0, 0, 0, 0};
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
};

struct RecordedFrame {
    int width = 0, height = 0;
    std::vector<RecordedTexture> textures;
    std::vector<RecordedOp> ops;

    int Frames() const;  // at least one; a stretch of flight holds one per Present
    int GeometryCalls() const;
    long Triangles() const;
    int Copies() const;
    bool Save(const std::string& file) const;
    bool Load(const std::string& file);
};

// Records the calls made on `renderer` from now until StopRecording.
void StartRecording(SDL_Renderer* renderer);
RecordedFrame StopRecording();
// Ends a frame within a recording, which goes on with the next frame's calls.
void MarkFrameEnd();

}  // namespace zeph::bench
