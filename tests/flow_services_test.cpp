// The pieces that outlive a level: the progress store and its cloud records, the sound
// and music switches, the sound manager's picks, the analytics log, and the rule that a
// second copy of any of them removes itself.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "game/global_control.h"
#include "platform/audio.h"
#include "platform/json.h"
#include "platform/prefs.h"
#include "platform/widgets.h"
#include "services/analytics_init.h"
#include "tests/test_support.h"
#include "ui/locale.h"
#include "ui/sound_manager.h"

namespace zeph {
namespace {

using test::TempContent;
using test::TestWorld;

// Builds a small world for each test, adds the component under test by code or from a scene
// written to a temporary folder, steps frames by hand and then reads the component's public state
// or the file it wrote. SoundRig and AnalyticsRig bundle a world with raw pointers into it, so
// those pointers are good only while the rig lives. The single instances, the language table and
// the analytics path are static and outlive a test's world, which is why tests that fill the table
// or set the path clear them again. Temporary folders are deleted only after the world that used
// them is gone.
TEST(FlowProgressTest, CharacterJsonRoundTrip) {
    TestWorld t;
    auto* store = t.world->CreateObject("Progress")->AddComponent<GlobalControl>();
    store->playerName = "Ada";
    store->playerLevelNumber = 3;
    store->playedGamesCount = 12;
    store->watchedInterstitials = 2;
    store->score = 4567;
    const std::string text = ToJson(store->ReturnClass());
    // The whole text is compared, so renaming or reordering a member fails here. Saved records
    // carry these member names, and a renamed one would be read as missing.
    EXPECT_EQ(text,
              R"({"_playerName":"Ada","_playerLevelNumber":3,"_playedGamesCount":12,)"
              R"("_watchedInterstitials":2,"_score":4567})");

    // The reset between saving and restoring matters: without it the last comparison would pass
    // even if SetValues did nothing.
    store->SetInitialValues();
    EXPECT_EQ(store->playerName, "Ada") << "a reset keeps the name";
    EXPECT_EQ(store->score + store->playerLevelNumber + store->playedGamesCount + store->watchedInterstitials, 0);
    auto back = CharacterFromJson(text);
    ASSERT_TRUE(back);
    store->SetValues(*back);
    EXPECT_EQ(ToJson(store->ReturnClass()), text);

    store->playerName.reset();
    // rfind with position 0 can match only at the start, so this tests a prefix: an unset name is
    // written as null, not as an empty string.
    EXPECT_EQ(ToJson(store->ReturnClass()).rfind(R"({"_playerName":null,)", 0), 0u);
    // The record itself must be readable here, as it is dereferenced unchecked; what has to be
    // empty is the name inside it.
    EXPECT_FALSE(CharacterFromJson(ToJson(store->ReturnClass()))->_playerName);

    store->removeAds = 1;
    EXPECT_EQ(ToJson(store->ReturnClassPlayerData()), R"({"_removeAds":1})");
    store->SetInitialValues();
    store->SetValuesPlayerData(*PlayerDataFromJson(R"({"_removeAds":1})"));
    EXPECT_EQ(store->removeAds, 1);
}

// What is missing keeps its default; a whole number comes as 4, 9.0 or "4"; anything
// else in a member makes the record damaged, never a field silently read as 0 (the next
// save would write that 0 over the player's progress).
TEST(FlowProgressTest, ReadingKeepsDefaultsForWhatIsMissingAndRefusesWhatIsBroken) {
    // The numbers expected after reading. A member absent from the text is expected as 0, and an
    // absent or null name as no name.
    struct Case {
        const char* text;
        int level, score, games;
        std::optional<std::string> name;
    };
    // The edges of what is accepted: 2147483647 is the largest int and passes both as a number and
    // as text, and -0.0 counts as 0 although negative numbers are refused below.
    const Case cases[] = {
        {R"({"_playerName":"Bo","_playerLevelNumber":2})", 2, 0, 0, "Bo"},
        {R"({"_score":40,"_extra":true,"_playerLevelNumber":1})", 1, 40, 0, std::nullopt},
        {R"({"_playerName":null,"_playerLevelNumber":"4","_playedGamesCount":9.0,"_score":940.0})", 4, 940, 9, std::nullopt},
        {R"({"_playerLevelNumber":2147483647,"_score":"2147483647"})", 2147483647, 2147483647, 0, std::nullopt},
        {R"({"_playerLevelNumber":-0.0})", 0, 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto ch = CharacterFromJson(c.text);
        ASSERT_TRUE(ch);
        EXPECT_EQ(ch->_playerLevelNumber, c.level);
        EXPECT_EQ(ch->_score, c.score);
        EXPECT_EQ(ch->_playerName, c.name);
        EXPECT_EQ(ch->_playedGamesCount, c.games);
    }
    struct Damaged {
        const char* text;
        const char* why;  // what the reason names
    };
    // The first five are not objects at all. The rest each break one member: wrong type, a
    // fraction, a value past the int range (99999999999 is more than 2147483647), a negative
    // count, or text with a leading space. Null is refused for a count though it is allowed for
    // the name.
    const Damaged damaged[] = {
        {"{", "not a JSON object"},
        {"", "not a JSON object"},
        {"[1,2]", "not a JSON object"},
        {"\"text\"", "not a JSON object"},
        {"null", "not a JSON object"},
        {R"({"_score":"lots"})", "_score"},
        {R"({"_playerLevelNumber":2.5})", "_playerLevelNumber"},
        {R"({"_score":99999999999})", "_score"},
        {R"({"_score":"99999999999"})", "_score"},
        {R"({"_score":1e300})", "_score"},
        {R"({"_playerName":7})", "_playerName"},
        {R"({"_score":-5})", "_score"},
        {R"({"_playerLevelNumber":-1})", "_playerLevelNumber"},
        {R"({"_playedGamesCount":null})", "_playedGamesCount"},
        {R"({"_watchedInterstitials":"-3"})", "_watchedInterstitials"},
        {R"({"_playerLevelNumber":" 4"})", "_playerLevelNumber"},
        {R"({"_playerLevelNumber":true})", "_playerLevelNumber"},
        {R"({"_playerLevelNumber":[4]})", "_playerLevelNumber"},
    };
    for (const Damaged& d : damaged) {
        SCOPED_TRACE(d.text);
        std::string why;
        EXPECT_FALSE(CharacterFromJson(d.text, &why));
        // The reason has to name the broken member, so a reader that refuses the record for some
        // other cause does not pass.
        EXPECT_NE(why.find(d.why), std::string::npos) << why;
    }
    for (const char* bad : {"{", "[1,2]", R"({"_removeAds":"yes"})", R"({"_removeAds":0.5})", R"({"_removeAds":null})"})
        EXPECT_FALSE(PlayerDataFromJson(bad)) << bad;
    EXPECT_EQ(PlayerDataFromJson(R"({"_removeAds":"1"})")->_removeAds, 1);
    EXPECT_EQ(PlayerDataFromJson(R"({"_removeAds":1.0})")->_removeAds, 1);
}

TEST(FlowProgressTest, SoundAndMusicSwitchesAtStart) {
    // volume and musicOn are the state after the first frame. The listener starts at 0.5, so an
    // expected 0.5 means the stored value left it alone, while 0 and 1 mean it was applied.
    struct Case {
        std::optional<int> sound, music;
        bool musicOnBefore;
        float volume;
        bool musicOn;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, true, 0.5f, true},  // first run: both stay as they are
        {0, 0, true, 0, false},
        {1, 1, false, 1, true},
        {7, 7, false, 0.5f, false},  // unknown values leave both alone
        {7, 7, true, 0.5f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sound " << c.sound.value_or(-1) << " music " << c.music.value_or(-1));
        auto dir = test::MakeTempDir("prefs");
        Prefs prefs(dir / "prefs.json", nullptr);
        if (c.sound) prefs.SetInt("sound", *c.sound);
        if (c.music) prefs.SetInt("music", *c.music);
        TestWorld t;
        // The default world has no access to these prefs, so it is replaced. It is reset first
        // because make_unique would otherwise build the new world while the old one still exists.
        t.world.reset();
        t.world = std::make_unique<World>(WorldOptions{&t.registry, {}, &t.log, &prefs, 1});
        World& w = *t.world;
        w.audio().SetListenerVolume(0.5f);
        auto* music = w.CreateObject("Music")->AddComponent<AudioSource>();
        music->SetEnabled(c.musicOnBefore);
        auto* store = w.CreateObject("Progress")->AddComponent<GlobalControl>();
        // The music source has to be linked before the first frame, because that frame applies the
        // stored switches.
        store->levelMusic = music;
        w.Frame(1.0 / 60);
        EXPECT_FLOAT_EQ(w.audio().listenerVolume(), c.volume);
        EXPECT_EQ(music->enabled(), c.musicOn);
        if (!c.sound) {
            // A second Prefs reads the file afresh, so finding 1 proves the value reached the disk
            // and not just memory; -1 would mean the key is absent.
            Prefs saved(dir / "prefs.json", nullptr);
            saved.Load();
            EXPECT_EQ(saved.GetInt("sound", -1), 1) << "written and saved";
            EXPECT_EQ(saved.GetInt("music", -1), 1);
        }
        // The world holds a pointer to prefs and is torn down before the folder behind them is
        // deleted.
        t.world.reset();
        std::filesystem::remove_all(dir);
    }
}

TEST(FlowProgressTest, ASecondCopyRemovesItselfOnEveryLoad) {
    TempContent c({{"scenes/L.json", R"({"version":1,"objects":[
        {"id":"store","components":[{"type":"GlobalControl"}]},
        {"id":"sound","components":[{"type":"SoundManager"}]},
        {"id":"analytics","components":[{"type":"AnalyticsInit"}]}]})"}});
    TestWorld t(c.root());
    World& w = *t.world;
    w.LoadSceneNow("L");
    GlobalControl* store = GlobalControl::instance;
    SoundManager* sound = SoundManager::instance;
    AnalyticsInit* analytics = AnalyticsInit::instance;
    ASSERT_TRUE(store && sound && analytics);
    // Values no fresh copy is expected to have, so the checks below can tell the surviving first
    // copy from a replacement that took its place.
    store->playerLevelNumber = 7;
    sound->lowPitchRange = 0.5f;
    w.Frame(1.0 / 60);
    for (int load = 0; load < 2; ++load) {
        w.LoadSceneNow("L");
        // The newcomers are counted after a frame, which gives their removal time to complete.
        w.Frame(1.0 / 60);
        EXPECT_EQ(GlobalControl::instance, store);
        EXPECT_EQ(SoundManager::instance, sound);
        EXPECT_EQ(AnalyticsInit::instance, analytics);
        EXPECT_EQ(w.FindObjectsOfType<GlobalControl>().size(), 1u);
        EXPECT_EQ(w.FindObjectsOfType<SoundManager>().size(), 1u);
        EXPECT_EQ(w.FindObjectsOfType<AnalyticsInit>().size(), 1u);
        EXPECT_EQ(store->playerLevelNumber, 7);
        EXPECT_EQ(sound->lowPitchRange, 0.5f);
    }
}

// A silent PCM WAV of `seconds` (8 kHz, mono, 8 bits).
std::string SilentWav(double seconds) {
    // One byte per sample, so the data size equals rate times seconds: 1.0 s gives 8000 bytes.
    uint32_t rate = 8000, data = static_cast<uint32_t>(rate * seconds);
    // Copies the bytes as they lie in memory, which gives the little-endian order WAV needs only
    // on a little-endian machine.
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    // The 36 counts the header bytes after the size field: 4 for WAVE, 24 for the fmt chunk and 8
    // for the data chunk's own header. Samples of 8 bits are unsigned, so silence is the midpoint
    // 0x80 and not 0.
    return "RIFF" + u32(36 + data) + "WAVE" + "fmt " + u32(16) + u16(1) + u16(1) + u32(rate) + u32(rate) +
           u16(1) + u16(8) + "data" + u32(data) + std::string(data, '\x80');
}

// content is declared before t because members are built in that order and t takes its root. Both
// sources sit on one object, so the manager is told explicitly which is for effects and which is
// for the player.
struct SoundRig {
    SoundRig() : content({}), t(content.root()) {
        content.Write("sounds/flame.wav", SilentWav(1.0));
        GameObject* o = t.world->CreateObject("Sound");
        efx = o->AddComponent<AudioSource>();
        player = o->AddComponent<AudioSource>();
        sm = o->AddComponent<SoundManager>();
        sm->efxSource = efx;
        sm->playerEfxSource = player;
    }
    TempContent content;
    TestWorld t;
    AudioSource* efx;
    AudioSource* player;
    SoundManager* sm;
};

TEST(FlowSoundTest, PicksAClipOfTheListAtAPitchNearOne) {
    SoundRig rig;
    const AudioClip a{"a"}, b{"b"}, c{"c"};
    // Both start outside the allowed range on the wrong side, so the first pitch drawn replaces
    // them.
    float lo = 2, hi = 0;
    for (int i = 0; i < 300; ++i) {
        rig.sm->RandomizeSfx({a});
        ASSERT_EQ(rig.efx->clip, a);
        ASSERT_GE(rig.efx->pitch, 0.95f);
        ASSERT_LE(rig.efx->pitch, 1.05f);
        lo = std::min(lo, rig.efx->pitch);
        hi = std::max(hi, rig.efx->pitch);
    }
    // Shows that the pitch really spreads over the range. If draws are even, 300 of them all
    // missing the lowest tenth has a chance of 0.9 to the 300th, about 2 in 10^14.
    EXPECT_LT(lo, 0.96f);
    EXPECT_GT(hi, 1.04f);
    EXPECT_EQ(rig.efx->playCount(), 300) << "the effects source restarts every time";

    std::set<std::string> picked;
    for (int i = 0; i < 100; ++i) {
        rig.sm->RandomizeSfx({a, b, c});
        picked.insert(rig.efx->clip.name);
    }
    EXPECT_EQ(picked, (std::set<std::string>{"a", "b", "c"}));

    rig.sm->RandomizeSfx({});  // nothing to play: nothing changes
    // 300 plays from the first loop and 100 from the second; the empty list added none.
    EXPECT_EQ(rig.efx->playCount(), 400);
}

TEST(FlowSoundTest, PlayerSourceIsNotRestartedWhileItSounds) {
    SoundRig rig;
    const AudioClip flame{"flame"};
    rig.sm->RandomizePlayerSfx({flame});
    EXPECT_TRUE(rig.player->isPlaying());
    EXPECT_EQ(rig.player->playCount(), 1);
    rig.t.Run(0.3);
    rig.sm->RandomizePlayerSfx({flame});
    EXPECT_EQ(rig.player->playCount(), 1) << "the flame goes on";
    // The clip lasts 1 s and 1.3 s have now passed, so the source has fallen silent by itself.
    rig.t.Run(1.0);
    ASSERT_FALSE(rig.player->isPlaying());
    rig.sm->RandomizePlayerSfx({flame});
    EXPECT_EQ(rig.player->playCount(), 2) << "a silent source starts again";
    EXPECT_EQ(rig.efx->playCount(), 0);
}

TEST(FlowLocaleTest, LabelsTakeTheTableTextWithLineBreaks) {
    // Raw strings: the table holds a backslash followed by the letter n, two characters, which
    // must become one real line break. The backslash in the third entry is followed by another
    // letter and must stay.
    Locale::CurrentLanguageStrings = {{"two", R"(Land\nnow)"}, {"plain", "Go"}, {"slash", R"(a\b)"}};
    TextLabel label;
    label.text = "as set";
    EXPECT_FALSE(SetLocalizedText(&label, "missing"));
    EXPECT_EQ(label.text, "as set");
    EXPECT_TRUE(SetLocalizedText(&label, "two"));
    EXPECT_EQ(label.text, "Land\nnow");
    EXPECT_TRUE(SetLocalizedText(&label, "slash"));
    EXPECT_EQ(label.text, R"(a\b)");
    // The table is static, so entries left here would show up in later tests.
    Locale::CurrentLanguageStrings.clear();
}

// The analytics log, written where the app points it.
struct AnalyticsRig {
    explicit AnalyticsRig(std::filesystem::path file) {
        // The path is set before the component exists, so its check already sees the right file.
        AnalyticsLogger::SetOutputPath(file);
        analytics = t.world->CreateObject("Analytics")->AddComponent<AnalyticsInit>();
    }
    // Runs before the members are destroyed, and keeps the static path from leaking into the next
    // test.
    ~AnalyticsRig() { AnalyticsLogger::SetOutputPath({}); }
    // Frames until the background check has answered on the main loop.
    void AwaitCheck() {
        // UnavailableOther doubles as "no answer yet". The sleep gives the background thread time,
        // and the limit of 5000 frames turns a check that never answers into a failed status
        // comparison in the caller instead of a hang.
        for (int i = 0; i < 5000 && analytics->dependencyStatus == DependencyStatus::UnavailableOther; ++i) {
            t.world->Frame(1.0 / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    TestWorld t;
    AnalyticsInit* analytics;
};

std::vector<Json> ReadLines(const std::filesystem::path& file) {
    std::vector<Json> lines;
    // A file that cannot be opened gives an empty list, so callers check the count before
    // indexing.
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
    return lines;
}

TEST(FlowAnalyticsTest, EventsBecomeJsonLinesOnceTheCheckPasses) {
    auto dir = test::MakeTempDir("analytics");
    // The profile folder does not exist yet; the log has to create it.
    auto file = dir / "profile" / "analytics.jsonl";
    {
        AnalyticsRig rig(file);
        rig.t.world->Frame(1.0 / 60);  // start: the check begins
        rig.analytics->TutorialStep0();  // before the answer: kept until collection is on
        rig.AwaitCheck();
        EXPECT_EQ(rig.analytics->dependencyStatus, DependencyStatus::Available);
        // Lets game time pass, so that the second event's time is strictly later than the first's.
        rig.t.Run(0.5);
        rig.analytics->TutorialStep2();
        rig.analytics->FourStar();
        const std::vector<std::string> names{"started_tutorial", "step2_controled", "stars_4"};
        EXPECT_EQ(rig.analytics->LoggedEvents(), names);
        auto lines = ReadLines(file);
        ASSERT_EQ(lines.size(), 3u);
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i]["event"], names[i]);
            EXPECT_TRUE(lines[i]["time"].is_number());
            EXPECT_TRUE(lines[i]["realtime"].is_number());
        }
        EXPECT_GT(lines[1]["time"].get<double>(), lines[0]["time"].get<double>());
        EXPECT_TRUE(rig.t.log.Contains("started_tutorial"));
        EXPECT_TRUE(rig.t.log.Contains("step2_controled"));
        EXPECT_FALSE(rig.t.log.Contains("stars_4")) << "ratings go to the analytics log only";
    }
    std::filesystem::remove_all(dir);
}

TEST(FlowAnalyticsTest, AnUnavailableLoggerStillTakesEvents) {
    auto dir = test::MakeTempDir("analytics");
    // A plain file stands where the log needs a folder, so the folder cannot be made and the check
    // must fail. The temporary stream closes at the end of the statement, before the rig starts.
    std::ofstream(dir / "not-a-folder") << "x";
    auto file = dir / "not-a-folder" / "analytics.jsonl";
    {
        AnalyticsRig rig(file);
        rig.t.world->Frame(1.0 / 60);
        rig.AwaitCheck();
        EXPECT_EQ(rig.analytics->dependencyStatus, DependencyStatus::UnavailableMissing);
        EXPECT_FALSE(rig.analytics->logger().collectionEnabled());
        rig.analytics->WatchInterstitial();
        // The event is still remembered in memory although collection is off.
        EXPECT_EQ(rig.analytics->LoggedEvents(), std::vector<std::string>{"watched_interstitial"});
    }
    // Looked at after the rig is gone, so a write during teardown would be caught too.
    EXPECT_FALSE(std::filesystem::exists(file));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zeph
