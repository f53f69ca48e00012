/*
 * Holds the player's progress in memory and converts it to and from two JSON records. On the way
 * out, ReturnClass and ReturnClassPlayerData copy the live fields into a record and ToJson writes
 * it. On the way in, the FromJson functions build a record from defaults plus whatever members are
 * usable, and the SetValues methods copy it over the live fields. The sound and music switches
 * stay out of these records: Start reads them from the device preferences and applies them.
 */
#include "game/global_control.h"

#include <limits>

#include "platform/audio.h"
#include "platform/json.h"
#include "platform/prefs.h"
#include "platform/utf.h"
#include "platform/world.h"

namespace zeph {

Character::Character(std::optional<std::string> playerName, int playerLevelNumber,
                     int playedGamesCount, int watchedInterstitials, int score)
    : _playerName(std::move(playerName)),
      _playerLevelNumber(playerLevelNumber),
      _playedGamesCount(playedGamesCount),
      _watchedInterstitials(watchedInterstitials),
      _score(score) {}

PlayerData::PlayerData(int removeAds) : _removeAds(removeAds) {}

namespace {

// nlohmann's ordered_json keeps the members in the order they are written.
using OrderedJson = nlohmann::ordered_json;

// With exceptions off, bad text comes back as a discarded value. Valid JSON of another kind is
// refused too: "[1]" gives nullopt, "{}" an empty object.
std::optional<Json> ParseObject(const std::string& text) {
    Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

// A member that is missing, of another kind or out of range keeps the field's default:
// a half-written record must not corrupt the rest of the progress.
void ReadInt(const Json& j, const char* name, int& out) {
    auto it = j.find(name);
    // A number written as 3.0 parses as floating point, so it counts as another kind and is
    // skipped.
    if (it == j.end() || !it->is_number_integer()) return;
    // Non-negative integers parse as unsigned and are compared as such: 3000000000 exceeds the int
    // maximum and is skipped, while 18446744073709551615 read as signed would wrap to -1 and pass.
    if (it->is_number_unsigned()) {
        auto v = it->get<uint64_t>();
        if (v <= static_cast<uint64_t>(std::numeric_limits<int>::max())) out = static_cast<int>(v);
        return;
    }
    auto v = it->get<int64_t>();
    if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
        out = static_cast<int>(v);
}

}  // namespace

std::string ToJson(const Character& c) {
    OrderedJson j;
    // A name may come from a cut text field or from the backend: invalid bytes are
    // replaced, so saving the progress can never fail on the name.
    j["_playerName"] = c._playerName ? OrderedJson(ValidUtf8(*c._playerName)) : OrderedJson(nullptr);
    j["_playerLevelNumber"] = c._playerLevelNumber;
    j["_playedGamesCount"] = c._playedGamesCount;
    j["_watchedInterstitials"] = c._watchedInterstitials;
    j["_score"] = c._score;
    // The first three arguments repeat dump's defaults, only to reach the error handler; the
    // default handler throws on invalid UTF-8.
    return j.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

std::string ToJson(const PlayerData& p) {
    OrderedJson j;
    j["_removeAds"] = p._removeAds;
    return j.dump();
}

std::optional<Character> CharacterFromJson(const std::string& text) {
    auto j = ParseObject(text);
    if (!j) return std::nullopt;
    Character c(std::nullopt, 0, 0, 0, 0);
    // A null name fails is_string and stays nullopt, so a record without a name survives a round
    // trip.
    if (auto it = j->find("_playerName"); it != j->end() && it->is_string())
        c._playerName = it->get<std::string>();
    ReadInt(*j, "_playerLevelNumber", c._playerLevelNumber);
    ReadInt(*j, "_playedGamesCount", c._playedGamesCount);
    ReadInt(*j, "_watchedInterstitials", c._watchedInterstitials);
    ReadInt(*j, "_score", c._score);
    return c;
}

std::optional<PlayerData> PlayerDataFromJson(const std::string& text) {
    auto j = ParseObject(text);
    if (!j) return std::nullopt;
    PlayerData p(0);
    ReadInt(*j, "_removeAds", p._removeAds);
    return p;
}

void GlobalControl::Describe(TypeBuilder<GlobalControl>& b) {
    b.Field("levelMusic", &GlobalControl::levelMusic);
}

void GlobalControl::Start() {
    // The sound switches live on the device; a first run finds neither key and starts
    // with both on.
    Prefs* prefs = world().prefs();
    if (!prefs) return;
    // A missing key is only stored as 1; nothing is applied, so the audio keeps its current state.
    // Each switch is handled by itself, as one key may exist without the other.
    if (!prefs->HasKey("sound")) {
        prefs->SetInt("sound", 1);
        prefs->Save();
    } else {
        ApplySoundSetting(world(), prefs->GetInt("sound"));
    }
    if (!prefs->HasKey("music")) {
        prefs->SetInt("music", 1);
        prefs->Save();
    } else {
        ApplyMusicSetting(prefs->GetInt("music"));
    }
}

// Values other than 0 and 1 leave the volume as it is.
void GlobalControl::ApplySoundSetting(World& world, int value) {
    if (value == 0) world.audio().SetListenerVolume(0);
    else if (value == 1) world.audio().SetListenerVolume(1);
}

void GlobalControl::ApplyMusicSetting(int value) {
    // Checked before the source is looked up, so a stray value does not raise the warning below.
    if (value != 0 && value != 1) return;
    AudioSource* music = levelMusic.get();
    if (!music) {
        world().log().Warning("GlobalControl: levelMusic is not set; the music switch has nothing to act on");
        return;
    }
    music->SetEnabled(value == 1);
}

// Touches both records: removeAds leaves through ReturnClassPlayerData, the other four through
// ReturnClass.
void GlobalControl::SetInitialValues() {
    score = 0;
    playerLevelNumber = 0;
    removeAds = 0;
    playedGamesCount = 0;
    watchedInterstitials = 0;
}

Character GlobalControl::ReturnClass() const {
    return Character(playerName, playerLevelNumber, playedGamesCount, watchedInterstitials, score);
}

// Overwrites all five fields without merging: a record read from {"_score": 40} also sets the
// level and counters to 0 and clears the name. removeAds is left alone.
void GlobalControl::SetValues(const Character& c) {
    playerName = c._playerName;
    playerLevelNumber = c._playerLevelNumber;
    playedGamesCount = c._playedGamesCount;
    watchedInterstitials = c._watchedInterstitials;
    score = c._score;
}

PlayerData GlobalControl::ReturnClassPlayerData() const { return PlayerData(removeAds); }

// A record read from "{}" carries 0, so applying it clears a flag that was set.
void GlobalControl::SetValuesPlayerData(const PlayerData& p) { removeAds = p._removeAds; }

}  // namespace zeph
