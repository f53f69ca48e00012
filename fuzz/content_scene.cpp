// A scene file as content authors write it (objects, children, components, template
// instances with overrides), loaded over the shipped templates and played for a few
// frames: broken content must end in a content error, never a crash or a hang.
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zeph::fuzz;
    WriteFile(ScratchContent() / "scenes" / "Fuzz.json", Text(data, size));
    LoadAndPlay("Fuzz", 20);
    return 0;
}

// Changes made as broken content changes a file, besides libFuzzer's own byte-level ones.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
    return zeph::fuzz::MutateJson(data, size, maxSize, seed);
}
