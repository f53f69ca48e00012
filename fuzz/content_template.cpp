// A template file, loaded both ways the game makes instances: from a scene that places
// it, and at run time as the engines make shots. Broken content must end in a content
// error, never a crash or a hang.
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zeph;
    using namespace zeph::fuzz;
    static const bool sceneWritten = [] {
        WriteFile(ScratchContent() / "scenes" / "Holder.json",
                  R"({"version": 1, "objects": [{"id": "placed", "template": "Fuzz", "position": [0, 3]}]})");
        return true;
    }();
    (void)sceneWritten;
    WriteFile(ScratchContent() / "templates" / "Fuzz.json", Text(data, size));
    LoadAndPlay("Holder", 10);
    QuietWorld q;
    try {
        q.world->Instantiate("Fuzz", {1, 2, 0}, Quat::FromZ(30));
        for (int i = 0; i < 10; ++i) q.world->Frame(1.0 / 60);
    } catch (const ContentError&) {
    }
    return 0;
}

// Changes made as broken content changes a file, besides libFuzzer's own byte-level ones.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
    return zeph::fuzz::MutateJson(data, size, maxSize, seed);
}
