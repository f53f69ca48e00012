// The interface pass: every widget of an active object, parents before children and
// siblings in their order, so a panel's background is under its buttons and a later
// panel covers an earlier one. Animator looks and scroll views pass down the hierarchy.
#include <algorithm>
#include <cassert>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

#include "engine/render/render_ui_internal.h"
#include "platform/world.h"

namespace zeph {

namespace {

// Asked of every component in the world each frame, most of them shapes: which widget a
// kind of component is, if any, is worked out once per kind, and the kind met last (in a
// run of hundreds of shapes) answers at once.
const RectLayout* RectOf(const Component& cc) {
    Component* c = const_cast<Component*>(&cc);
    enum Widget : uint8_t { kNone, kImage, kLabel, kField, kScroll, kButton };
    thread_local const std::type_info* lastType = nullptr;
    thread_local Widget lastWidget = kNone;
    thread_local std::unordered_map<const std::type_info*, Widget> widgets;
    const std::type_info* type = &typeid(*c);
    if (type != lastType) {
        auto [it, fresh] = widgets.try_emplace(type, kNone);
        if (fresh)
            it->second = detail::ComponentAs<Image>(c)        ? kImage
                         : detail::ComponentAs<TextLabel>(c)  ? kLabel
                         : detail::ComponentAs<InputField>(c) ? kField
                         : detail::ComponentAs<ScrollView>(c) ? kScroll
                         : detail::ComponentAs<Button>(c)     ? kButton
                                                              : kNone;
        lastType = type;
        lastWidget = it->second;
    }
    switch (lastWidget) {
        case kImage: return &detail::ComponentAs<Image>(c)->rect;
        case kLabel: return &detail::ComponentAs<TextLabel>(c)->rect;
        case kField: return &detail::ComponentAs<InputField>(c)->rect;
        case kScroll: return &detail::ComponentAs<ScrollView>(c)->rect;
        case kButton: return &detail::ComponentAs<Button>(c)->rect;
        case kNone: break;
    }
    return nullptr;
}

// What the interface pass draws a component as, in the order it asks (a class that were
// two widgets at once draws as the first), and whether it is a screen; worked out once
// per kind of component.
enum class Drawn : uint8_t { kNone, kImage, kLabel, kField, kButton, kScroll };
struct DrawnAs {
    Drawn as = Drawn::kNone;
    bool screen = false;
};
DrawnAs DrawnAsOf(Component* c) {
    thread_local const std::type_info* lastType = nullptr;
    thread_local DrawnAs last;
    thread_local std::unordered_map<const std::type_info*, DrawnAs> kinds;
    const std::type_info* type = &typeid(*c);
    if (type == lastType) return last;
    auto [it, fresh] = kinds.try_emplace(type);
    if (fresh) {
        DrawnAs& d = it->second;
        d.as = dynamic_cast<const Image*>(c)        ? Drawn::kImage
               : dynamic_cast<const TextLabel*>(c)  ? Drawn::kLabel
               : dynamic_cast<const InputField*>(c) ? Drawn::kField
               : dynamic_cast<const Button*>(c)     ? Drawn::kButton
               : dynamic_cast<ScrollView*>(c)       ? Drawn::kScroll
                                                    : Drawn::kNone;
        d.screen = dynamic_cast<const UiScreen*>(c) != nullptr;
    }
    lastType = type;
    last = it->second;
    return last;
}

bool Live(const Component& c) { return !c.IsDestroyed() && c.enabled(); }

void Grow(std::optional<SDL_FRect>& box, const SDL_FRect& r) {
    if (!box) {
        box = r;
        return;
    }
    float x0 = std::min(box->x, r.x), y0 = std::min(box->y, r.y);
    float x1 = std::max(box->x + box->w, r.x + r.w), y1 = std::max(box->y + box->h, r.y + r.h);
    box = SDL_FRect{x0, y0, x1 - x0, y1 - y0};
}

// An object's own move on the screen: its transform's local x and y, read as reference
// pixels (y up), so a script can slide a panel or stack the rows of a list.
Vec2 LocalShift(const GameObject& go, const RenderContext& ctx) {
    Vec3 p = go.transform.localPosition();
    return {p.x * ctx.UiScale(), -p.y * ctx.UiScale()};
}

// The screen area of an object's widgets (if `includeSelf`) and of its active children's,
// as laid out, before the object's own move.
void Bounds(const GameObject& go, const RenderContext& ctx, bool includeSelf, Vec2 shift,
            std::optional<SDL_FRect>& box) {
    if (go.IsDestroyed() || !go.activeSelf()) return;
    if (includeSelf)
        for (auto& c : go.components())
            if (const RectLayout* r = Live(*c) ? RectOf(*c) : nullptr) {
                SDL_FRect area = ctx.UiRect(*r);
                Grow(box, SDL_FRect{area.x + shift.x, area.y + shift.y, area.w, area.h});
            }
    for (Transform* child : go.transform.children()) {
        Vec2 s = LocalShift(child->gameObject(), ctx);
        Bounds(child->gameObject(), ctx, true, Vec2{shift.x + s.x, shift.y + s.y}, box);
    }
}

class UiPass {
public:
    UiPass(World& world, RenderContext& ctx) : ctx_(ctx), cache_(GetUiCache(ctx)), world_(world) {}

    void Run() {
        // Roots in the order their first widget was made: the shipped screens under one
        // root, anything a script spawned later on top.
        if (cache_.rootsStamp != world_.compositionStamp()) FollowRoots();
        ctx_.uiHits.clear();
        ctx_.hudAreas.clear();
        for (Transform* root : cache_.roots) Draw(root->gameObject(), UiState{});
        ApplyClip(ctx_, std::nullopt);
    }

private:
    void FollowRoots() {
        UiCache& k = cache_;
        auto add = [&k](Component& c) {
            if (!RectOf(c)) return;
            k.widgetHolders.insert(&c.gameObject());
            Transform* t = &c.transform();
            while (t->parent()) t = t->parent();
            if (k.rootSet.insert(t).second) k.roots.push_back(t);
        };
        bool follow = k.rootsStructure == world_.structureStamp() && world_.RemovedSince(k.rootsRemoved, k.gone);
        for (const GameObject* o : k.gone) follow = follow && !k.widgetHolders.count(o);
        if (follow) {
            world_.ForEachComponentSince(k.rootsNewest, add);
#ifndef NDEBUG
            // The roots kept must be the ones a walk gathers; debug and sanitizer builds check.
            std::vector<Transform*> kept = k.roots;
            k.roots.clear();
            k.rootSet.clear();
            k.widgetHolders.clear();
            world_.ForEachComponent(add);
            assert(kept == k.roots && "the interface's roots went astray from the world");
#endif
        } else {
            k.roots.clear();
            k.rootSet.clear();
            k.widgetHolders.clear();
            world_.ForEachComponent(add);
        }
        k.rootsStamp = world_.compositionStamp();
        k.rootsStructure = world_.structureStamp();
        k.rootsNewest = world_.newestObject();
        k.rootsRemoved = world_.removedCount();
    }

    void Draw(GameObject& go, UiState state) {
        if (go.IsDestroyed() || !go.activeSelf()) return;
        state.placement = state.placement.Then(UiPlacement{1, LocalShift(go, ctx_)});
        if (auto* animator = go.GetComponent<Animator>(); animator && Live(*animator))
            if (const StateLook* look = animator->CurrentLook()) {
                std::optional<SDL_FRect> box;
                Bounds(go, ctx_, true, Vec2{0, 0}, box);
                Vec2 centre = box ? Vec2{box->x + box->w / 2, box->y + box->h / 2}
                                  : Vec2{ctx_.width * 0.5f, ctx_.height * 0.5f};
                LookEffect e = EvaluateLook(*look, animator->stateTime(), centre, ctx_.UiScale());
                state.placement = state.placement.Then(e.placement);
                state.tint = Multiply(state.tint, e.tint);
            }
        // Blinked out or faded to nothing: the whole branch is hidden.
        if (state.tint.a <= 0) return;

        for (auto& c : go.components())
            if (DrawnAsOf(c.get()).screen && Live(*c)) state.screen = detail::ComponentAs<UiScreen>(c.get());

        ScrollView* scroll = nullptr;
        for (auto& c : go.components()) {
            if (!Live(*c)) continue;
            switch (DrawnAsOf(c.get()).as) {
                case Drawn::kImage: {
                    const Image* image = detail::ComponentAs<Image>(c.get());
                    DrawImage(*image, state, ctx_, cache_);
                    if (state.screen && !state.screen->modal)
                        ctx_.hudAreas.push_back(state.placement.Apply(ctx_.UiRect(image->rect)));
                    break;
                }
                case Drawn::kLabel: DrawLabel(*detail::ComponentAs<TextLabel>(c.get()), state, ctx_, cache_); break;
                case Drawn::kField: {
                    const InputField* field = detail::ComponentAs<InputField>(c.get());
                    DrawInputField(*field, state, ctx_, cache_);
                    Touchable(c, state.placement.Apply(ctx_.UiRect(field->rect)), state);
                    break;
                }
                case Drawn::kButton: {
                    const Button* button = detail::ComponentAs<Button>(c.get());
                    bool focused = state.screen && state.screen->focusVisible && state.screen->focus.get() == button;
                    DrawButton(*button, state, focused, ctx_, cache_);
                    if (focused) KeepInView(ButtonArea(*button, state, ctx_), state);
                    Touchable(c, ButtonArea(*button, state, ctx_), state);
                    break;
                }
                case Drawn::kScroll:
                    if (!scroll) scroll = detail::ComponentAs<ScrollView>(c.get());
                    break;
                case Drawn::kNone: break;
            }
        }

        UiState inner = state;
        if (scroll) {
            SDL_FRect area = ctx_.UiRect(scroll->rect);
            Touchable(go.components().front(), state.placement.Apply(area), state, scroll);
            inner.clip = IntersectClip(state.clip, state.placement.Apply(area));
            inner.scroll = scroll;
            if (inner.clip->w <= 0 || inner.clip->h <= 0) return;
            inner.placement = state.placement.Then(UiPlacement{1, Vec2{0, -ScrollOffset(go, *scroll, area)}});
            ApplyClip(ctx_, inner.clip);
        }
        for (Transform* child : go.transform.children()) Draw(child->gameObject(), inner);
        if (scroll) ApplyClip(ctx_, state.clip);
    }

    // How far the content moves up: nothing at the top (1), and at the bottom (0) far
    // enough that the lowest widget of the content rests on the view's lower edge.
    float ScrollOffset(const GameObject& go, ScrollView& view, const SDL_FRect& area) const {
        std::optional<SDL_FRect> content;
        Bounds(go, ctx_, false, Vec2{0, 0}, content);
        if (!content) return 0;
        float below = std::max(0.0f, (content->y + content->h) - (area.y + area.h));
        // Kept in reference pixels, so a drag of so many moves the content as far.
        view.overflow = below / std::max(ctx_.UiScale(), 1e-3f);
        return (1 - Clamp01(view.verticalNormalizedPosition)) * below;
    }

    // The keys moved the focus to a row the list hides: the list scrolls it into view
    // (from the next frame on).
    void KeepInView(const SDL_FRect& area, const UiState& state) {
        if (!state.scroll || !state.clip) return;
        const SDL_Rect& view = *state.clip;
        float unit = std::max(ctx_.UiScale(), 1e-3f);
        const float ring = 20 * unit;  // the focus ring around the button shows too
        float below = (area.y + area.h + ring) - static_cast<float>(view.y + view.h);
        float above = static_cast<float>(view.y) - (area.y - ring);
        if (below > 0) state.scroll->ScrollBy(below / unit);
        else if (above > 0) state.scroll->ScrollBy(-above / unit);
    }

    void Touchable(const std::shared_ptr<Component>& c, const SDL_FRect& area, const UiState& state,
                   Component* self = nullptr) {
        std::weak_ptr<Component> widget = self ? self->weak_from_this() : std::weak_ptr<Component>(c);
        ctx_.uiHits.push_back({widget, area, state.clip});
    }

    RenderContext& ctx_;
    UiCache& cache_;
    World& world_;
};

}  // namespace

bool LabelFitsItsBox(const TextLabel& label, RenderContext& ctx) { return LabelFits(label, ctx, GetUiCache(ctx)); }

std::u32string UndrawableCharacters(const TextLabel& label, RenderContext& ctx) {
    TextRenderer& text = GetUiCache(ctx).text;
    auto missing = text.Missing(text.language(), label.text);
    return std::u32string(missing.begin(), missing.end());
}

void DrawUi(World& world, RenderContext& ctx) {
    if (!ctx.sdl || ctx.width <= 0 || ctx.height <= 0) return;
    UiPass(world, ctx).Run();
}

}  // namespace zeph
