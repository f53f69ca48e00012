/*
 * Switches the game's language when a language button is pressed. Each setter passes its
 * language's number to Choose, which swaps the shared text table through LocalizeBase and then
 * loads the active scene again. The table is static, so it outlives the old scene, and the
 * reloaded labels read the new texts as they start.
 */
#include "ui/language_manager.h"

#include "platform/device.h"
#include "platform/world.h"
#include "ui/locale.h"
#include "ui/sound_manager.h"

namespace zeph {

void LanguageManager::Describe(TypeBuilder<LanguageManager>& b) {
    // Content binds its buttons to the quoted names, so a rename has to be made on both sides.
    b.Method("SetEnglish", &LanguageManager::SetEnglish)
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

void LanguageManager::Choose(int language) {
    // The sound is requested before the load, so a refused language still gets its click.
    if (SoundManager* sound = SoundManager::instance) sound->RandomizeSfx({sound->buttonSound});
    // A table with a repeated key gives false, and the running scene is then left alone.
    if (!LocalizeBase::SetCurrentLanguage(world(), language)) return;
    world().LoadScene(world().activeSceneName());
}

using L = SystemLanguage;
// The enum's value is also what is stored as the player's choice, so renumbering SystemLanguage
// would change the language of existing profiles.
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
