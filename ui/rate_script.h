// One star button of the rating prompt. A rating of 1 to 3 is only recorded; 4 or 5 also
// ask the store for its in-app review and close the prompt.
#pragma once

#include <vector>

#include "platform/content.h"
#include "platform/math.h"
#include "platform/scene.h"
#include "platform/widgets.h"

namespace zeph {

class UIManager;

class RateScript : public Component {
public:
    std::vector<Ref<Image>> starsImgs;  // the prompt's five stars, first to fifth
    int starNumber = 0;                 // this button's star, 1 to 5
    Color starSprite;                   // tint of a filled star
    Color emtpySprite;                  // tint of an empty star
    Ref<UIManager> uIManager;
    Ref<GameObject> OkButton;           // shown after a rating of 1 to 3

    static void Describe(TypeBuilder<RateScript>& b);

    void Start() override;
    void PressStar();
    void PlaceStars(int number);

private:
    bool closing_ = false;
};

}  // namespace zeph
