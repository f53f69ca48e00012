// What the fuzz targets share: a scratch content folder holding the shipped project
// settings and templates, into which a target writes the file under test, and a quiet
// World over the game's components.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/log.h"
#include "platform/world.h"

namespace zeph::fuzz {

// A folder of its own for this process, made once: project.json and the shipped
// templates, copied so that a target may overwrite or add files.
const std::filesystem::path& ScratchContent();
void WriteFile(const std::filesystem::path& path, std::string_view text);
inline std::string_view Text(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A World over the scratch content whose log says nothing.
struct QuietWorld {
    QuietWorld();
    ~QuietWorld();
    Log log;
    ComponentRegistry registry;
    std::unique_ptr<World> world;
};

// Loads a scene of the scratch content and plays a few frames of it. A content error is
// the right answer to broken content; anything else escaping is a finding.
void LoadAndPlay(const std::string& scene, int frames);

}  // namespace zeph::fuzz
