// Language tables: the format, the choice of language at the start of a run, the
// fallback to English, the menu, and the device's language.
#include <gtest/gtest.h>

#include "engine/device/sdl_device.h"
#include "platform/device.h"
#include "platform/prefs.h"
#include "platform/widgets.h"
#include "test_support.h"
#include "ui/language_manager.h"
#include "ui/locale.h"

namespace zeph {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

Entries Pairs(std::string_view text) {
    Entries out;
    for (auto& e : ParseLocaleTable(text)) out.emplace_back(e.key, e.text);
    return out;
}

TEST(LocaleTableTest, LinesSeparatorsAndTrimming) {
    struct Case {
        const char* what;
        std::string text;
        Entries want;
    };
    const Case cases[] = {
        {"equals sign with spaces, text holding another", "key = a = b", {{"key", "a = b"}}},
        {"tab comes first, equals signs stay in the text", "key\tx=1=2", {{"key", "x=1=2"}}},
        {"equals sign before a tab", "k=a\tb", {{"k", "a\tb"}}},
        {"CR LF and LF load the same", "a=1\r\nb=2\nc=3", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
        {"LF CR ends one line", "a=1\n\rb=2", {{"a", "1"}, {"b", "2"}}},
        {"a lone CR does not end a line", "a=1\rb=2", {{"a", "1\rb=2"}}},
        {"trailing spaces and CRs never reach keys or texts", "  a  =  x y \t \r\r\n", {{"a", "x y"}}},
        {"no separator and empty lines add nothing", "\n\nplain line\n\r\n=\n", {{"", ""}}},
        {"key alone with its equals sign: empty text", "k=", {{"k", ""}}},
        {"line that begins with the equals sign: empty key", "=text", {{"", "text"}}},
        {"a hash sign is no comment", "#c = d", {{"#c", "d"}}},
        {"backslash-n is kept as written", R"(t=Two\nlines)", {{"t", R"(Two\nlines)"}}},
        {"ideographic and no-break spaces are trimmed, inner ones kept",
         "\u3000k\u00a0=\u3000a\u3000b\u3000", {{"k", "a\u3000b"}}},
        {"repeated keys are all handed on", "a=1\na=2", {{"a", "1"}, {"a", "2"}}},
        {"empty text", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Pairs(c.text), c.want);
    }
    auto numbered = ParseLocaleTable("a=1\r\n\r\nnone\nb=2");
    ASSERT_EQ(numbered.size(), 2u);
    EXPECT_EQ(numbered[1].line, 4) << "every line ending counts, empty lines too";
}

// A run of the game's start: a world over a content folder, a preference file and a
// device of a given language, with one labelled localizer.
struct LocaleRun {
    LocaleRun(const test::TempContent& content, const std::filesystem::path& prefsFile, int deviceLanguage,
              const std::string& key = "greet")
        : prefs(prefsFile, nullptr), device(deviceLanguage) {
        Locale::Reset();
        log.SetEcho(false);
        prefs.Load();
        RegisterGameComponents(registry);
        world = std::make_unique<World>(WorldOptions{&registry, content.root(), &log, &prefs, 1, &device});
        auto* o = world->CreateObject("Label");
        label = o->AddComponent<TextLabel>();
        label->text = "scene text";
        o->AddComponent<Localize>()->localizationKey = key;
        world->Frame(1.0 / 60);
    }
    ~LocaleRun() {
        world.reset();
        Locale::Reset();
    }
    int Count(std::string_view text) const {
        int n = 0;
        for (auto& l : log.Recent()) n += l.find(text) != std::string::npos;
        return n;
    }
    Log log;
    Prefs prefs;
    FixedDevice device;
    ComponentRegistry registry;
    std::unique_ptr<World> world;
    TextLabel* label = nullptr;
};

TEST(LocaleTest, AKoreanDeviceReadsEnglishAndKeepsAskingForKorean) {
    test::TempContent content({{"localization/English", "greet = Hello\\nthere\n"},
                               {"localization/Japanese", "greet = こんにちは\n"}});
    auto dir = test::MakeTempDir("locale");
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first start" : "next start");
        LocaleRun r(content, dir / "prefs.json", static_cast<int>(SystemLanguage::Korean));
        EXPECT_EQ(r.label->text, "Hello\nthere");
        EXPECT_EQ(LocalizeBase::GetLocalizedString("greet"), "Hello\\nthere");
        EXPECT_EQ(r.Count("Missing locale 'Korean', loading English."), 1);
        EXPECT_EQ(r.Count("not found"), 0);
        EXPECT_EQ(*Locale::CurrentLanguage(), "English");
        Prefs saved(dir / "prefs.json", nullptr);
        saved.Load();
        EXPECT_EQ(saved.GetInt("locale", -1), 23);
    }
    std::filesystem::remove_all(dir);
}

TEST(LocaleTest, TheStoredChoiceWinsOverTheDevice) {
    test::TempContent content({{"localization/English", "greet = Hello\n"},
                               {"localization/Japanese", "greet = こんにちは\n"}});
    auto dir = test::MakeTempDir("locale");
    {
        Prefs p(dir / "prefs.json", nullptr);
        p.SetInt("locale", 22);
        p.Save();
    }
    LocaleRun r(content, dir / "prefs.json", static_cast<int>(SystemLanguage::English));
    EXPECT_EQ(r.label->text, "こんにちは");
    EXPECT_EQ(r.Count("Missing locale"), 0);
    std::filesystem::remove_all(dir);
}

TEST(LocaleTest, WithoutAnEnglishTableLabelsKeepTheirSceneText) {
    test::TempContent content({{"localization/German", "greet = Hallo\n"}});
    auto dir = test::MakeTempDir("locale");
    LocaleRun r(content, dir / "prefs.json", static_cast<int>(SystemLanguage::Korean));
    EXPECT_EQ(r.label->text, "scene text");
    EXPECT_EQ(r.Count("Missing locale 'Korean', loading English."), 1);
    EXPECT_EQ(r.Count("Locale Language 'English' not found!"), 1);
    EXPECT_TRUE(Locale::CurrentLanguageStrings.empty());
    // Another language still loads over it, and a name of spaces changes nothing.
    EXPECT_TRUE(LocalizeBase::SetCurrentLanguage(*r.world, static_cast<int>(SystemLanguage::German)));
    EXPECT_EQ(r.label->text, "Hallo");
    EXPECT_TRUE(Locale::SetCurrentLanguage(*r.world, std::string("   ")));
    EXPECT_EQ(*Locale::CurrentLanguage(), "German");
    EXPECT_EQ(Locale::CurrentLanguageStrings.at("greet"), "Hallo");
    std::filesystem::remove_all(dir);
}

TEST(LocaleTest, ARepeatedKeyStopsTheTableAndTheLanguageChange) {
    test::TempContent content({{"localization/English", "greet = Hello\n"},
                               {"localization/Dutch", "greet = Hallo\nbye = Doei\ngreet = Hoi\nlast = x\n"}});
    auto dir = test::MakeTempDir("locale");
    LocaleRun r(content, dir / "prefs.json", static_cast<int>(SystemLanguage::English));
    EXPECT_FALSE(LocalizeBase::SetCurrentLanguage(*r.world, static_cast<int>(SystemLanguage::Dutch)));
    EXPECT_EQ(Locale::CurrentLanguageStrings.count("bye"), 1u) << "entries before the repeat remain";
    EXPECT_EQ(Locale::CurrentLanguageStrings.count("last"), 0u);
    EXPECT_EQ(Locale::CurrentLanguageStrings.at("greet"), "Hallo");
    EXPECT_EQ(r.prefs.GetInt("locale", -1), 10) << "the choice is not stored";
    EXPECT_EQ(r.label->text, "Hello") << "labels are not refreshed";
    EXPECT_EQ(r.Count("localization/Dutch, line 3: the key 'greet' is there twice"), 1);
    std::filesystem::remove_all(dir);
}

TEST(LocaleTest, TheMenuStoresItsNumberAndReloadsTheScene) {
    test::TempContent content({
        {"localization/English", "greet = Hello\n"},
        {"localization/Japanese", "greet = こんにちは\n"},
        {"localization/Dutch", "greet = Hallo\n"},
        {"scenes/Menu.json", R"({"version": 1, "objects": [
            {"id": "label", "name": "label", "components": [{"type": "TextLabel", "text": "scene text"},
                                           {"type": "Localize", "localizationKey": "greet"}]},
            {"id": "menu", "components": [{"type": "LanguageManager"}]}]})"},
    });
    auto dir = test::MakeTempDir("locale");
    LocaleRun r(content, dir / "prefs.json", static_cast<int>(SystemLanguage::English), "none");
    r.world->LoadSceneNow("Menu");
    r.world->Frame(1.0 / 60);
    auto label = [&] { return r.world->FindObjectByName("label")->GetComponent<TextLabel>(); };
    EXPECT_EQ(label()->text, "Hello");
    struct Choice {
        void (LanguageManager::*op)();
        int number;
        const char* text;
    };
    for (Choice c : {Choice{&LanguageManager::SetJapanese, 22, "こんにちは"},
                     Choice{&LanguageManager::SetDutch, 9, "Hallo"}}) {
        SCOPED_TRACE(c.number);
        TextLabel* before = label();
        (r.world->FindObjectOfType<LanguageManager>()->*c.op)();
        EXPECT_EQ(before->text, c.text) << "active labels refresh at once";
        before->gameObject().name = "old";
        // The load takes effect at the end of the frame; the new scene's localizers start
        // in the next.
        r.world->Frame(1.0 / 60);
        r.world->Frame(1.0 / 60);
        ASSERT_NE(r.world->FindObjectByName("label"), nullptr) << "the scene starts afresh";
        EXPECT_EQ(label()->text, c.text) << "the reloaded scene shows the new language";
        Prefs saved(dir / "prefs.json", nullptr);
        saved.Load();
        EXPECT_EQ(saved.GetInt("locale", -1), c.number);
    }
    std::filesystem::remove_all(dir);
}

TEST(DeviceLanguageTest, DesktopLocalesMapToTheGameNumbers) {
    struct Case {
        const char* language;
        const char* country;
        SystemLanguage want;
    };
    using L = SystemLanguage;
    const Case cases[] = {
        {"en", "US", L::English},   {"EN", "", L::English},     {"ja", "", L::Japanese},
        {"ko", "KR", L::Korean},    {"nb", "NO", L::Norwegian}, {"nn", "", L::Norwegian},
        {"pt", "BR", L::Portuguese}, {"uk", "UA", L::Ukrainian}, {"zh", "TW", L::ChineseTraditional},
        {"zh", "CN", L::ChineseSimplified}, {"zh", "", L::Chinese}, {"sr", "", L::SerboCroatian},
        {"iw", "", L::Hebrew},      {"tlh", "", L::Unknown},    {"", "", L::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + "_" + c.country);
        EXPECT_EQ(LanguageNumberFromLocale(c.language, c.country), static_cast<int>(c.want));
    }
    EXPECT_STREQ(SystemLanguageName(22), "Japanese");
    EXPECT_STREQ(SystemLanguageName(31), "SerboCroatian");
    EXPECT_STREQ(SystemLanguageName(99), "Unknown");
    EXPECT_EQ(SdlDevice(27).SystemLanguageNumber(), 27) << "the flag's override";
}

}  // namespace
}  // namespace zeph
