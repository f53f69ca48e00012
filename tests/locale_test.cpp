// Language tables: the format, the choice of language at the start of a run, the
// fallback to English, the menu, and the device's language.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>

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

// Leaves out the line numbers and keeps order and repeats, so a whole parse can be compared with
// one expected list.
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
    // The first tab or equals sign on a line splits it, and later ones belong to the text:
    // "k=a\tb" gives the key "k" and the text "a\tb". Trimming touches only the ends, so spaces,
    // tabs and CRs inside a text stay. In the row of lines without entries, only the last line, a
    // bare "=", adds something: an empty key with an empty text.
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
        // The language and its table are static and outlive a world, so what an earlier test
        // loaded must go before this run chooses its own language.
        Locale::Reset();
        log.SetEcho(false);
        // The stored choice has to be in memory before the first frame, in which the localizer
        // starts and the language is chosen.
        prefs.Load();
        RegisterGameComponents(registry);
        world = std::make_unique<World>(WorldOptions{&registry, content.root(), &log, &prefs, 1, &device});
        auto* o = world->CreateObject("Label");
        label = o->AddComponent<TextLabel>();
        // A text that no table holds, so a label still showing it was never localized.
        label->text = "scene text";
        // The key is set before the frame below, since the localizer reads it when it starts.
        o->AddComponent<Localize>()->localizationKey = key;
        world->Frame(1.0 / 60);
    }
    // The world goes first, while the log, preferences, device and registry it was given pointers
    // to still exist. Only then is the static table cleared, so no component is left alive that
    // could still read it.
    ~LocaleRun() {
        world.reset();
        Locale::Reset();
    }
    // Counts the log lines that hold the text; a line holding it twice counts once.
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

// Both passes share one preference file, so the second starts from what the first saved. Each pass
// has its own log, and the expected count of one therefore means the message comes again at the
// next start.
TEST(LocaleTest, AKoreanDeviceReadsEnglishAndKeepsAskingForKorean) {
    test::TempContent content({{"localization/English", "greet = Hello\\nthere\n"},
                               {"localization/Japanese", "greet = こんにちは\n"}});
    auto dir = test::MakeTempDir("locale");
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first start" : "next start");
        LocaleRun r(content, dir / "prefs.json", static_cast<int>(SystemLanguage::Korean));
        // The table holds a backslash and an n. The label shows a real line break in their place,
        // while the plain lookup below returns the two characters as written.
        EXPECT_EQ(r.label->text, "Hello\nthere");
        EXPECT_EQ(LocalizeBase::GetLocalizedString("greet"), "Hello\\nthere");
        EXPECT_EQ(r.Count("Missing locale 'Korean', loading English."), 1);
        // The "not found" message belongs to the case where the English table is missing as well.
        EXPECT_EQ(r.Count("not found"), 0);
        EXPECT_EQ(*Locale::CurrentLanguage(), "English");
        Prefs saved(dir / "prefs.json", nullptr);
        saved.Load();
        // The number saved is that of the language asked for, not of the English that was shown,
        // which would be 10. A Korean table added later would thus be picked up at the next start.
        EXPECT_EQ(saved.GetInt("locale", -1), 23);
    }
    std::filesystem::remove_all(dir);
}

TEST(LocaleTest, TheStoredChoiceWinsOverTheDevice) {
    test::TempContent content({{"localization/English", "greet = Hello\n"},
                               {"localization/Japanese", "greet = こんにちは\n"}});
    auto dir = test::MakeTempDir("locale");
    {
        // The file is written and this object is gone before the run opens the same file. 22 is
        // Japanese, while the device says English, so the label shows which of the two was
        // followed.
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
    // Neither the device's language nor the English fallback has a table here. Both messages are
    // logged once, the table stays empty, and the label is left alone instead of being blanked or
    // given its key.
    test::TempContent content({{"localization/German", "greet = Hallo\n"}});
    auto dir = test::MakeTempDir("locale");
    LocaleRun r(content, dir / "prefs.json", static_cast<int>(SystemLanguage::Korean));
    EXPECT_EQ(r.label->text, "scene text");
    EXPECT_EQ(r.Count("Missing locale 'Korean', loading English."), 1);
    EXPECT_EQ(r.Count("Locale Language 'English' not found!"), 1);
    EXPECT_TRUE(Locale::CurrentLanguageStrings.empty());
    // Another language still loads over it, and a name of spaces changes nothing.
    EXPECT_TRUE(LocalizeBase::SetCurrentLanguage(*r.world, static_cast<int>(SystemLanguage::German)));
    // The refresh reaches a label whose first lookup failed, so a failed start does not shut a
    // localizer out for the rest of the scene.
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
    // After the failed change the static table already holds the Dutch entries read so far, while
    // the stored number and the labels are still English. Code that looks up a key now gets the
    // Dutch text.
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
    // The run's own label gets a key that neither table nor test uses; the label under test comes
    // from the Menu scene.
    LocaleRun r(content, dir / "prefs.json", static_cast<int>(SystemLanguage::English), "none");
    r.world->LoadSceneNow("Menu");
    r.world->Frame(1.0 / 60);
    // Looked up by name at every call, because each reload replaces the object and a pointer kept
    // from before would dangle.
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
        // Good only until the reload, so it is used for the immediate refresh and the renaming and
        // not after the frames below.
        TextLabel* before = label();
        (r.world->FindObjectOfType<LanguageManager>()->*c.op)();
        EXPECT_EQ(before->text, c.text) << "active labels refresh at once";
        // The renaming makes the reload visible: if the old scene were still there, no object
        // would be called "label" and the search below would find nothing.
        before->gameObject().name = "old";
        // The load takes effect at the end of the frame; the new scene's localizers start
        // in the next.
        r.world->Frame(1.0 / 60);
        r.world->Frame(1.0 / 60);
        ASSERT_NE(r.world->FindObjectByName("label"), nullptr) << "the scene starts afresh";
        EXPECT_EQ(label()->text, c.text) << "the reloaded scene shows the new language";
        // Read back through a second object, so the check is on the file and not on the values the
        // running game holds in memory.
        Prefs saved(dir / "prefs.json", nullptr);
        saved.Load();
        EXPECT_EQ(saved.GetInt("locale", -1), c.number);
    }
    std::filesystem::remove_all(dir);
}

// Two kinds of localizer side by side. Both put the text in when they start, but a language change
// refreshes only the labels, so after the change to German the sign still shows its English text.
// The label without a key must come through both the start and the refresh unchanged.
TEST(LocaleTest, WorldTextShowsItsKeyAtStartAndOnlyLabelsRefreshOnAChoice) {
    test::TempContent content({{"localization/English", "greet = Hello\\nthere\n"},
                               {"localization/German", "greet = Hallo\n"}});
    auto dir = test::MakeTempDir("locale");
    LocaleRun r(content, dir / "prefs.json", static_cast<int>(SystemLanguage::English));
    auto* o = r.world->CreateObject("Sign");
    auto* mesh = o->AddComponent<TextMesh>();
    mesh->text = "scene text";
    o->AddComponent<LocalizeMeshText>()->localizationKey = "greet";
    auto* unkeyed = r.world->CreateObject("Plain")->AddComponent<TextLabel>();
    unkeyed->text = "kept";
    // Added before the frame below, so that it starts together with the sign's localizer.
    unkeyed->gameObject().AddComponent<Localize>();  // no key: the label keeps its text
    r.world->Frame(1.0 / 60);
    EXPECT_EQ(mesh->text, "Hello\nthere");
    EXPECT_EQ(unkeyed->text, "kept");
    ASSERT_TRUE(LocalizeBase::SetCurrentLanguage(*r.world, static_cast<int>(SystemLanguage::German)));
    EXPECT_EQ(r.label->text, "Hallo");
    EXPECT_EQ(mesh->text, "Hello\nthere") << "3D text shows the new table when its scene starts again";
    EXPECT_EQ(unkeyed->text, "kept");
    std::filesystem::remove_all(dir);
}

// Reads a key at its start, as the level manager does for the level label.
struct ReadsAtStart : Component {
    // Stays without a value until `Start` has run, so a start that never happened cannot pass for
    // a lookup.
    std::optional<std::string> seen;
    void Start() override { seen = LocalizedString("greet"); }
};

// The world is built by hand, because `LocaleRun` runs a frame with a localizer in its constructor
// and would have loaded the table already. In this scene the reader is listed ahead of the only
// localizer, so its lookup must find the table without that localizer's help.
TEST(LocaleTest, CodeStartingBeforeAnyLocalizerFindsTheTableLoaded) {
    test::TempContent content({
        {"localization/English", "greet = Hello\n"},
        {"scenes/Level.json", R"({"version": 1, "objects": [
            {"id": "reader", "name": "reader", "components": [{"type": "ReadsAtStart"}]},
            {"id": "label", "components": [{"type": "TextLabel"}, {"type": "Localize", "localizationKey": "greet"}]}]})"},
    });
    Locale::Reset();
    Log log;
    log.SetEcho(false);
    ComponentRegistry registry;
    RegisterGameComponents(registry);
    // Registered before the load, since the scene names the component by this string.
    registry.Add<ReadsAtStart>("ReadsAtStart");
    FixedDevice device(static_cast<int>(SystemLanguage::English));
    // No preference store is given, so the device alone decides the language.
    World world(WorldOptions{&registry, content.root(), &log, nullptr, 1, &device});
    world.LoadSceneNow("Level");
    world.Frame(1.0 / 60);
    auto* reader = world.FindObjectByName("reader")->GetComponent<ReadsAtStart>();
    EXPECT_EQ(reader->seen, std::optional<std::string>("Hello"));
    Locale::Reset();
}

TEST(DeviceLanguageTest, DesktopLocalesMapToTheGameNumbers) {
    struct Case {
        const char* language;
        const char* country;
        SystemLanguage want;
    };
    using L = SystemLanguage;
    // Letter case in the language code does not matter, as "EN" shows. The country decides between
    // the Chinese rows: TW gives Traditional, CN Simplified, and no country the general number.
    // Both written forms of Norwegian, "nb" and "nn", share one number, and "iw" is the older code
    // for Hebrew. A code the game has no number for, or an empty one, gives Unknown.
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
    // A number outside the list still yields a usable name.
    EXPECT_STREQ(SystemLanguageName(99), "Unknown");
    EXPECT_EQ(SdlDevice(27).SystemLanguageNumber(), 27) << "the flag's override";
}

}  // namespace
}  // namespace zeph

namespace zeph {
namespace {

// Every key a table must hold: those the code looks up, the screens' keys, those of the
// next screens (tutorial, rating prompt, loading), and every key the shipped scenes and
// templates give their localizers.
std::set<std::string> RequiredKeys(const std::filesystem::path& content) {
    std::set<std::string> keys = {
        "lev", "com", "tila", "tohi", "lofuda", "nofuda", "lan", "asdi", "nofu", "ucra", "soo",
        "sof", "muon", "muof", "settings", "language", "reset", "resetAsk", "yes", "no", "exit",
        "back", "paused", "resume", "enterName", "namePlaceholder", "play", "playAgain", "win",
        "lose", "draw", "leaders", "ok", "score", "altitude", "fuel", "you", "astronauts", "tut1",
        "tut2", "tut3", "tut4", "rateAsk", "rate", "later", "thanks", "loading", "loginError",
        "retry", "adTitle", "adClose", "rewardAsk",
    };
    // A `std::function` and not a plain lambda, because it calls itself. It goes down through
    // every object and array, so a key is found however deep a component is nested; a
    // "localizationKey" that is not a string is ignored.
    std::function<void(const Json&)> walk = [&](const Json& j) {
        if (j.is_object()) {
            for (auto& [name, value] : j.items()) {
                if (name == "localizationKey" && value.is_string()) keys.insert(value.get<std::string>());
                walk(value);
            }
        } else if (j.is_array()) {
            for (auto& v : j) walk(v);
        }
    };
    // A missing folder makes the directory iterator throw, so the test fails instead of quietly
    // requiring fewer keys.
    for (const char* folder : {"scenes", "templates"})
        for (auto& f : std::filesystem::recursive_directory_iterator(content / folder))
            if (f.path().extension() == ".json") {
                std::ifstream in(f.path());
                walk(Json::parse(in));
            }
    return keys;
}

TEST(ShippedTablesTest, EveryLanguageHoldsEveryKeyOnceWithAText) {
    const std::filesystem::path content = ZEPH_SOURCE_CONTENT_DIR;
    const std::set<std::string> required = RequiredKeys(content);
    const char* languages[] = {"English", "Spanish", "French", "Ukrainian", "Russian", "Italian", "Portuguese",
                               "Polish", "Turkish", "German", "Norwegian", "Dutch", "Japanese"};
    // Filled by the first table in the list, so English must stay first; the other tables are
    // measured against it.
    std::set<std::string> englishKeys;
    for (const char* language : languages) {
        SCOPED_TRACE(language);
        // Opened as binary so that the parser sees the line endings just as they are in the file.
        std::ifstream in(content / "localization" / language, std::ios::binary);
        ASSERT_TRUE(in) << "no table";
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::set<std::string> keys;
        for (const LocaleEntry& e : ParseLocaleTable(text)) {
            // The parser hands repeated keys on, so they are caught here: the second insert of a
            // key reports false. In the game such a key would stop the language from loading.
            EXPECT_TRUE(keys.insert(e.key).second) << "line " << e.line << ": '" << e.key << "' again";
            EXPECT_FALSE(e.text.empty()) << "line " << e.line << ": '" << e.key << "' has no text";
        }
        for (const std::string& k : required) EXPECT_TRUE(keys.count(k)) << "missing '" << k << "'";
        if (englishKeys.empty()) englishKeys = keys;
        // This works in both directions. The loop above finds only missing required keys, while
        // this also fails on a key that one table has and the English one lacks.
        EXPECT_EQ(keys, englishKeys) << "every table holds the keys of the English one";
        // A line the parser skips (no separator) is a slip in a shipped table.
        size_t lines = 0;
        // Counts the LFs; the `++at` steps past the one just found, or the search would find it
        // for ever.
        for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; ++at) ++lines;
        // Three entries on three ended lines give 3 and 3, while an added empty line gives 4 and
        // 3. The last entry needs its line ending too: without it the count is one short.
        EXPECT_EQ(lines, keys.size()) << "one entry a line, no stray lines";
    }
    // Each number the menu offers reads its own table, without falling back.
    for (int number : {10, 34, 14, 38, 30, 21, 28, 27, 37, 15, 26, 9, 22}) {
        test::TestWorld t(content);
        // Starts each number from an empty table, so the size checked below cannot be left over
        // from the number before.
        Locale::Reset();
        EXPECT_TRUE(Locale::SetCurrentLanguage(*t.world, std::string(SystemLanguageName(number))));
        // The size below cannot reveal a fallback, since the English table has as many keys as the
        // others. The absence of this message is what shows that the language's own table was
        // read.
        EXPECT_FALSE(t.log.Contains("Missing locale")) << number;
        EXPECT_EQ(Locale::CurrentLanguageStrings.size(), englishKeys.size()) << number;
    }
    // Leaves no language behind for the tests that run after this one in the same process.
    Locale::Reset();
}

}  // namespace
}  // namespace zeph
