// The interface pass and text, drawn by SDL's software renderer into a plain surface:
// no display needed. Pixels are read back to check what a player would see.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/render/render_context.h"
#include "engine/render/ui_cache.h"
#include "platform/animation.h"
#include "platform/widgets.h"
#include "tests/test_support.h"

namespace zeph {
namespace {

// Draws text and interface widgets into a surface in memory and measures the pixels that come out.
// A Canvas owns the surface, its software renderer and the render context that DrawText and DrawUi
// take; a test draws, then reads one pixel with At or the bounding box of bright pixels with Lit.
// Drawing adds to what is already there, so a test that compares two pictures calls Clear in
// between. UiFixture adds a world of game objects laid out in reference pixels, which run upwards
// from the bottom-left corner, while surface pixels run downwards at half that size. Line and font
// caching is checked through counts kept by the text renderer, not through pixels.
struct Box {
    int x0, y0, x1, y1;  // inclusive
    // Dividing by 2.0f keeps the half pixel: columns 0 to 3 have their centre at 1.5, where
    // integer division would give 1.
    float cx() const { return (x0 + x1) / 2.0f; }
    float cy() const { return (y0 + y1) / 2.0f; }
};

// A phone-shaped drawing surface at half the reference size, like the desktop window.
class Canvas {
public:
    explicit Canvas(int w = 540, int h = 960) {
        log.SetEcho(false);
        // RGBA32 fixes the byte order in memory as red, green, blue, alpha on any machine, which
        // At and Lit rely on when they index p[0] to p[3].
        surface_ = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
        // The renderer draws straight into surface_ but does not own it, so the destructor has to
        // free both.
        ctx.sdl = SDL_CreateSoftwareRenderer(surface_);
        ctx.width = w;
        ctx.height = h;
        ctx.log = &log;
        ctx.contentRoot = ZEPH_SOURCE_CONTENT_DIR;
        Clear();
    }
    ~Canvas() {
        ctx.uiCache.reset();  // textures before their renderer
        // The renderer goes before the surface, because it still refers to the surface as its
        // target.
        SDL_DestroyRenderer(ctx.sdl);
        SDL_FreeSurface(surface_);
    }
    void Clear() {
        // Opaque black is the background that Lit measures against: a cleared canvas has no
        // channel above 0, so even Lit(1) finds nothing.
        SDL_SetRenderDrawColor(ctx.sdl, 0, 0, 0, 255);
        SDL_RenderClear(ctx.sdl);
    }
    SDL_Color At(int x, int y) {
        // SDL may hold draw calls back in a batch; without the flush the surface could still show
        // the picture from before them.
        SDL_RenderFlush(ctx.sdl);
        // Rows are pitch bytes apart, which may be more than four times the width. Nothing checks
        // the range, so x and y must lie on the surface.
        const Uint8* p = static_cast<const Uint8*>(surface_->pixels) + y * surface_->pitch + x * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    // Where pixels brighter than half lie, in any channel.
    std::optional<Box> Lit(int threshold = 128) {
        SDL_RenderFlush(ctx.sdl);
        std::optional<Box> box;
        for (int y = 0; y < surface_->h; ++y)
            for (int x = 0; x < surface_->w; ++x) {
                const Uint8* p = static_cast<const Uint8*>(surface_->pixels) + y * surface_->pitch + x * 4;
                // One channel at the threshold is enough, so pure red or blue counts as lit. With
                // a threshold of 1, anything but pure black counts.
                if (p[0] < threshold && p[1] < threshold && p[2] < threshold) continue;
                // The box starts as the first lit pixel and grows from there. If none is found it
                // stays empty, so callers test the result before using it.
                if (!box) box = Box{x, y, x, y};
                box->x0 = std::min(box->x0, x), box->x1 = std::max(box->x1, x);
                box->y0 = std::min(box->y0, y), box->y1 = std::max(box->y1, y);
            }
        return box;
    }
    TextRenderer& text() { return GetUiCache(ctx).text; }

    // Declared before ctx, which keeps a pointer to it: members are destroyed in reverse order, so
    // the log outlives the context.
    Log log;
    RenderContext ctx;

private:
    SDL_Surface* surface_;
};

const Color kWhite{1, 1, 1, 1};

TEST(Text, IsCentredOnItsAnchor) {
    Canvas c;
    DrawText(c.ctx, "ZEPHRANA", {270, 480}, 48, kWhite);
    auto box = c.Lit();
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->cx(), 270, 3);
    EXPECT_NEAR(box->cy(), 480, 4);
    // Capitals of a 48 px font stand about 35 px tall.
    EXPECT_NEAR(box->y1 - box->y0, 35, 6);
}

TEST(Text, AlignsLeftAndRightOfItsAnchor) {
    Canvas c;
    DrawText(c.ctx, "HELLO", {100, 300}, 40, kWhite, -1);
    auto left = c.Lit();
    // Without this the second Lit would span both words and report the left one's edge as x0.
    c.Clear();
    DrawText(c.ctx, "HELLO", {440, 300}, 40, kWhite, +1);
    auto right = c.Lit();
    ASSERT_TRUE(left && right);
    EXPECT_NEAR(left->x0, 100, 5);
    // Text centred on x = 100 would start well left of it; starting at 100 and passing 150 shows
    // that the whole word lies to the right of the anchor.
    EXPECT_GT(left->x1, 150);
    EXPECT_NEAR(right->x1, 440, 5);
    EXPECT_LT(right->x0, 390);
}

TEST(Text, LineBreaksDrawSeveralLinesAroundTheAnchor) {
    Canvas c;
    DrawText(c.ctx, "ONE\nTWO\nSIX", {270, 480}, 40, kWhite);
    auto box = c.Lit();
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->cy(), 480, 4);
    float line = c.text().LineHeight(40);
    // The 29 is the capital height at 40 px, by the same ratio as 35 at 48 px: about 0.73 of the
    // size.
    EXPECT_NEAR(box->y1 - box->y0, 2 * line + 29, 8);  // two line steps plus one capital height
    // Blank rows between the lines.
    int blankRows = 0;
    // Counts the rows inside the box with no bright pixel. The inner loop stops at the first one
    // it meets, and the two gaps together must give at least 10 blank rows.
    for (int y = box->y0; y <= box->y1; ++y) {
        bool any = false;
        for (int x = box->x0; x <= box->x1 && !any; ++x) any = c.At(x, y).r > 128;
        blankRows += any ? 0 : 1;
    }
    EXPECT_GE(blankRows, 10);
}

TEST(Text, TakesTheColourItIsGiven) {
    Canvas c;
    DrawText(c.ctx, "III", {270, 480}, 60, Color{1, 0.2f, 0, 1});
    auto box = c.Lit();
    ASSERT_TRUE(box);
    // With three equal letters the centre of the box falls on the stem of the middle one, so the
    // sample is solid ink and not an edge blended with the background. Green 0.2 comes out as 0.2
    // * 255 = 51.
    SDL_Color mid = c.At(static_cast<int>(box->cx()), static_cast<int>(box->cy()));
    EXPECT_GT(mid.r, 230);
    EXPECT_NEAR(mid.g, 51, 12);
    EXPECT_LT(mid.b, 12);
}

TEST(Text, CacheStaysBoundedWhileALabelChangesEveryFrame) {
    Canvas c;
    TextRenderer& text = c.text();
    DrawText(c.ctx, "Altitude 12 m", {270, 480}, 40, kWhite);
    size_t once = text.cachedLines();
    DrawText(c.ctx, "Altitude 12 m", {100, 200}, 40, Color{1, 0, 0, 0.5f});
    EXPECT_EQ(text.cachedLines(), once) << "the same text at the same size is one texture, whatever its colour";
    // No EndFrame is called here, so lines are not let go for their age; only the cap on their
    // number can hold the cache down while some 700 different texts go by.
    for (int frame = 0; frame < 700; ++frame)
        DrawText(c.ctx, "Altitude " + std::to_string(frame) + " m", {270, 480}, 40, kWhite);
    EXPECT_LE(text.cachedLines(), text.maxCachedLines());
    // The lower bound shows that reaching the cap does not throw out nearly everything, which
    // would make the lines still in use be rendered again.
    EXPECT_GE(text.cachedLines(), text.maxCachedLines() / 2);
}

TEST(Text, FramesLetGoOfLinesNoLongerDrawnAndKeepTheOnesOnScreen) {
    Canvas c;
    TextRenderer& text = c.text();
    const size_t keep = TextRenderer::kKeepFrames;
    // A steady title, a label that blinks out for a third of a second, and an altitude
    // that changes every frame.
    for (int frame = 0; frame < 400; ++frame) {
        DrawText(c.ctx, "Time to land!", {270, 100}, 40, kWhite);
        // Shown for 20 frames and gone for 20, so the line survives its gap only while kKeepFrames
        // is longer than that.
        if (frame % 40 < 20) DrawText(c.ctx, "LOW", {270, 300}, 40, kWhite);
        DrawText(c.ctx, std::to_string(frame) + " m", {270, 480}, 40, kWhite);
        EndFrame(c.ctx);
        // The altitude text is new in each frame, so at most one such line per kept frame remains,
        // plus the title and the blinking label.
        ASSERT_LE(text.cachedLines(), keep + 2) << "frame " << frame;
    }
    size_t before = text.cachedLines();
    // The last LOW was drawn in frame 379, 20 frames before the loop ended. If either line had
    // been dropped, drawing it again would add an entry and change the count.
    DrawText(c.ctx, "Time to land!", {270, 100}, 40, kWhite);
    DrawText(c.ctx, "LOW", {270, 300}, 40, kWhite);
    EXPECT_EQ(text.cachedLines(), before) << "the lines drawn all along are still kept";
    // Runs keep + 1 frames, one more than a line may go undrawn, so LOW, drawn just above, runs
    // out as well.
    for (size_t frame = 0; frame <= keep; ++frame) {
        DrawText(c.ctx, "Time to land!", {270, 100}, 40, kWhite);
        EndFrame(c.ctx);
    }
    EXPECT_EQ(text.cachedLines(), 1u) << "a second after the others were last drawn, only the title is kept";

    // A size no longer drawn closes its face a while later; the one in use stays open.
    DrawText(c.ctx, "Altitude", {270, 300}, 24, kWhite);
    EndFrame(c.ctx);
    // Counted while both size 24 and size 40 are open; the loop below then asks for size 40 alone
    // until the other has gone unused for too long.
    const size_t faces = text.openFaces();
    for (size_t frame = 0; frame <= FontSet::kKeepFaceFrames; ++frame) {
        DrawText(c.ctx, "Time to land!", {270, 100}, 40, kWhite);
        EndFrame(c.ctx);
    }
    EXPECT_LT(text.openFaces(), faces);
    EXPECT_GE(text.openFaces(), 1u);
    text.EndFrame();
    DrawText(c.ctx, "Altitude", {270, 300}, 24, kWhite);
    EXPECT_EQ(text.openFaces(), faces) << "and opens again when asked for";
}

// A font keeps a few faces open and sets one to another size when a new size is asked
// for; every glyph must come out as from a face opened at that size, whatever sizes the
// face was at before. Sizes in a mixed order, more of them than a font keeps open.
TEST(Text, AFaceSetToAnotherSizeDrawsAsOneOpenedAtThatSize) {
    // No Canvas is made here, so the test starts SDL_ttf itself, for the FontSet and for the faces
    // it opens directly.
    ASSERT_EQ(TTF_Init(), 0);
    Log log;
    log.SetEcho(false);
    const std::filesystem::path fonts = std::filesystem::path(ZEPH_SOURCE_CONTENT_DIR) / "fonts";
    struct Case {
        const char* language;  // whose first font is the one checked
        const char* file;
        bool bold;
        std::string text;
    };
    const Case cases[] = {
        {"english", "DejaVuSans-Bold.ttf", false, "Level 2: 0/3 astronauts, 1,234 m! Größe Съешь AV To fi"},
        {"japanese", "DroidSansFallbackFull.ttf", true, "宇宙飛行士を全員救助しました。着陸ゲームオーバー"},
    };
    // Nine different sizes, with several coming back after others, so a face is set both up and
    // down and returns to sizes it had before. 120 and 7 are the extremes.
    const int sizes[] = {20, 44, 28, 13, 38, 20, 24, 32, 44, 13, 28, 20, 120, 38, 7, 24};
    {
        // The inner block ends the set's life before TTF_Quit, since open faces must not outlive
        // the library.
        FontSet set(ZEPH_SOURCE_CONTENT_DIR, &log);
        for (const Case& c : cases) {
            // Chain lists a language's fonts in order of preference, and its first entry is the
            // font number that Face expects.
            const int font = set.Chain(c.language).front();
            for (int size : sizes) {
                SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(size));
                TTF_Font* kept = set.Face(font, size);
                ASSERT_NE(kept, nullptr);
                TTF_Font* fresh = TTF_OpenFont((fonts / c.file).string().c_str(), size);
                ASSERT_NE(fresh, nullptr);
                // The fresh face needs the same style and hinting as the kept one, since both
                // change glyph shapes and widths. Only the Japanese case asks for the bold style;
                // the other file is a bold font already.
                if (c.bold) TTF_SetFontStyle(fresh, TTF_STYLE_BOLD);
                TTF_SetFontHinting(fresh, TTF_HINTING_LIGHT);
                EXPECT_EQ(TTF_FontLineSkip(kept), TTF_FontLineSkip(fresh));
                EXPECT_EQ(TTF_FontAscent(kept), TTF_FontAscent(fresh));
                EXPECT_EQ(TTF_FontHeight(kept), TTF_FontHeight(fresh));
                int keptW = 0, freshW = 0;
                TTF_SizeUTF8(kept, c.text.c_str(), &keptW, nullptr);
                TTF_SizeUTF8(fresh, c.text.c_str(), &freshW, nullptr);
                EXPECT_EQ(keptW, freshW);
                SDL_Surface* a = TTF_RenderUTF8_Blended(kept, c.text.c_str(), SDL_Color{255, 255, 255, 255});
                SDL_Surface* b = TTF_RenderUTF8_Blended(fresh, c.text.c_str(), SDL_Color{255, 255, 255, 255});
                ASSERT_TRUE(a && b);
                // Equal sizes are asserted first because the row comparison below uses a's width
                // and height to read both surfaces.
                ASSERT_EQ(a->w, b->w);
                ASSERT_EQ(a->h, b->h);
                size_t differing = 0;
                // Compares the visible pixels of each row, four bytes apiece, and leaves out any
                // padding up to the pitch, whose content means nothing.
                for (int y = 0; y < a->h; ++y)
                    differing += std::memcmp(static_cast<const Uint8*>(a->pixels) + y * a->pitch,
                                             static_cast<const Uint8*>(b->pixels) + y * b->pitch,
                                             static_cast<size_t>(a->w) * 4) != 0;
                EXPECT_EQ(differing, 0u) << "rows that differ";
                SDL_FreeSurface(a);
                SDL_FreeSurface(b);
                TTF_CloseFont(fresh);
            }
        }
        // Each font was asked for nine sizes, more than it keeps, so both stand exactly at their
        // limit.
        EXPECT_EQ(set.openFaces(), 2 * FontSet::kFacesPerFont) << "each font keeps its few faces, set to the sizes asked for";
    }
    TTF_Quit();
}

TEST(Text, FontsCoverEveryLanguageOfTheMenu) {
    Canvas c;
    const std::pair<const char*, std::string> samples[] = {
        {"English", "The quick brown fox jumps over the lazy dog. 0123456789 – — … “ ” ‘ ’ % / : ! ?"},
        {"Spanish", "¿Dónde está el pingüino? ¡Año! áéíóúñü ÁÉÍÓÚÑÜ « »"},
        {"French", "Où est l’œuf ? àâæçéèêëîïôœùûüÿ ÀÂÆÇÉÈÊËÎÏÔŒÙÛÜŸ « »"},
        {"Ukrainian", "Гей, ґудзик! Їжак з’їв яєць. абвгґдеєжзиіїйклмнопрстуфхцчшщьюя ʼ №"},
        {"Russian", "Съешь же ещё этих мягких французских булок. ЁЁ ёлка ЪЫЬЭЮЯ"},
        {"Italian", "Perché è già così? àèéìíîòóùú ÀÈÉÌÍÎÒÓÙÚ"},
        {"Portuguese", "Não, ação é coração! ãõâêôáéíóúàç ÃÕÂÊÔÁÉÍÓÚÀÇ ª º"},
        {"Polish", "Zażółć gęślą jaźń. ąćęłńóśźż ĄĆĘŁŃÓŚŹŻ „ ”"},
        {"Turkish", "Işık ılık, İstanbul! çğıİöşü ÇĞÖŞÜ"},
        {"German", "Größe, Übermaß, Straße! äöüß ÄÖÜẞ „ “ ‚ ‘"},
        {"Norwegian", "Blåbærsyltetøy! æøå ÆØÅ"},
        {"Dutch", "IJsselmeer, ĳs, ĲS, geïnd, één, café"},
        {"Japanese",
         "ぁあぃいぅうぇえぉおかがきぎくぐけげこごさざしじすずせぜそぞただちぢっつづてでとどなにぬねのはばぱひびぴふぶぷへべぺほぼぽ"
         "まみむめもゃやゅゆょよらりるれろゎわゐゑをんゔ"
         "ァアィイゥウェエォオカガキギクグケゲコゴサザシジスズセゼソゾタダチヂッツヅテデトドナニヌネノハバパヒビピフブプヘベペホボポ"
         "マミムメモャヤュユョヨラリルレロヮワヰヱヲンヴヵヶ・ー"
         "、。「」『』（）！？：　０１２３４５６７８９ＡＢＣ…〜"
         "宇宙飛行士燃料高度着陸成功失敗得点名前設定音楽効果音言語進行状況初期化終了続行再開遊戯評価星広告報酬順位表位"
         "左右発射墜落地面衝突危険不足限界到達全員救助完了次回挑戦記録更新日本語英語読込中接続"},
    };
    for (auto& [language, text] : samples) {
        auto missing = c.text().Missing(language, text);
        std::string list;
        for (char32_t m : missing) list += " U+" + std::to_string(static_cast<unsigned>(m));
        EXPECT_TRUE(missing.empty()) << language << " lacks" << list;
    }
    // U+E000 is a private-use character, so ordinary fonts have no glyph for it. The letters
    // around it are found, which leaves exactly one missing.
    EXPECT_EQ(c.text().Missing("English", "a\uE000b").size(), 1u) << "a character no font has is found";
}

TEST(Text, AForeignNameFallsBackGlyphByGlyph) {
    Canvas c;
    TextRenderer& text = c.text();
    text.SetLanguage("english");
    EXPECT_TRUE(text.Missing("english", "Pilot 宇宙 Zoë").empty());
    // Two square glyphs at 40 px take about 80 px; the bound of 60 leaves room for narrower ones
    // but not for a single glyph.
    EXPECT_GT(text.LineWidth("宇宙", 40), 60);  // two ideographs, each about a square
    DrawText(c.ctx, "AB 宇宙", {100, 480}, 40, kWhite, -1);
    auto mixed = c.Lit();
    c.Clear();
    DrawText(c.ctx, "AB", {100, 480}, 40, kWhite, -1);
    auto latin = c.Lit();
    ASSERT_TRUE(mixed && latin);
    // The space and two ideographs add more than 80 px after AB. Had they been dropped, both
    // pictures would end at the same column.
    EXPECT_GT(mixed->x1, latin->x1 + 70) << "the ideographs are drawn, not dropped";
}

TEST(Text, WrapsBetweenWordsAndJapaneseCharacters) {
    Canvas c;
    TextRenderer& text = c.text();
    auto lines = text.Layout("Collect every astronaut, then land", 40, 260);
    ASSERT_GE(lines.size(), 2u);
    for (auto& l : lines) {
        EXPECT_LE(text.LineWidth(l, 40), 260) << l;
        // The space at which a line is broken belongs to neither line; kept, it would shift
        // centred or right-aligned text.
        EXPECT_NE(l.front(), ' ');
        EXPECT_NE(l.back(), ' ');
    }
    text.SetLanguage("japanese");
    auto jp = text.Layout("宇宙飛行士を全員救助しました。着陸してください。", 40, 250);
    ASSERT_GE(jp.size(), 3u);
    // rfind with position 0 looks only at the start of the string, so it returns 0 exactly when
    // the line begins with the full stop.
    for (auto& l : jp) EXPECT_NE(l.rfind("。", 0), 0u) << "no line begins with a full stop";
    // With a width of 0 the line break in the text is still honoured, giving two lines.
    EXPECT_EQ(text.Layout("A\nB", 40, 0).size(), 2u);
}

// ---- the widgets ----

struct UiFixture : ::testing::Test {
    test::TestWorld t;
    Canvas c;
    World& world() { return *t.world; }
    // A rectangle of reference pixels centred at (cx, cy) from the bottom-left corner.
    static RectLayout At(float cx, float cy, float w, float h) {
        RectLayout r;
        r.anchor = {0, 0};
        r.offset = {cx, cy};
        r.size = {w, h};
        return r;
    }
    Image* AddImage(GameObject* o, Color color, RectLayout rect) {
        auto* i = o->AddComponent<Image>();
        i->color = color;
        i->rect = rect;
        return i;
    }
    // Pixel at reference coordinates (the canvas is half the reference size).
    SDL_Color Ref(float x, float y) { return c.At(static_cast<int>(x / 2), static_cast<int>(c.ctx.height - y / 2)); }
};

TEST_F(UiFixture, ImagesDrawInHierarchyOrderAndOnlyWhenActive) {
    GameObject* panel = world().CreateObject("Panel");
    AddImage(panel, {1, 0, 0, 1}, At(540, 960, 400, 400));
    GameObject* button = world().CreateObject("Button", &panel->transform);
    AddImage(button, {0, 0, 1, 1}, At(540, 960, 100, 100));
    DrawUi(world(), c.ctx);
    EXPECT_EQ(Ref(540, 960).b, 255) << "the child covers its parent";
    // The panel spans 340 to 740 across and the button 490 to 590, so x = 700 shows the panel
    // alone.
    EXPECT_EQ(Ref(700, 960).r, 255);
    EXPECT_EQ(Ref(900, 960).r, 0) << "outside the panel";

    c.Clear();
    panel->SetActive(false);
    DrawUi(world(), c.ctx);
    EXPECT_FALSE(c.Lit(1)) << "a hidden parent hides its children";

    panel->SetActive(true);
    // Only the component is switched off; the button object stays active, and the red panel behind
    // it shows through.
    button->GetComponent<Image>()->SetEnabled(false);
    DrawUi(world(), c.ctx);
    EXPECT_EQ(Ref(540, 960).r, 255) << "a disabled image is not drawn";
}

// The pass keeps its list of the interface's roots between frames: a widget made, moved
// under another root, or removed since the last frame is drawn, or not, in the next one.
TEST_F(UiFixture, WidgetsMadeMovedOrRemovedBetweenFramesReachTheNextOne) {
    GameObject* panel = world().CreateObject("Panel");
    AddImage(panel, {1, 0, 0, 1}, At(300, 300, 100, 100));
    DrawUi(world(), c.ctx);
    ASSERT_EQ(Ref(300, 300).r, 255);

    c.Clear();
    GameObject* later = world().CreateObject("Later");
    AddImage(later, {0, 0, 1, 1}, At(700, 700, 100, 100));
    DrawUi(world(), c.ctx);
    EXPECT_EQ(Ref(700, 700).b, 255) << "a root made after the first frame";

    c.Clear();
    GameObject* hidden = world().CreateObject("Hidden");
    hidden->SetActive(false);
    // Later stops being a root here, so a list kept from the last frame would still draw it at its
    // old place.
    later->transform.SetParent(&hidden->transform);
    DrawUi(world(), c.ctx);
    EXPECT_EQ(Ref(700, 700).b, 0) << "moved under a hidden root";
    EXPECT_EQ(Ref(300, 300).r, 255);

    c.Clear();
    world().DestroyImmediate(panel);
    DrawUi(world(), c.ctx);
    // Later is still under the hidden root, so with the panel gone nothing is left to draw.
    EXPECT_FALSE(c.Lit(1)) << "the first root removed";
}

TEST_F(UiFixture, FillAmountFillsFromTheBottom) {
    Image* gauge = AddImage(world().CreateObject("Gauge"), {0, 1, 0, 1}, At(540, 960, 100, 400));
    gauge->fillAmount = 0.25f;
    DrawUi(world(), c.ctx);
    EXPECT_EQ(Ref(540, 790).g, 255);  // the lowest quarter spans 760..860
    // Both points lie inside the rect, which spans 760 to 1160. An unfilled cut would light 900,
    // and a fill from the top, covering 1060 to 1160, would light 1100.
    EXPECT_EQ(Ref(540, 900).g, 0);
    EXPECT_EQ(Ref(540, 1100).g, 0);
}

TEST_F(UiFixture, SpritesAreTintedAndCutFromTheBottom) {
    // A sprite red above and blue below, in a content folder of its own.
    test::TempContent content({});
    std::filesystem::create_directories(content.root() / "sprites");
    SDL_Surface* png = SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_RGBA32);
    // Surface rows run downwards, so the rectangle at y = 0 is the upper half of the sprite.
    SDL_Rect top{0, 0, 8, 4}, bottom{0, 4, 8, 4};
    SDL_FillRect(png, &top, SDL_MapRGBA(png->format, 255, 0, 0, 255));
    SDL_FillRect(png, &bottom, SDL_MapRGBA(png->format, 0, 0, 255, 255));
    ASSERT_EQ(IMG_SavePNG(png, (content.root() / "sprites" / "halves.png").string().c_str()), 0);
    SDL_FreeSurface(png);
    // Set before this canvas draws anything, so the sprite is looked up in the temporary folder.
    c.ctx.contentRoot = content.root();

    // White leaves the sprite's own colours as they are. Half alpha over black gives 255 * 0.5, or
    // about 128.
    Image* image = AddImage(world().CreateObject("Badge"), {1, 1, 1, 0.5f}, At(540, 960, 400, 400));
    image->sprite = "halves";
    image->fillAmount = 0.5f;
    DrawUi(world(), c.ctx);
    // The rect spans 760 to 1160 and is filled up to 960, so 860 and 1060 are the middles of its
    // filled and empty halves.
    SDL_Color low = Ref(540, 860), high = Ref(540, 1060);
    EXPECT_NEAR(low.b, 128, 2) << "the sprite's lower half, at half alpha";
    EXPECT_EQ(low.r, 0);
    EXPECT_EQ(high.r + high.g + high.b, 0) << "the upper half is not filled";

    Image* missing = AddImage(world().CreateObject("Lost"), {0, 1, 0, 1}, At(200, 200, 100, 100));
    missing->sprite = "nowhere";
    // Drawn twice so that the count below shows the failed load is reported once and not in each
    // frame. The half-transparent badge is also laid over itself, so its earlier pixel values no
    // longer hold.
    DrawUi(world(), c.ctx);
    DrawUi(world(), c.ctx);
    EXPECT_EQ(Ref(200, 200).g, 255) << "a sprite that cannot load still shows its place";
    int reports = 0;
    for (auto& line : c.log.Recent()) reports += line.find("nowhere") != std::string::npos ? 1 : 0;
    EXPECT_EQ(reports, 1);
}

TEST_F(UiFixture, LayoutFollowsTheWindowSize) {
    RectLayout topRight;
    topRight.anchor = {1, 1};
    // The pivot is the point of the rect placed on the anchor; with both at the top right, the
    // square touches the window's corner from inside.
    topRight.pivot = {1, 1};
    topRight.size = {100, 100};
    AddImage(world().CreateObject("Corner"), {1, 1, 1, 1}, topRight);
    Canvas wide(960, 540);
    DrawUi(world(), wide.ctx);
    auto box = wide.Lit();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->x1, 959);
    EXPECT_EQ(box->y0, 0);
    EXPECT_NEAR(box->x1 - box->x0 + 1, 100 * wide.ctx.UiScale(), 1);
}

TEST_F(UiFixture, LabelsDrawTheirTextInTheirRect) {
    GameObject* o = world().CreateObject("Score");
    auto* label = o->AddComponent<TextLabel>();
    label->text = "EXIT";
    label->fontSize = 80;
    label->align = "left";
    label->rect = At(300, 1500, 400, 100);
    DrawUi(world(), c.ctx);
    auto box = c.Lit();
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->x0, 50, 4);  // the rect's left edge, 100 reference px from the left
    // Reference height 1500 is 750 canvas pixels from the bottom, which is row 210 counted from
    // the top.
    EXPECT_NEAR(box->cy(), 960 - 750, 4);
    EXPECT_NEAR(box->y1 - box->y0, 80 * 0.5f * 0.73f, 4);  // capitals' height at half scale
}

TEST_F(UiFixture, ScrollViewsClipAndMoveTheirContent) {
    GameObject* view = world().CreateObject("Board");
    auto* scroll = view->AddComponent<ScrollView>();
    scroll->rect = At(540, 960, 400, 400);  // 760..1160 tall
    GameObject* content = world().CreateObject("Rows", &view->transform);
    AddImage(content, {1, 1, 0, 1}, At(540, 760, 200, 800));  // 360..1160: half hangs below
    DrawUi(world(), c.ctx);
    EXPECT_EQ(Ref(540, 800).r, 255);
    EXPECT_EQ(Ref(540, 700).r, 0) << "cut at the view's lower edge";

    GameObject* marker = world().CreateObject("Last", &content->transform);
    AddImage(marker, {0, 0, 1, 1}, At(540, 380, 200, 40));  // the lowest row, below the view
    // 0 is the bottom of the content and lifts it by the 400 that hung below. The marker moves
    // from 360..400 to 760..800, with 780 in its middle, and the content now reaches 1560, so 1200
    // tests the cut at the upper edge.
    scroll->verticalNormalizedPosition = 0;
    c.Clear();
    DrawUi(world(), c.ctx);
    EXPECT_EQ(Ref(540, 780).b, 255) << "scrolled to the bottom, the last row rests on the lower edge";
    EXPECT_EQ(Ref(540, 1200).r, 0) << "and nothing spills above the view";
}

TEST_F(UiFixture, TransformPositionsMoveWidgetsInReferencePixels) {
    // Rows of a list made from one template, stacked by their positions under a container.
    GameObject* list = world().CreateObject("List");
    list->transform.SetLocalPosition({100, 0, 0});
    for (int i = 0; i < 3; ++i) {
        GameObject* row = world().CreateObject("Row", &list->transform);
        // Moves add up along the parents: the list shifts 100 right and row i drops 200 * i, so
        // the rows are centred at x = 540 and y = 1400, 1200 and 1000.
        row->transform.SetLocalPosition({0, -200.0f * i, 0});
        AddImage(row, {1, 1, 1, 1}, At(440, 1400, 300, 100));
    }
    DrawUi(world(), c.ctx);
    for (float y : {1400.0f, 1200.0f, 1000.0f}) EXPECT_EQ(Ref(540, y).r, 255) << y;
    EXPECT_EQ(Ref(540, 1300).r, 0) << "the gaps between the rows";
    // Without the list's shift the row would span 290 to 590 and cover x = 340; with it, the row
    // starts at 390.
    EXPECT_EQ(Ref(340, 1400).r, 0) << "the list's own move";
}

TEST_F(UiFixture, AnimatorLooksBlinkTintPulseAndScaleIn) {
    GameObject* o = world().CreateObject("Notice");
    auto* animator = o->AddComponent<Animator>();
    animator->states = {"blink", "tint", "pulse", "grow"};
    // Each entry holds the state, the effect it shows, its length in seconds, its strength and its
    // tint. The animator sits on the parent, yet the looks must reach the image on the child.
    animator->looks = {{"blink", "blink", 1, 0, {}}, {"tint", "tint", 1, 0, {1, 0.5f, 0, 1}},
                       {"pulse", "pulse", 1, 0.5f, {}}, {"grow", "scaleIn", 0.5f, 0, {}}};
    GameObject* child = world().CreateObject("Icon", &o->transform);
    AddImage(child, {1, 1, 1, 1}, At(540, 960, 200, 200));
    // Draws a new picture and gives the icon's width in canvas pixels, or 0 when nothing is
    // visible. At rest the 200 reference pixels measure 100.
    auto width = [&] {
        c.Clear();
        DrawUi(world(), c.ctx);
        auto box = c.Lit(1);
        return box ? box->x1 - box->x0 + 1 : 0;
    };
    // A reference to the world's own clock, so adding to it passes time for the animator without
    // waiting.
    auto& clock = world().time.realtimeSinceStartup;

    animator->Play("blink");
    clock += 0.2;
    EXPECT_EQ(width(), 100) << "shown in the first half of the period";
    // Now 0.7 s into a period of 1 s; both samples keep clear of the switch at 0.5 s.
    clock += 0.5;
    EXPECT_EQ(width(), 0) << "hidden in the second";

    animator->Play("tint");
    // Called for its drawing alone; the width is not needed here.
    width();
    SDL_Color tinted = Ref(540, 960);
    EXPECT_EQ(tinted.r, 255);
    EXPECT_NEAR(tinted.g, 128, 1);
    EXPECT_EQ(tinted.b, 0);

    animator->Play("pulse");
    // Time counts from Play, so this is a quarter of the 1 s period. A strength of 0.5 swells the
    // width from 100 to 150.
    clock += 0.25;  // the swell's peak
    EXPECT_NEAR(width(), 150, 2);
    auto box = c.Lit(1);
    EXPECT_NEAR(box->cx(), 270, 1) << "scaled about its centre";

    animator->Play("grow");
    // No time has passed since Play, so the scale is still 0 and nothing is drawn.
    EXPECT_EQ(width(), 0);
    clock += 0.25;
    int half = width();
    // Halfway through the 0.5 s the icon is already wider than half its size, so the growth is
    // faster at first than a steady one.
    EXPECT_GT(half, 50);
    EXPECT_LT(half, 100);
    clock += 1;
    EXPECT_EQ(width(), 100) << "and stays at full size";
}

TEST_F(UiFixture, InputFieldShowsABoxWithItsText) {
    GameObject* o = world().CreateObject("Name");
    auto* field = o->AddComponent<InputField>();
    field->text = "ADA";
    field->rect = At(540, 960, 600, 120);
    DrawUi(world(), c.ctx);
    SDL_Color inside = Ref(1000 - 200, 960);  // right part of the box, past the text
    EXPECT_GT(inside.r, 220);
    EXPECT_GT(inside.g, 220);
    // The text is dark ink near the left edge of the box.
    int dark = 0;
    // The field covers columns 120 to 420 and rows 450 to 510 of the canvas, so this patch lies
    // inside its left part, clear of the border.
    for (int x = 130; x < 200; ++x)
        for (int y = 470; y < 490; ++y) dark += c.At(x, y).r < 100 ? 1 : 0;
    EXPECT_GT(dark, 20);
}

TEST_F(UiFixture, ButtonsShowTheirNormalHoverPressedFocusedAndDisabledLooks) {
    GameObject* o = world().CreateObject("Go");
    world().CreateObject("Screen")->AddComponent<UiScreen>();
    auto* b = o->AddComponent<Button>();
    b->handler = "Nothing";
    b->color = {0.2f, 0.4f, 0.8f, 1};
    b->disabledColor = {0.5f, 0.5f, 0.5f, 1};
    b->rect = At(540, 960, 400, 160);
    auto look = [&] {
        c.Clear();
        DrawUi(world(), c.ctx);
        return Ref(540, 960);
    };
    SDL_Color normal = look();
    // The normal colour in bytes: 0.8 * 255 = 204 for blue and 0.2 * 255 = 51 for red.
    EXPECT_NEAR(normal.b, 204, 3);
    EXPECT_NEAR(normal.r, 51, 3);
    b->hovered = true;
    SDL_Color hover = look();
    EXPECT_GT(hover.r + hover.g + hover.b, normal.r + normal.g + normal.b + 30) << "lighter under the mouse";
    // hovered stays true, as it would under a real press, so this also checks that the pressed
    // look wins over the hover look.
    b->held = true;
    SDL_Color held = look();
    EXPECT_LT(held.r + held.g + held.b, normal.r + normal.g + normal.b - 30) << "darker while pressed";
    b->held = b->hovered = false;
    b->interactable = false;
    SDL_Color off = look();
    EXPECT_NEAR(off.r, 128, 3);
    EXPECT_NEAR(off.b, 128, 3);
    // The rounded corners: the very corner of the box is not the button's.
    SDL_Color corner = Ref(540 - 199, 960 + 79);
    EXPECT_LT(corner.r + corner.g + corner.b, 60);
    // The keyboard's focus: a light ring just outside the card.
    b->interactable = true;
    auto* screen = world().FindObjectOfType<UiScreen>();
    screen->focus = b;
    screen->focusVisible = true;
    o->transform.SetParent(&screen->transform());
    look();
    // The card's top edge is at 1040, so 9 reference pixels above it is about 4 canvas pixels
    // outside the card.
    SDL_Color ring = Ref(540, 960 + 80 + 9);
    EXPECT_GT(ring.r, 200);
    EXPECT_GT(ring.g, 160);
}

}  // namespace
}  // namespace zeph
