// The player's progress for the whole run: name, level, score and counters. It lives in
// memory only; the backend fills it after login and saves it after every game, through
// the two small records below.
#pragma once

#include <optional>
#include <string>

#include "platform/audio.h"
#include "platform/content.h"
#include "platform/scene.h"

namespace zeph {

// The cloud copy of the progress. The underscore names are the JSON member names.
struct Character {
    std::optional<std::string> _playerName;  // no name until the player enters one
    int _playerLevelNumber = 0;
    int _playedGamesCount = 0;
    int _watchedInterstitials = 0;
    int _score = 0;

    Character(std::optional<std::string> playerName, int playerLevelNumber, int playedGamesCount,
              int watchedInterstitials, int score);
};

// The cloud copy of the ads-off flag.
struct PlayerData {
    int _removeAds = 0;
    explicit PlayerData(int removeAds);
};

// Compact JSON, members in declaration order; a missing name is written as null.
std::string ToJson(const Character& character);
std::string ToJson(const PlayerData& playerData);
// Members are matched by name; a missing member leaves the default, unknown members are
// ignored. A whole number may also come as 9.0 or "4". Text that is not a JSON object, or
// a member of another kind (a fraction, text, null, a count below 0, a number past the
// 32-bit range), gives nullopt: the record is damaged, and `why` says what is wrong.
std::optional<Character> CharacterFromJson(const std::string& text, std::string* why = nullptr);
std::optional<PlayerData> PlayerDataFromJson(const std::string& text, std::string* why = nullptr);

class GlobalControl : public PersistentSingleton<GlobalControl> {
public:
    Ref<AudioSource> levelMusic;
    std::optional<std::string> playerName;
    int playerLevelNumber = 0;
    int removeAds = 0;
    int playedGamesCount = 0;
    int watchedInterstitials = 0;
    int score = 0;
    // `playerName` is the default one given at start-up, not one the player set: the
    // record keeps "no name", and the name entry comes back at the next game over.
    bool defaultName = false;

    static void Describe(TypeBuilder<GlobalControl>& b);

    void Start() override;

    // Zeroes the progress (score, level, ads flag, games, interstitials); keeps the name.
    void SetInitialValues();
    Character ReturnClass() const;
    void SetValues(const Character& character);
    PlayerData ReturnClassPlayerData() const;
    void SetValuesPlayerData(const PlayerData& playerData);

    // The "sound" and "music" switches, as the settings screen applies them too.
    static void ApplySoundSetting(World& world, int value);
    void ApplyMusicSetting(int value);
};

}  // namespace zeph
