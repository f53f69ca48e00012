// Every text of the shipped screens, in each of the thirteen languages, fits its box and
// is drawable by the fonts, at the desktop window's size: each screen shown, each label
// the code fills given the longest text it can get.
#include <gtest/gtest.h>

#include <SDL.h>

#include "engine/render/render_context.h"
#include "game/global_control.h"
#include "game/level_manager.h"
#include "platform/device.h"
#include "platform/prefs.h"
#include "platform/widgets.h"
#include "tests/test_support.h"
#include "ui/locale.h"
#include "ui/ui_manager.h"

namespace zeph {
namespace {

// The number is handed to FixedDevice and the name must equal the Locale::currentLanguage that
// results, so a mismatched pair stops the test before another language's texts are measured under
// the wrong name.
struct Language {
    const char* name;
    int number;
};
constexpr Language kLanguages[] = {{"English", 10}, {"Spanish", 34},   {"French", 14},     {"Ukrainian", 38},
                                   {"Russian", 30}, {"Italian", 21},   {"Portuguese", 28}, {"Polish", 27},
                                   {"Turkish", 37}, {"German", 15},    {"Norwegian", 26},  {"Dutch", 9},
                                   {"Japanese", 22}};

// Length is std::string::size, so it counts bytes rather than characters or drawn width. On a tie
// the earlier text stays, and if all are empty the label becomes empty and the measuring loop
// skips it.
void Longest(TextLabel* label, std::initializer_list<std::string> texts) {
    if (!label) return;
    std::string best;
    for (auto& t : texts)
        if (t.size() > best.size()) best = t;
    label->text = best;
}

std::string Text(const char* key) { return LocalizedString(key).value_or(""); }

TEST(ScreensFit, EveryLabelFitsItsBoxInEveryLanguage) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 540, 960, 32, SDL_PIXELFORMAT_RGBA32);
    RenderContext ctx;
    ctx.sdl = SDL_CreateSoftwareRenderer(surface);
    ctx.width = 540;
    ctx.height = 960;
    Log quiet;
    quiet.SetEcho(false);
    ctx.log = &quiet;
    ctx.contentRoot = ZEPH_SOURCE_CONTENT_DIR;

    for (const Language& lang : kLanguages) {
        SCOPED_TRACE(lang.name);
        // The locale's state is static and outlives a world, so it is cleared before each language
        // and once more after the loop.
        Locale::Reset();
        auto dir = test::MakeTempDir("fit");
        Prefs prefs(dir / "prefs.json", nullptr);
        FixedDevice device(lang.number);
        Log log;
        log.SetEcho(false);
        ComponentRegistry registry;
        RegisterGameComponents(registry);
        auto world = std::make_unique<World>(WorldOptions{&registry, ZEPH_SOURCE_CONTENT_DIR, &log, &prefs, 1, &device});
        world->LoadSceneNow("Level1");
        world->Frame(1.0 / 60);
        ASSERT_EQ(Locale::currentLanguage, std::optional<std::string>(lang.name));

        UIManager* ui = world->FindObjectOfType<LevelManager>()->uIManager.get();
        for (auto& [name, panel] : ui->Panels())
            if (panel) panel->SetActive(true);
        for (const char* id : {"languagePanel", "resetPanel"}) world->FindObjectByName(id)->SetActive(true);
        world->Frame(1.0 / 60);  // the localizers of the screens just shown start
        // These texts go in after the second frame and no frame follows, so neither a localizer
        // nor game code can overwrite them before they are measured.
        Longest(ui->soundText.get(), {Text("soo"), Text("sof")});
        Longest(ui->musicText.get(), {Text("muon"), Text("muof")});
        Longest(ui->landText.get(), {Text("tila"), Text("lan"), Text("asdi"), Text("nofu"), Text("ucra")});
        Longest(ui->dangerText.get(), {Text("tohi"), Text("lofuda"), Text("nofuda")});
        // A four-digit number stands in for the level, which makes the label wider than low levels
        // would.
        Longest(ui->levelText.get(), {Text("lev") + " 1000"});
        Longest(ui->winText.get(), {Text("lev") + " 1000 " + Text("com")});

        int checked = 0;
        for (TextLabel* label : world->FindObjectsOfType<TextLabel>()) {
            if (label->text.empty()) continue;
            ++checked;
            EXPECT_TRUE(LabelFitsItsBox(*label, ctx)) << label->gameObject().name << ": \"" << label->text << "\"";
            EXPECT_TRUE(UndrawableCharacters(*label, ctx).empty()) << label->gameObject().name << ": \"" << label->text << "\"";
        }
        // Empty labels are skipped above, so this count keeps the test from passing when hardly
        // any text was found.
        EXPECT_GT(checked, 40);
        // The world holds pointers to the registry, log, prefs and device, so it goes while they
        // still exist, and before its folder is deleted.
        world.reset();
        std::filesystem::remove_all(dir);
    }
    Locale::Reset();
    // Teardown runs in order of dependence: the cache while the renderer still exists, then the
    // renderer, then the surface it draws into.
    ctx.uiCache.reset();
    SDL_DestroyRenderer(ctx.sdl);
    SDL_FreeSurface(surface);
}

}  // namespace
}  // namespace zeph
