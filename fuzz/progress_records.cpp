// The cloud records of the player's progress, as the backend hands them back: read, and
// whatever reads is written and read again to the same values.
#include "game/global_control.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zeph;
    const std::string text(fuzz::Text(data, size));
    if (auto c = CharacterFromJson(text)) {
        auto back = CharacterFromJson(ToJson(*c));
        if (!back || ToJson(*back) != ToJson(*c)) __builtin_trap();
    }
    if (auto p = PlayerDataFromJson(text)) {
        auto back = PlayerDataFromJson(ToJson(*p));
        if (!back || back->_removeAds != p->_removeAds) __builtin_trap();
    }
    return 0;
}

// Changes made as broken content changes a file, besides libFuzzer's own byte-level ones.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
    return zeph::fuzz::MutateJson(data, size, maxSize, seed);
}
