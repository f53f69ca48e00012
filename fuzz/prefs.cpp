// The preference file as it may be found on a device (cut off, edited, from another
// build): loaded, and whatever loads survives a save and a second load unchanged.
#include <filesystem>
#include <map>

#include "fuzz/fuzz_support.h"
#include "platform/prefs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zeph;
    static const std::filesystem::path dir = fuzz::ScratchContent() / "profile";
    static const bool made = std::filesystem::create_directories(dir);
    (void)made;
    const auto file = dir / "prefs.json";
    fuzz::WriteFile(file, fuzz::Text(data, size));
    Log log;
    log.SetEcho(false);
    Prefs first(file, &log);
    first.Load();
    std::map<std::string, int> seen;
    for (const char* key : {"sound", "music", "locale", "a", ""})
        if (first.HasKey(key)) seen[key] = first.GetInt(key);
    first.SetInt("fuzzed", 1);
    if (!first.Save()) __builtin_trap();
    Prefs again(file, &log);
    again.Load();
    for (auto& [key, value] : seen)
        if (!again.HasKey(key) || again.GetInt(key) != value) __builtin_trap();
    if (again.GetInt("fuzzed") != 1) __builtin_trap();
    return 0;
}

// Changes made as broken content changes a file, besides libFuzzer's own byte-level ones.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
    return zeph::fuzz::MutateJson(data, size, maxSize, seed);
}
