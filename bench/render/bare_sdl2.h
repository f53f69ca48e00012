// A bare SDL2 program: its own window and renderer, made the way the game makes its own,
// drawing a recorded frame's calls straight through SDL. No engine, no world.
#pragma once

#include <SDL.h>

#include <vector>

#include "bench/render/sdl_record.h"

namespace zeph::bench {

class BareSdl2 {
public:
    explicit BareSdl2(const RecordedFrame& frame);
    ~BareSdl2();
    bool ok() const { return renderer_ != nullptr; }
    // Drains the window's events, draws the frame (the next one of a stretch), presents it.
    void Frame();
    // The next frame is the stretch's first again.
    void Rewind() { next_ = 0; }

private:
    const RecordedFrame& frame_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::vector<SDL_Texture*> textures_;
    size_t next_ = 0;  // where the next frame's calls begin
};

}  // namespace zeph::bench
