// A language table as translators deliver it (any bytes, any line ends): split into
// entries, then loaded as the game's current language and looked up key by key.
#include "fuzz/fuzz_support.h"
#include "ui/locale.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zeph;
    const std::string_view text = fuzz::Text(data, size);
    auto entries = ParseLocaleTable(text);
    static const bool made = std::filesystem::create_directories(fuzz::ScratchContent() / "localization");
    (void)made;
    fuzz::WriteFile(fuzz::ScratchContent() / "localization" / "English", text);
    {
        fuzz::QuietWorld q;
        Locale::Reset();
        Locale::SetCurrentLanguage(*q.world, std::string("English"));
        for (auto& e : entries) (void)LocalizedString(std::string(e.key));
    }
    Locale::Reset();
    return 0;
}
