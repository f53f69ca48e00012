/*
 * Runs the language menu: it marks the button of the language in use when the menu is enabled and
 * switches language when a button is pressed. Each language operation passes its SystemLanguage
 * number to Choose, which loads and stores the language and then reloads the scene. Buttons and
 * languages are matched by text, "Set" plus the language's name, so handler names, the names
 * registered here and Locale's language names must agree.
 */
#include "ui/language_manager.h"

#include <functional>
#include <vector>

#include "platform/device.h"
#include "platform/widgets.h"
#include "platform/world.h"
#include "ui/locale.h"
#include "ui/sound_manager.h"

namespace zeph {

// A new language needs its method registered under "Set" plus the name Locale holds, such as
// "SetGerman" for "German"; with another spelling OnEnable would never mark its button.
void LanguageManager::Describe(TypeBuilder<LanguageManager>& b) {
    b.Field("currentColor", &LanguageManager::currentColor)
        .Method("SetEnglish", &LanguageManager::SetEnglish)
        .Method("SetSpanish", &LanguageManager::SetSpanish)
        .Method("SetFrench", &LanguageManager::SetFrench)
        .Method("SetUkrainian", &LanguageManager::SetUkrainian)
        .Method("SetRussian", &LanguageManager::SetRussian)
        .Method("SetItalian", &LanguageManager::SetItalian)
        .Method("SetPortuguese", &LanguageManager::SetPortuguese)
        .Method("SetPolish", &LanguageManager::SetPolish)
        .Method("SetTurkish", &LanguageManager::SetTurkish)
        .Method("SetGerman", &LanguageManager::SetGerman)
        .Method("SetNorwegian", &LanguageManager::SetNorwegian)
        .Method("SetDutch", &LanguageManager::SetDutch)
        .Method("SetJapanese", &LanguageManager::SetJapanese);
}

void LanguageManager::OnEnable() {
    const std::optional<std::string>& current = Locale::CurrentLanguage();
    UiScreen* screen = GetComponent<UiScreen>();
    std::vector<Button*> buttons;
    // A std::function, because the lambda calls itself by name to walk the whole subtree.
    std::function<void(Transform&)> gather = [&](Transform& t) {
        if (Button* b = t.gameObject().GetComponent<Button>()) buttons.push_back(b);
        for (Transform* k : t.children()) gather(*k);
    };
    gather(transform());
    for (Button* b : buttons) {
        // A prefix test: buttons with other handlers keep their colour and never take the focus.
        if (b->handler.rfind("Set", 0) != 0) continue;
        // emplace leaves an existing entry alone, so the colour from the first enable is kept.
        // Reading b->color afresh each time could save the mark itself as the button's own colour.
        auto own = ownColors_.emplace(b, b->color).first->second;
        // Before any language has been set, current is empty and no button is marked.
        const bool inUse = current && b->handler == "Set" + *current;
        b->color = inUse ? currentColor : own;
        if (inUse && screen) screen->focus = b;
    }
}

// When loading fails, the scene is not reloaded and the menu stays as it is. A missing
// SoundManager skips only the sound.
void LanguageManager::Choose(int language) {
    if (SoundManager* sound = SoundManager::instance) sound->RandomizeSfx({sound->buttonSound});
    if (!LocalizeBase::SetCurrentLanguage(world(), language)) return;
    world().LoadScene(world().activeSceneName());
}

using L = SystemLanguage;
void LanguageManager::SetEnglish() { Choose(static_cast<int>(L::English)); }
void LanguageManager::SetSpanish() { Choose(static_cast<int>(L::Spanish)); }
void LanguageManager::SetFrench() { Choose(static_cast<int>(L::French)); }
void LanguageManager::SetUkrainian() { Choose(static_cast<int>(L::Ukrainian)); }
void LanguageManager::SetRussian() { Choose(static_cast<int>(L::Russian)); }
void LanguageManager::SetItalian() { Choose(static_cast<int>(L::Italian)); }
void LanguageManager::SetPortuguese() { Choose(static_cast<int>(L::Portuguese)); }
void LanguageManager::SetPolish() { Choose(static_cast<int>(L::Polish)); }
void LanguageManager::SetTurkish() { Choose(static_cast<int>(L::Turkish)); }
void LanguageManager::SetGerman() { Choose(static_cast<int>(L::German)); }
void LanguageManager::SetNorwegian() { Choose(static_cast<int>(L::Norwegian)); }
void LanguageManager::SetDutch() { Choose(static_cast<int>(L::Dutch)); }
void LanguageManager::SetJapanese() { Choose(static_cast<int>(L::Japanese)); }

}  // namespace zeph
