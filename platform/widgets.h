// Interface widgets, laid out in screen space by anchors: text labels, images with a
// tint and fill, a text input field, a scroll view, and text shown in the world.
// Panels are plain objects shown and hidden with SetActive.
#pragma once

#include <string>

#include "platform/scene.h"

namespace zeph {

// Where a widget sits on the screen: anchor in 0..1 of the screen (0,0 bottom left),
// offset and size in reference pixels of a 1080 x 1920 portrait screen, scaled to fit.
struct RectLayout {
    Vec2 anchor{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 offset{0, 0};
    Vec2 size{200, 60};
};

template <>
struct FieldCodec<RectLayout> {
    static void Read(const Json& j, RectLayout& out, LoadContext& ctx);
};

class TextLabel : public Component {
public:
    std::string text;
    float fontSize = 48;
    Color color{1, 1, 1, 1};
    std::string align = "center";  // left, center, right
    RectLayout rect;
    static void Describe(TypeBuilder<TextLabel>& b);
};

// Text placed in the world (on an astronaut, say) rather than on the screen.
class TextMesh : public Component {
public:
    std::string text;
    float characterSize = 1;
    Color color{1, 1, 1, 1};
    static void Describe(TypeBuilder<TextMesh>& b);
};

class Image : public Component {
public:
    std::string sprite;  // content/sprites/NAME.png, or empty for a plain rectangle
    Color color{1, 1, 1, 1};
    float fillAmount = 1;  // 0..1, filled from the bottom
    RectLayout rect;
    static void Describe(TypeBuilder<Image>& b);
};

class InputField : public Component {
public:
    std::string text;
    int characterLimit = 0;  // 0: no limit; counted in UTF-16 units
    RectLayout rect;
    static void Describe(TypeBuilder<InputField>& b);
};

class ScrollView : public Component {
public:
    float verticalNormalizedPosition = 1;  // 1 top, 0 bottom
    RectLayout rect;
    static void Describe(TypeBuilder<ScrollView>& b);
    // Content changed size this frame: lay it out now rather than at the next draw.
    void ForceLayout() { ++layoutPasses_; }
    int layoutPasses() const { return layoutPasses_; }

private:
    int layoutPasses_ = 0;
};

void RegisterWidgetComponents(ComponentRegistry& registry);

}  // namespace zeph
