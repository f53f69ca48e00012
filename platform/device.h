// The device the game runs on: its language, web addresses handed to it, and the way out
// of the application.
#pragma once

#include <string>
#include <vector>

namespace zeph {

// Languages by the numbers the preference "locale" stores. Only the numbers matter; the
// names give the table each one reads (see ui/locale.h).
enum class SystemLanguage : int {
    Afrikaans = 0, Arabic = 1, Basque = 2, Belarusian = 3, Bulgarian = 4, Catalan = 5,
    Chinese = 6, Czech = 7, Danish = 8, Dutch = 9, English = 10, Estonian = 11, Faroese = 12,
    Finnish = 13, French = 14, German = 15, Greek = 16, Hebrew = 17, Hungarian = 18,
    Icelandic = 19, Indonesian = 20, Italian = 21, Japanese = 22, Korean = 23, Latvian = 24,
    Lithuanian = 25, Norwegian = 26, Polish = 27, Portuguese = 28, Romanian = 29, Russian = 30,
    SerboCroatian = 31, Slovak = 32, Slovenian = 33, Spanish = 34, Swedish = 35, Thai = 36,
    Turkish = 37, Ukrainian = 38, Vietnamese = 39, ChineseSimplified = 40,
    ChineseTraditional = 41, Unknown = 42,
};
constexpr int kLanguageCount = 43;

// The name of a language number ("Japanese" for 22), or "Unknown" for a number outside
// the numbering.
const char* SystemLanguageName(int language);

class Device {
public:
    virtual ~Device() = default;
    // The device's language as a number of SystemLanguage; Unknown when it has none of them.
    virtual int SystemLanguageNumber() const = 0;
    // Asks the run to end after the current frame: the run loop stops, the preferences are
    // saved and the process exits with status 0. Nothing is torn down inside the call.
    virtual void Quit() = 0;
    virtual bool QuitRequested() const = 0;
    // Hands a web address to the device (its browser or store app). Every address is also
    // kept, in order, for the run's report; a device without a desktop opens nothing.
    virtual void OpenURL(const std::string& url) { openedUrls_.push_back(url); }
    const std::vector<std::string>& openedUrls() const { return openedUrls_; }
    // The device's unique identifier, as the backend login uses it; empty when the run
    // has none.
    const std::string& UniqueIdentifier() const { return uniqueIdentifier_; }
    void SetUniqueIdentifier(std::string id) { uniqueIdentifier_ = std::move(id); }

private:
    std::vector<std::string> openedUrls_;
    std::string uniqueIdentifier_;
};

// A device with a set language (tests, a run that overrides the desktop's language).
class FixedDevice : public Device {
public:
    explicit FixedDevice(int language = static_cast<int>(SystemLanguage::Unknown)) : language_(language) {}
    int SystemLanguageNumber() const override { return language_; }
    void SetSystemLanguage(int language) { language_ = language; }
    void Quit() override { quit_ = true; }
    bool QuitRequested() const override { return quit_; }

private:
    int language_;
    bool quit_ = false;
};

}  // namespace zeph
