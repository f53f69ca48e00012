#include "game/global_control.h"

#include <cmath>
#include <cstdint>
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

// A whole number as a record may hold it: a JSON integer, a float with nothing after the
// point (9.0, as other writers of JSON put whole numbers) or a string of digits ("4").
// Anything else is not a number of the record.
std::optional<std::int64_t> WholeNumber(const Json& v) {
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // Compared as doubles before any cast: a cast of 1e300 to an integer is undefined.
        if (!std::isfinite(d) || d != std::floor(d) || d < -2147483648.0 || d > 2147483647.0) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    if (v.is_string()) {
        const std::string& t = v.get_ref<const std::string&>();
        if (t.empty() || t.size() > 10) return std::nullopt;
        std::int64_t n = 0;
        for (char c : t) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + (c - '0');
        }
        return n;
    }
    return std::nullopt;
}

// A member that is missing keeps the field's default. One that is there but is not a
// whole number in the 32-bit range (or is negative where the field counts something)
// makes the whole record damaged: read as zeros, it would be saved over the progress.
bool ReadInt(const Json& j, const char* name, int& out, bool counts, std::string* why) {
    auto it = j.find(name);
    if (it == j.end()) return true;
    std::optional<std::int64_t> v = WholeNumber(*it);
    const std::int64_t low = counts ? 0 : std::numeric_limits<int>::min();
    if (!v || *v < low || *v > std::numeric_limits<int>::max()) {
        if (why) *why = std::string("\"") + name + "\" is " + it->dump(-1, ' ', false, Json::error_handler_t::replace).substr(0, 40) +
                        (counts ? ", not a whole number from 0 to 2147483647" : ", not a 32-bit whole number");
        return false;
    }
    out = static_cast<int>(*v);
    return true;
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

std::optional<Character> CharacterFromJson(const std::string& text, std::string* why) {
    auto j = ParseObject(text);
    if (!j) {
        if (why) *why = "it is not a JSON object";
        return std::nullopt;
    }
    Character c(std::nullopt, 0, 0, 0, 0);
    if (auto it = j->find("_playerName"); it != j->end()) {
        if (it->is_string()) {
            c._playerName = it->get<std::string>();
        } else if (!it->is_null()) {
            if (why) *why = "\"_playerName\" is neither a text nor null";
            return std::nullopt;
        }
    }
    // The level, the games, the interstitials and the total all count up from 0.
    if (!ReadInt(*j, "_playerLevelNumber", c._playerLevelNumber, true, why) ||
        !ReadInt(*j, "_playedGamesCount", c._playedGamesCount, true, why) ||
        !ReadInt(*j, "_watchedInterstitials", c._watchedInterstitials, true, why) ||
        !ReadInt(*j, "_score", c._score, true, why))
        return std::nullopt;
    return c;
}

std::optional<PlayerData> PlayerDataFromJson(const std::string& text, std::string* why) {
    auto j = ParseObject(text);
    if (!j) {
        if (why) *why = "it is not a JSON object";
        return std::nullopt;
    }
    PlayerData p(0);
    // A flag: any whole number is a value of it (0 ads, anything else none).
    if (!ReadInt(*j, "_removeAds", p._removeAds, false, why)) return std::nullopt;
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
    return Character(defaultName ? std::nullopt : playerName, playerLevelNumber, playedGamesCount, watchedInterstitials,
                     score);
}

void GlobalControl::SetValues(const Character& c) {
    playerName = c._playerName;
    defaultName = false;
    playerLevelNumber = c._playerLevelNumber;
    playedGamesCount = c._playedGamesCount;
    watchedInterstitials = c._watchedInterstitials;
    score = c._score;
}

PlayerData GlobalControl::ReturnClassPlayerData() const { return PlayerData(removeAds); }

// A record read from "{}" carries 0, so applying it clears a flag that was set.
void GlobalControl::SetValuesPlayerData(const PlayerData& p) { removeAds = p._removeAds; }

}  // namespace zeph
