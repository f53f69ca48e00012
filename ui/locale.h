// The current language's texts by key: one shared table, loaded from
// "localization/<LanguageName>" when the first localizer of a run starts or a language is
// chosen, and the components that put those texts on labels.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/content.h"
#include "platform/scene.h"

namespace zeph {

class TextLabel;
class TextMesh;
class World;

// One entry of a language table, as written: key and text trimmed, "\n" pairs kept.
struct LocaleEntry {
    std::string key;
    std::string text;
    int line;  // 1-based, counting every line ending
};

// Splits a table's text into entries. Lines end at CR LF, LF CR or LF (a lone CR does
// not end a line); the first tab or equals sign separates key from text; a line with
// neither is skipped. Repeated keys are kept here: the loader decides what they mean.
std::vector<LocaleEntry> ParseLocaleTable(std::string_view text);

// Trims white space (ASCII and the Unicode spaces, U+3000 among them) at both ends.
std::string_view TrimLocaleText(std::string_view s);

struct Locale {
    static constexpr const char* STR_LOCALIZATION_KEY = "locale";
    static constexpr const char* STR_LOCALIZATION_PREFIX = "localization/";

    static inline std::optional<std::string> currentLanguage;
    static inline bool currentLanguageHasBeenSet = false;
    static inline std::map<std::string, std::string> CurrentLanguageStrings;
    static inline std::optional<std::string> currentLocalizationText;

    static const std::optional<std::string>& CurrentLanguage() { return currentLanguage; }
    // Loads the table of the language called `name`; falls back to English when it has
    // none. A name that is empty or only white space changes nothing. Returns false when
    // the table held a repeated key: the entries before it stay and the caller must not go
    // on with the language change.
    static bool SetCurrentLanguage(World& world, const std::optional<std::string>& name);
    static bool CurrentLanguageHasBeenSet() { return currentLanguageHasBeenSet; }
    // The stored language number, or the device's when none is stored.
    static int PlayerLanguage(World& world);
    static void SetPlayerLanguage(World& world, int language);

    // Back to the state at process start (each test's world is a fresh run).
    static void Reset();
};

// The text of `key` with every two-character "\n" turned into a line break, or nullopt
// when the table has no such key.
std::optional<std::string> LocalizedString(const std::string& key);

// Sets the label from the table when the key is there and returns true; otherwise the
// label keeps what it shows.
bool SetLocalizedText(TextLabel* label, const std::string& key);

// A display that shows the text of one key of the current table.
class LocalizeBase : public Component {
public:
    std::string localizationKey;

    virtual void UpdateLocale() = 0;

    // The text as stored (the "\n" pairs kept), or empty when the key is absent.
    static std::string GetLocalizedString(const std::string& key);
    // Loads the language's table, stores the number under "locale", refreshes the active
    // text labels. False (nothing stored or refreshed) when the table held a repeated key.
    static bool SetCurrentLanguage(World& world, int language);

    // The language is chosen as the first localizer wakes, before anything starts: code
    // that sets a label at its start (the level number) then finds the table loaded,
    // whatever the order of the objects in the scene.
    void Awake() override { ChooseLanguageOnce(); }
    void Start() final;

protected:
    // The first localizer of a run chooses and loads the language; every one then shows
    // its text.
    virtual void StartStep();
    virtual void FindDisplay() = 0;
    void ChooseLanguageOnce();
};

class Localize : public LocalizeBase {
public:
    Ref<TextLabel> text;
    void UpdateLocale() override;
    static void Describe(TypeBuilder<Localize>& b);
    // A label shown for the first time already carries its table's text in the frame it
    // appears, instead of its scene text until its start step.
    void OnEnable() override;

protected:
    void FindDisplay() override;
};

// A text that names controls: the text of the key followed by ".keys", ".pad" or
// ".touch", after the device the player last used, when the table has it; else the key's
// own (".keys.linked" first while linked aim is on). It changes as soon as the player
// takes up another device or switches the linked aim.
class LocalizeControls : public Localize {
public:
    static void Describe(TypeBuilder<LocalizeControls>& b);
    void UpdateLocale() override;
    void Update() override;

private:
    long shownChanges_ = -1;
    bool shownLinked_ = false;
};

// A lesson's picture drawn for the device in use: the on-screen sticks for touch and a pad,
// key caps for the keyboard. Each list is shown only while its device is the one in use.
class ControlsPicture : public Component {
public:
    std::vector<Ref<GameObject>> sticks;
    std::vector<Ref<GameObject>> keys;
    static void Describe(TypeBuilder<ControlsPicture>& b);
    void OnEnable() override { Show(); }
    void Update() override;

private:
    void Show();
    long shownChanges_ = -1;
};

// The key of `key`'s text for the device the player last used, if the table has one.
std::string ControlsKey(World& world, const std::string& key);
class Input;
// `text` with {W} {A} {S} {D} written as the keyboard's layout prints those keys.
std::string WithKeyCaps(const Input& input, std::string text);

class LocalizeMeshText : public LocalizeBase {
public:
    Ref<TextMesh> text;
    void UpdateLocale() override;
    static void Describe(TypeBuilder<LocalizeMeshText>& b);

protected:
    void FindDisplay() override;
};

}  // namespace zeph
