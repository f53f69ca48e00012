// The game online, end to end: the executable run headless against its embedded game
// service (the default) in a profile folder of its own, the service's database seeded or
// read back through the service core itself.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "backend/memory_rank_index.h"
#include "backend/service.h"
#include "platform/json.h"
#include "tests/test_support.h"

namespace zeph {
namespace {

namespace fs = std::filesystem;

struct GameRun {
    int status = -1;
    Json report;
    std::string log;  // the profile's debug log after the run
};

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

GameRun RunGame(const fs::path& profile, const std::string& args) {
    const fs::path report = profile / "report.json";
    std::string cmd = std::string(ZEPH_BINARY) + " --headless --profile " + profile.string() + " --report " +
                      report.string() + " " + args + " 2>/dev/null";
    GameRun r;
    int st = std::system(cmd.c_str());
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.report = Json::parse(ReadFile(report), nullptr, false);
    r.log = ReadFile(profile / "zephrana.log");
    fs::remove(report);
    return r;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The service core over the profile's database, as the game opens it; closed again before
// the game runs, so that only one process has the file at a time.
class Cloud {
public:
    explicit Cloud(const fs::path& profile) {
        backend::ServiceConfig config;
        config.titleIds = {"zephrana"};
        service_ = std::make_unique<backend::GameService>(config, backend::OpenSqliteStorage((profile / "backend.sqlite").string()),
                                                          std::make_unique<backend::MemoryRankIndex>());
    }
    // Logs a device in (creating its account) and answers its session token.
    std::string Login(const std::string& device, std::string* playerId = nullptr) {
        auto r = service_->LoginWithDeviceId({"zephrana", device, true});
        EXPECT_TRUE(r.ok());
        if (playerId) *playerId = r->playerId;
        return r->sessionToken;
    }
    void Put(const std::string& token, const std::string& key, const std::string& value) {
        backend::UpdateUserDataRequest req;
        req.data[key] = value;
        EXPECT_TRUE(service_->UpdateUserData(token, req).ok());
    }
    std::optional<std::string> Get(const std::string& token, const std::string& key) {
        auto r = service_->GetUserData(token, {});
        if (!r.ok() || !r->data.count(key)) return std::nullopt;
        return r->data.at(key).value;
    }
    void Score(const std::string& token, int value) {
        EXPECT_TRUE(service_->UpdateStatistics(token, {{"Score", value}}).ok());
    }
    void Name(const std::string& token, const std::string& name) {
        EXPECT_TRUE(service_->UpdateDisplayName(token, name).ok());
    }

private:
    std::unique_ptr<backend::GameService> service_;
};

// The player's own device: the identifier the game keeps in its profile.
const char* kDevice = "test-device-0000000001";

fs::path ProfileWithDevice(const std::string& tag) {
    fs::path profile = test::MakeTempDir(tag);
    std::ofstream(profile / "device-id") << kDevice << "\n";
    return profile;
}

TEST(OnlineEndToEnd, FirstStartMakesTheAccountAndTheDeviceIdentifierAndPlaysLevelZero) {
    fs::path profile = test::MakeTempDir("online-first");
    GameRun first = RunGame(profile, "--seconds 2");
    ASSERT_EQ(first.status, 0);
    EXPECT_EQ(first.report["backend"], "embedded");
    EXPECT_EQ(first.report["scene"], "Level1");
    EXPECT_EQ(first.report["loginState"], "dataApplied");
    EXPECT_EQ(first.report["level"], 0);
    const std::string userID = first.report["userID"];
    EXPECT_EQ(userID.size(), 16u);
    EXPECT_EQ(Count(first.log, "Data successfully recieved"), 1u);

    // The identifier has its own file, private to the user, and is not a preference.
    const std::string device = ReadFile(profile / "device-id");
    ASSERT_GE(device.size(), 33u);
    EXPECT_EQ(fs::status(profile / "device-id").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadFile(profile / "prefs.json").find(device.substr(0, 32)), std::string::npos);

    GameRun again = RunGame(profile, "--seconds 1");
    EXPECT_EQ(again.report["userID"], userID) << "the same device logs into the same account";
    EXPECT_EQ(ReadFile(profile / "device-id"), device);
    fs::remove_all(profile);
}

TEST(OnlineEndToEnd, AWonLevelIsWhereTheNextRunStarts) {
    fs::path profile = test::MakeTempDir("online-win");
    GameRun win = RunGame(profile, "--pilot --until gameover --seed 1");
    ASSERT_EQ(win.status, 0);
    ASSERT_EQ(win.report["outcome"], "won");
    ASSERT_EQ(win.report["level"], 1);
    const int total = win.report["totalScore"];
    EXPECT_GT(total, 0);

    GameRun next = RunGame(profile, "--seconds 1");
    EXPECT_EQ(next.report["scene"], "Level1");
    EXPECT_EQ(next.report["level"], 1);
    EXPECT_EQ(next.report["totalScore"], total);
    EXPECT_EQ(next.report["gamesPlayed"], 1);
    fs::remove_all(profile);
}

TEST(OnlineEndToEnd, LevelFlagStartsThereAfterLoggingInAndTheGameSavesIt) {
    fs::path profile = test::MakeTempDir("online-level");
    GameRun run = RunGame(profile, "--pilot --level 2 --until gameover --seed 2");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.report["loginState"], "dataApplied");
    EXPECT_EQ(run.report["astronauts"]["total"], 3) << "level 2 was played, not the saved level 0";
    const int level = run.report["level"];
    GameRun next = RunGame(profile, "--seconds 1");
    EXPECT_EQ(next.report["level"], level);
    fs::remove_all(profile);
}

// 19 other players and the player in 20th place: a full page of 15 with its three medals,
// then the player's own row at its true place, and the list scrolled to it.
TEST(OnlineEndToEnd, LeaderboardShowsTheTopFifteenAndThePlayerBelowThePage) {
    fs::path profile = ProfileWithDevice("online-board");
    std::string nameless;
    {
        Cloud cloud(profile);
        for (int i = 0; i < 19; ++i) {
            std::string id;
            std::string token = cloud.Login("other-device-" + std::to_string(1000 + i), &id);
            cloud.Score(token, 10000 - i * 100);
            if (i == 4) nameless = id;  // fifth place never set a name
            else cloud.Name(token, "Pilot " + std::to_string(i + 1));
        }
        std::string me = cloud.Login(kDevice);
        cloud.Put(me, "Character",
                  R"({"_playerName":"Ann","_playerLevelNumber":1,"_playedGamesCount":4,"_watchedInterstitials":0,"_score":50})");
        cloud.Name(me, "Someone else");  // the board shows the local name, not this
        cloud.Score(me, 50);
    }
    // A crash, and no one to press on: the board stays on the screen.
    std::ofstream(profile / "crash.txt") << "0 Fire1 1\n0 Fire2 1\n0 Horizontal 1\n0 Horizontal2 1\n";
    GameRun run = RunGame(profile, "--seconds 30 --seed 3 --script " + (profile / "crash.txt").string());
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(run.report["outcome"], "lost");
    const Json& rows = run.report["leaderboard"];
    ASSERT_EQ(rows.size(), 19u) << rows.dump();
    std::vector<std::string> separators;
    std::vector<int> ranks;
    for (auto& row : rows) {
        if (row.contains("separator")) separators.push_back(row["separator"]);
        else ranks.push_back(std::stoi(row["rank"].get<std::string>()));
    }
    EXPECT_EQ(separators, (std::vector<std::string>{"gold", "silver", "bronze"}));
    EXPECT_EQ(rows[0]["separator"], "gold");
    EXPECT_EQ(rows[2]["separator"], "silver");
    EXPECT_EQ(rows[8]["separator"], "bronze") << "the bronze medal comes before the seventh place";
    ASSERT_EQ(ranks.size(), 16u);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(ranks[i], i + 1);
    EXPECT_EQ(rows[1]["name"], "Pilot 1");
    EXPECT_EQ(rows[1]["score"], "10000");
    EXPECT_EQ(rows[6]["name"], ("Player#" + nameless).substr(0, 12));

    const Json& me = rows.back();
    EXPECT_EQ(me["rank"], "20");
    EXPECT_EQ(me["name"], "Ann");
    EXPECT_TRUE(me["highlighted"].get<bool>());
    for (size_t i = 0; i + 1 < rows.size(); ++i)
        if (!rows[i].contains("separator")) {
            EXPECT_FALSE(rows[i]["highlighted"].get<bool>());
        }

    // The scroll ended on the player's row: within its precision of the row's place.
    EXPECT_FALSE(run.report["leaderboardScrolling"].get<bool>());
    const float target = -(me["y"].get<float>() + 100);
    EXPECT_GT(target, 1000) << "the row lies far below the top of the list";
    EXPECT_NEAR(run.report["leaderboardScrollY"].get<float>(), target, 50);
    fs::remove_all(profile);
}

TEST(OnlineEndToEnd, ADamagedCharacterIsReportedAndNeverSavedOver) {
    fs::path profile = ProfileWithDevice("online-damaged");
    const std::string damaged = R"({"_playerName":"Ann","_playerLevelNumber":7,"_sc)";
    {
        Cloud cloud(profile);
        cloud.Put(cloud.Login(kDevice), "Character", damaged);
    }
    GameRun run = RunGame(profile, "--pilot --until gameover --seed 7");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.report["scene"], "Level1") << "the game goes on, from the reset values";
    EXPECT_EQ(run.report["characterDamaged"], true);
    EXPECT_EQ(Count(run.log, "\"Character\" is not a JSON object"), 1u);
    EXPECT_NE(run.log.find("not saved over"), std::string::npos) << "the save at the game's end was held back";
    Cloud cloud(profile);
    EXPECT_EQ(cloud.Get(cloud.Login(kDevice), "Character"), damaged);
    fs::remove_all(profile);
}

// The settings' reset: every preference goes, the progress is zeroed in the cloud too, and
// the game comes back at level 0 with the same account, the same name and the ads flag.
TEST(OnlineEndToEnd, AResetErasesThePreferencesKeepsTheAccountAndTheAdsFlag) {
    fs::path profile = ProfileWithDevice("online-reset");
    std::string playerId;
    {
        Cloud cloud(profile);
        std::string me = cloud.Login(kDevice, &playerId);
        cloud.Put(me, "Character",
                  R"({"_playerName":"Ann","_playerLevelNumber":4,"_playedGamesCount":9,"_watchedInterstitials":2,"_score":700})");
        cloud.Put(me, "PlayerData", R"({"_removeAds":1})");
    }
    std::ofstream(profile / "prefs.json") << R"({"locale": 14, "music": 0, "sound": 1})";
    std::ofstream(profile / "reset.txt") << "1 press menuButton\n1.5 press resetButton\n2 press resetYes\n";
    GameRun run = RunGame(profile, "--seconds 5 --script " + (profile / "reset.txt").string());
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.report["missedPresses"], 0);
    EXPECT_EQ(run.report["scene"], "Level1");
    EXPECT_EQ(run.report["level"], 0);
    EXPECT_EQ(run.report["totalScore"], 0);
    EXPECT_EQ(run.report["userID"], playerId) << "the same account";
    EXPECT_EQ(run.report["loginState"], "dataApplied");
    EXPECT_EQ(Count(run.log, "Deleted successfully"), 1u);
    EXPECT_EQ(Count(run.log, "Data successfully recieved"), 2u) << "at the start, and after the reset";
    Json prefs = Json::parse(ReadFile(profile / "prefs.json"), nullptr, false);
    EXPECT_FALSE(prefs.contains("locale")) << prefs.dump();
    EXPECT_FALSE(prefs.contains("music")) << prefs.dump();

    Cloud cloud(profile);
    std::string me = cloud.Login(kDevice);
    EXPECT_EQ(cloud.Get(me, "Character"),
              R"({"_playerName":"Ann","_playerLevelNumber":0,"_playedGamesCount":0,"_watchedInterstitials":0,"_score":0})");
    EXPECT_EQ(cloud.Get(me, "PlayerData"), R"({"_removeAds":1})");
    fs::remove_all(profile);
}

// The tutorial won and the name typed in the name entry: the cloud save carries it.
TEST(OnlineEndToEnd, TheNameTypedAfterTheTutorialIsSaved) {
    fs::path profile = ProfileWithDevice("online-name");
    GameRun run = RunGame(profile, "--pilot --seconds 60 --seed 1");
    ASSERT_EQ(run.status, 0);
    Cloud cloud(profile);
    std::string me = cloud.Login(kDevice);
    auto saved = cloud.Get(me, "Character");
    ASSERT_TRUE(saved.has_value());
    Json character = Json::parse(*saved);
    EXPECT_EQ(character["_playerName"], "Pilot") << *saved;
    EXPECT_GE(character["_playerLevelNumber"].get<int>(), 1);
    fs::remove_all(profile);
}

// Ten minutes of the pilot, twice with one profile: the second goes on where the first
// stopped (its games, level and score counted on), as a player's next session would.
TEST(OnlineEndToEnd, TwoLongPilotRunsWithOneProfilePlayOnFromEachOther) {
    fs::path profile = test::MakeTempDir("online-long");
    GameRun first = RunGame(profile, "--pilot --seconds 600");
    ASSERT_EQ(first.status, 0);
    const int level = first.report["level"], games = first.report["gamesPlayed"], total = first.report["totalScore"];
    ASSERT_GE(level, 2) << "the pilot plays game after game";
    GameRun peek = RunGame(profile, "--seconds 1");
    EXPECT_EQ(peek.report["level"], level);
    // A run that stops in the two seconds between a game's end and its save loses only the
    // count of that game.
    EXPECT_GE(peek.report["gamesPlayed"].get<int>(), games - 1);
    GameRun second = RunGame(profile, "--pilot --seconds 600");
    ASSERT_EQ(second.status, 0);
    EXPECT_GE(second.report["level"].get<int>(), level);
    EXPECT_GT(second.report["gamesPlayed"].get<int>(), peek.report["gamesPlayed"].get<int>());
    EXPECT_GE(second.report["totalScore"].get<int>(), total);
    EXPECT_EQ(second.report["userID"], first.report["userID"]);
    fs::remove_all(profile);
}

TEST(OnlineEndToEnd, WithoutItsServerTheGameStaysOnLoadingWithOneError) {
    fs::path profile = test::MakeTempDir("online-down");
    // Port 1 on loopback: nothing listens there.
    GameRun run = RunGame(profile, "--seconds 3 --backend http://127.0.0.1:1");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.report["scene"], "Loading");
    EXPECT_EQ(run.report["loginState"], "loginFailed");
    EXPECT_EQ(run.report["backend"], "http://127.0.0.1:1");
    EXPECT_EQ(run.report["userID"], "");
    EXPECT_EQ(Count(run.log, "cannot reach the game server"), 1u) << run.log;
    fs::remove_all(profile);
}

TEST(OnlineEndToEnd, BadBackendSettingsAreNamed) {
    fs::path profile = test::MakeTempDir("online-settings");
    std::ofstream(profile / "backend.json") << R"({"backend": 7})";
    GameRun run = RunGame(profile, "--seconds 1");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.log.find("\"backend\" must be a text"), std::string::npos);
    fs::remove(profile / "backend.json");
    GameRun url = RunGame(profile, "--seconds 1 --backend ftp://example");
    EXPECT_EQ(url.status, 2);
    fs::remove_all(profile);
}

// The HTTP client is a module the game loads when given a server. A game without it beside
// itself still plays offline, and a server address then says in one line what is missing.
TEST(OnlineEndToEnd, WithoutItsHttpModuleAServerAddressIsRefusedByName) {
    fs::path dir = test::MakeTempDir("online-nomodule");
    const fs::path exe = dir / "zephrana";
    fs::copy_file(ZEPH_BINARY, exe);
    fs::permissions(exe, fs::perms::owner_all, fs::perm_options::add);
    const std::string run = exe.string() + " --headless --seconds 0.1 --profile " + (dir / "p").string();
    EXPECT_EQ(WEXITSTATUS(std::system((run + " 2>/dev/null").c_str())), 0) << "the embedded service needs no module";
    const fs::path err = dir / "err.txt";
    int st = std::system((run + " --backend http://127.0.0.1:1 2>" + err.string()).c_str());
    EXPECT_EQ(WEXITSTATUS(st), 2);
    EXPECT_NE(ReadFile(err).find("cannot use the backend address http://127.0.0.1:1: the game's HTTP client "
                                 "zephrana-http.so is not installed beside the game"),
              std::string::npos)
        << ReadFile(err);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zeph
