// The language menu: one operation per language button, bound to the buttons in content.
#pragma once

#include "platform/content.h"
#include "platform/scene.h"

namespace zeph {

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

private:
    // Button sound, load and store the language, then the scene again from its start.
    void Choose(int language);
};

}  // namespace zeph
