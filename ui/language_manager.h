// The language menu: one operation per language button, bound to the buttons in content.
#pragma once

#include <map>

#include "platform/content.h"
#include "platform/scene.h"

namespace zeph {

class Button;

class LanguageManager : public Component {
public:
    void SetEnglish();
    void SetSpanish();
    void SetFrench();
    void SetUkrainian();
    void SetRussian();
    void SetItalian();
    void SetPortuguese();
    void SetPolish();
    void SetTurkish();
    void SetGerman();
    void SetNorwegian();
    void SetDutch();
    void SetJapanese();

    static void Describe(TypeBuilder<LanguageManager>& b);
    // The list opens with the language in use marked, and the keys start on it.
    void OnEnable() override;
    // The colour of the language in use; the others keep the colour the content gave.
    Color currentColor{0.16f, 0.62f, 0.34f, 1};

private:
    // Button sound, load and store the language, then the scene again from its start.
    void Choose(int language);
    std::map<const Button*, Color> ownColors_;
};

}  // namespace zeph
