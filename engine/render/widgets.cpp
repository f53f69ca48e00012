/*
 * Ties the interface widgets to content loading and sets the keyboard focus state of a screen as
 * it is enabled. Registration gives each component type a name, its Describe pairs content keys
 * with members, and a rect field is read by the layout codec here, key by key. UiScreen alone also
 * has behaviour: OnEnable resets its focus and clears the focus mark on the other screens found in
 * the world.
 */
#include "platform/widgets.h"
#include "platform/world.h"

namespace zeph {

// Keys may come in any order, and one left out keeps the value `out` already had. Fail must not
// return: `target` is null for an unknown key and is dereferenced just below. The key is pushed
// onto the path while its value is read, so an error in "size" is reported under ".size".
void FieldCodec<RectLayout>::Read(const Json& j, RectLayout& out, LoadContext& ctx) {
    if (!j.is_object()) ctx.Fail(std::string("expected {anchor, pivot, offset, size}, got ") + JsonTypeName(j));
    for (auto& [key, value] : j.items()) {
        Vec2* target = key == "anchor" ? &out.anchor
                       : key == "pivot" ? &out.pivot
                       : key == "offset" ? &out.offset
                       : key == "size"   ? &out.size
                                         : nullptr;
        if (!target) ctx.Fail("unknown key '" + key + "' in a layout (anchor, pivot, offset, size)");
        ctx.PushPath("." + key);
        FieldCodec<Vec2>::Read(value, *target, ctx);
        ctx.PopPath();
    }
}

void TextLabel::Describe(TypeBuilder<TextLabel>& b) {
    b.Field("text", &TextLabel::text)
        .Field("fontSize", &TextLabel::fontSize, FieldRange{0, 500})
        .Field("color", &TextLabel::color)
        .Field("align", &TextLabel::align)
        .Field("rect", &TextLabel::rect)
        .Field("minFontScale", &TextLabel::minFontScale);
}

void TextMesh::Describe(TypeBuilder<TextMesh>& b) {
    b.Field("text", &TextMesh::text).Field("characterSize", &TextMesh::characterSize, FieldRange{0, 100}).Field("color", &TextMesh::color);
}

void Image::Describe(TypeBuilder<Image>& b) {
    b.Field("sprite", &Image::sprite)
        .Field("color", &Image::color)
        .Field("fillAmount", &Image::fillAmount)
        .Field("rect", &Image::rect)
        .Field("cornerRadius", &Image::cornerRadius);
}

void InputField::Describe(TypeBuilder<InputField>& b) {
    b.Field("text", &InputField::text)
        .Field("characterLimit", &InputField::characterLimit, FieldRange{0, 1e5})
        .Field("rect", &InputField::rect)
        .Field("placeholder", &InputField::placeholder);
}

void ScrollView::Describe(TypeBuilder<ScrollView>& b) {
    b.Field("verticalNormalizedPosition", &ScrollView::verticalNormalizedPosition).Field("rect", &ScrollView::rect);
}

void Button::Describe(TypeBuilder<Button>& b) {
    b.Field("handler", &Button::handler)
        .Field("target", &Button::target)
        .Field("interactable", &Button::interactable)
        .Field("rect", &Button::rect)
        .Field("color", &Button::color)
        .Field("disabledColor", &Button::disabledColor)
        .Field("cornerRadius", &Button::cornerRadius);
}

// `focus` and `focusVisible` have no key here: they are running state, which OnEnable sets from
// `firstFocus`.
void UiScreen::Describe(TypeBuilder<UiScreen>& b) {
    b.Field("modal", &UiScreen::modal).Field("backButton", &UiScreen::backButton).Field("firstFocus", &UiScreen::firstFocus)
        .Field("anyKey", &UiScreen::anyKey);
}

void UiScreen::OnEnable() {
    focus = firstFocus;
    focusVisible = false;
    // The other screens keep their `focus` and lose only its visibility, so no two screens show
    // one at once after this.
    for (UiScreen* other : world().FindObjectsOfType<UiScreen>())
        if (other != this) other->focusVisible = false;
}

void RegisterWidgetComponents(ComponentRegistry& registry) {
    registry.Add<TextLabel>("TextLabel");
    registry.Add<Button>("Button");
    registry.Add<UiScreen>("UiScreen");
    registry.Add<TextMesh>("TextMesh");
    registry.Add<Image>("Image");
    registry.Add<InputField>("InputField");
    registry.Add<ScrollView>("ScrollView");
}

}  // namespace zeph
