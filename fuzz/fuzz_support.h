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
#include <vector>

#include "platform/log.h"
#include "platform/world.h"

namespace zeph::fuzz {

// The content folder the game ships, in the source tree.
std::filesystem::path ShippedContent();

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

namespace zeph::fuzz {

// Structure-aware mutation of an input that is JSON, for LLVMFuzzerCustomMutator: one
// value of the tree is changed as broken content changes (a number past its range, a text
// from the content's own names, a list grown long or nested deep, a member dropped or
// one added under a name the content uses), and the tree written out again. A third of
// the time, and whenever the input is not JSON, libFuzzer's own byte-level mutation.
size_t MutateJson(uint8_t* data, size_t size, size_t maxSize, unsigned seed);

// The keys and short texts of the shipped content (component types, field names,
// template and object names), read once.
const std::vector<std::string>& ContentWords();

// The deepest nesting of lists and objects in a JSON text, counted without parsing it.
int NestingDepth(std::string_view text);

}  // namespace zeph::fuzz
