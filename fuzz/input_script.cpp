// An input script as a person or a tool writes it: parsed, then played out over a minute
// of run time into the input layer. A bad line must be an error naming it, never a crash.
#include "app/input_script.h"
#include "fuzz/fuzz_support.h"
#include "platform/input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zeph;
    try {
        InputScript script = InputScript::Parse(std::string(fuzz::Text(data, size)), "fuzz");
        Input input;
        for (int frame = 0; frame <= 3600; frame += 7) {
            script.Apply(frame / 60.0, input);
            input.EndFrame();
        }
        // The axes stay within what a stick can give.
        for (const char* axis : {"Horizontal", "Vertical", "Horizontal2", "Vertical2"})
            if (!(input.GetAxisRaw(axis) >= -1 && input.GetAxisRaw(axis) <= 1)) __builtin_trap();
    } catch (const InputScriptError&) {
    }
    return 0;
}
