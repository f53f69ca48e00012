// The desktop as the game's device: its language from SDL's preferred locales.
#pragma once

#include <optional>
#include <string_view>

#include "platform/device.h"

namespace zeph {

// A locale's language and country codes ("pt", "BR"; country may be empty) as a number of
// the game's language numbering; Unknown for a language the numbering lacks.
int LanguageNumberFromLocale(std::string_view language, std::string_view country);

class SdlDevice : public Device {
public:
    // `languageOverride` replaces the desktop's language for this run.
    explicit SdlDevice(std::optional<int> languageOverride = std::nullopt);
    int SystemLanguageNumber() const override { return language_; }
    void Quit() override { quit_ = true; }
    bool QuitRequested() const override { return quit_; }
    // In a window run the desktop opens the address (SDL's URL opener); headless it is
    // only listed.
    void OpenURL(const std::string& url) override;
    void SetDesktopOpensUrls(bool on) { desktopOpensUrls_ = on; }

private:
    bool desktopOpensUrls_ = false;
    int language_;
    bool quit_ = false;
};

}  // namespace zeph
