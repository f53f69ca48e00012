// The game against a real zephrana-server on loopback, in a temporary folder, stopped at
// the end: the first start and a saved level across runs of the executable, and, in this
// process, the first scene waiting on a server that is down until the player's Retry.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/game_registry.h"
#include "backend/memory_rank_index.h"
#include "backend/service.h"
#include "engine/backend/clients.h"
#include "online/backend_manager.h"
#include "online/loading_screen.h"
#include "platform/device.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/widgets.h"
#include "platform/world.h"
#include "tests/test_support.h"

namespace zeph {
namespace {

namespace fs = std::filesystem;

// Binds to port 0 (the zeroed sin_port), which makes the kernel pick an unused port, then reads
// the choice back with getsockname. The socket is closed before returning, so the port is free for
// a Server to bind, or stays closed for a game that must find nothing listening.
int FreePort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    // sin_port is in network byte order; the callers put the number into URLs and need it in host
    // order.
    return ntohs(a.sin_port);
}

// Probes with a real connection that is closed at once without a request. On loopback a port
// without a listener refuses immediately, so a failed probe costs almost nothing.
bool Accepts(int port) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// zephrana-server on 127.0.0.1, its database in `dir`; stopped (SIGTERM) when it goes.
class Server {
public:
    // Both argument strings are built before the fork, leaving the child only the redirect and the
    // exec. The database is server.sqlite in `dir`, the same path a test can seed beforehand.
    Server(const fs::path& dir, int port) : port_(port) {
        const std::string listen = "127.0.0.1:" + std::to_string(port);
        const std::string db = (dir / "server.sqlite").string();
        pid_ = ::fork();
        // The child never returns into the test: either execl replaces it, or _exit ends it with
        // 127 without running the exit handlers and buffers inherited from the test process.
        if (pid_ == 0) {
            std::freopen((dir / "server.log").c_str(), "a", stderr);
            ::execl(ZEPH_SERVER_BINARY, ZEPH_SERVER_BINARY, "--listen", listen.c_str(), "--db", db.c_str(),
                    "--title-id", "zephrana", "--no-access-log", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Up to 500 probes 10 ms apart, so roughly five seconds at the longest. The loop ends the
        // same way whether the server came up or not, which is why each test asserts up() next.
        for (int i = 0; i < 500 && !Accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Server() {
        // After a failed fork pid_ is -1, and kill(-1, ...) would signal every process the user
        // may signal.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int st = 0;
        ::waitpid(pid_, &st, 0);
    }
    // Connects anew on each call, so the answer is the present state and not the one the
    // constructor saw.
    bool up() const { return Accepts(port_); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int port_;
    pid_t pid_ = -1;
};

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

Json RunGame(const fs::path& profile, const std::string& args) {
    const fs::path report = profile / "report.json";
    std::string cmd = std::string(ZEPH_BINARY) + " --headless --profile " + profile.string() + " --report " +
                      report.string() + " " + args + " 2>/dev/null";
    // The raw wait status is 0 only for a normal exit with code 0; a signal or any other exit code
    // fails here and prints the command.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    // With exceptions turned off, a missing or malformed report becomes a discarded value instead
    // of a throw from the parser.
    return Json::parse(ReadFile(report), nullptr, false);
}

TEST(OnlineServer, AccountAndSavedLevelLastAcrossRunsAgainstTheServer) {
    fs::path dir = test::MakeTempDir("online-server");
    Server server(dir, FreePort());
    ASSERT_TRUE(server.up());
    const std::string backend = " --backend " + server.url();

    Json first = RunGame(dir / "p", "--seconds 2" + backend);
    EXPECT_EQ(first["backend"], server.url());
    EXPECT_EQ(first["scene"], "Level1");
    EXPECT_EQ(first["loginState"], "dataApplied");
    EXPECT_EQ(first["level"], 0);
    EXPECT_FALSE(fs::exists(dir / "p" / "backend.sqlite")) << "the server keeps the saves, not the game";

    Json win = RunGame(dir / "p", "--pilot --until gameover --seed 1" + backend);
    ASSERT_EQ(win["outcome"], "won");
    EXPECT_EQ(win["userID"], first["userID"]);
    // Another process on the same profile: the level and the score have to come back from what the
    // winning run saved.
    Json next = RunGame(dir / "p", "--seconds 1" + backend);
    EXPECT_EQ(next["level"], 1);
    EXPECT_EQ(next["totalScore"], win["totalScore"]);
    EXPECT_EQ(next["userID"], first["userID"]);

    // The same setting from the file beside the preferences.
    std::ofstream(dir / "p" / "backend.json") << Json{{"backend", server.url()}}.dump();
    // No --backend flag this time, so the address can only come from backend.json. Level 1 also
    // shows that the same account was reached, since a new one starts at level 0.
    Json fromFile = RunGame(dir / "p", "--seconds 1");
    EXPECT_EQ(fromFile["backend"], server.url());
    EXPECT_EQ(fromFile["level"], 1);
    fs::remove_all(dir);
}

// The board over HTTP: 19 others and the player in 20th place, seeded into the server's
// database before it starts (it builds its ranking from there).
TEST(OnlineServer, LeaderboardOverHttpShowsThePageAndThePlayerAtTheTruePlace) {
    fs::path dir = test::MakeTempDir("online-server-board");
    fs::create_directories(dir / "p");
    // The same identifier is logged in below while seeding, which ties the game's profile to the
    // seeded account.
    std::ofstream(dir / "p" / "device-id") << "server-board-player-01\n";
    {
        // The service lives only in this block, so it has let go of the database before the server
        // process opens it.
        backend::ServiceConfig config;
        config.titleIds = {"zephrana"};
        backend::GameService service(config, backend::OpenSqliteStorage((dir / "server.sqlite").string()),
                                     std::make_unique<backend::MemoryRankIndex>());
        // Scores run from 9000 down to 7200 in steps of 100, all different and all far above the
        // player's 40, so the rivals hold places 1 to 19 in a known order.
        for (int i = 0; i < 19; ++i) {
            auto login = service.LoginWithDeviceId({"zephrana", "server-board-" + std::to_string(100 + i), true});
            ASSERT_TRUE(login.ok());
            ASSERT_TRUE(service.UpdateStatistics(login->sessionToken, {{"Score", 9000 - i * 100}}).ok());
            ASSERT_TRUE(service.UpdateDisplayName(login->sessionToken, "Rival " + std::to_string(i + 1)).ok());
        }
        auto me = service.LoginWithDeviceId({"zephrana", "server-board-player-01", true});
        ASSERT_TRUE(me.ok());
        backend::UpdateUserDataRequest save;
        // Unlike the rivals, the player gets no Score statistic and no display name here, only
        // this save.
        save.data["Character"] = R"({"_playerName":"Ann","_playerLevelNumber":1,"_playedGamesCount":0,"_watchedInterstitials":0,"_score":40})";
        ASSERT_TRUE(service.UpdateUserData(me->sessionToken, save).ok());
    }
    Server server(dir, FreePort());
    ASSERT_TRUE(server.up());
    std::ofstream(dir / "crash.txt") << "0 Fire1 1\n0 Fire2 1\n0 Horizontal 1\n0 Horizontal2 1\n";
    Json run = RunGame(dir / "p", "--seconds 30 --backend " + server.url() + " --script " + (dir / "crash.txt").string());
    ASSERT_EQ(run["outcome"], "lost");
    const Json& rows = run["leaderboard"];
    // 15 rows of the page, 3 medal separators and the player's own row make 19; that this equals
    // the number of rivals is a coincidence.
    ASSERT_EQ(rows.size(), 19u) << rows.dump();
    int separators = 0;
    for (auto& row : rows) separators += row.contains("separator");
    EXPECT_EQ(separators, 3);
    // Row 0 is a separator, so the first player is at index 1.
    EXPECT_EQ(rows[1]["name"], "Rival 1");
    EXPECT_EQ(rows[1]["rank"], "1");
    EXPECT_EQ(rows.back()["rank"], "20");
    EXPECT_EQ(rows.back()["name"], "Ann");
    EXPECT_TRUE(rows.back()["highlighted"].get<bool>());
    EXPECT_FALSE(run["leaderboardScrolling"].get<bool>());
    // The offset that shows a row is -(y + 100): a row at y = -1500 would want 1400, give or take
    // 50. The check before it makes sure the list has come to rest.
    EXPECT_NEAR(run["leaderboardScrollY"].get<float>(), -(rows.back()["y"].get<float>() + 100), 50);
    fs::remove_all(dir);
}

// The first scene in this process, as the executable runs it headless.
struct Game {
    explicit Game(const fs::path& dir, const std::string& url)
        : prefs(dir / "prefs.json", &log), client(OpenHttpBackend(url)) {
        log.SetEcho(false);
        RegisterGameComponents(registry);
        device.SetUniqueIdentifier("retry-test-device-01");
        // The world is handed plain pointers to this struct's members, so they must outlive it.
        WorldOptions o{&registry, ZEPH_SOURCE_CONTENT_DIR, &log, &prefs, 1, &device};
        o.backend = client.get();
        world = std::make_unique<World>(o);
        world->LoadSceneNow("Loading");
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            // Waiting on the client before each frame lets answers to earlier requests arrive, so
            // the outcome depends on the number of frames and not on network timing.
            client->WaitIdle(10);
            world->Frame(1.0 / 60);
        }
    }
    // Counts matching lines among those Recent() returns; a line holding the text twice counts
    // once.
    size_t LogLines(const std::string& text) {
        size_t n = 0;
        for (auto& line : log.Recent()) n += line.find(text) != std::string::npos;
        return n;
    }

    // The order of the fields matters: log comes before prefs, which takes its address, and world
    // comes last so that it is destroyed first.
    Log log;
    Prefs prefs;
    FixedDevice device{10};
    ComponentRegistry registry;
    std::unique_ptr<BackendClient> client;
    std::unique_ptr<World> world;
};

TEST(OnlineServer, WithTheServerDownTheGameWaitsOnLoadingUntilTheRetryFindsItUp) {
    fs::path dir = test::MakeTempDir("online-retry");
    // The port is reserved by number only; the game starts against it while nothing listens, and
    // the server takes the same port later.
    const int port = FreePort();
    Game game(dir, "http://127.0.0.1:" + std::to_string(port));
    game.Frames(30);
    BackendManager* backend = BackendManager::instance;
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend->loginState(), LoginState::LoginFailed);
    EXPECT_EQ(game.world->activeSceneName(), "Loading");
    EXPECT_EQ(game.LogLines("cannot reach the game server"), 1u);
    LoadingScreen* screen = game.world->FindObjectOfType<LoadingScreen>();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->errorUI->activeSelf()) << "the message and the Retry button show";
    EXPECT_FALSE(screen->waitingUI->activeSelf());

    Server server(dir, port);
    ASSERT_TRUE(server.up());
    // Two seconds of game time with the server up. Still being on Loading rules out a successful
    // attempt, and the unchanged error count a further failed one.
    game.Frames(120);
    EXPECT_EQ(game.world->activeSceneName(), "Loading") << "nothing retries by itself";
    EXPECT_EQ(game.LogLines("cannot reach the game server"), 1u);

    Button* retry = FindButton(*game.world, "retry");
    ASSERT_NE(retry, nullptr);
    ASSERT_TRUE(retry->Press());
    game.Frames(30);
    EXPECT_EQ(game.world->activeSceneName(), "Level1");
    // This pointer was taken in the Loading scene, so the check relies on the manager living on
    // through the change to Level1; `screen` is not used again after the change.
    EXPECT_EQ(backend->loginState(), LoginState::DataApplied);
    EXPECT_EQ(backend->userID.size(), 16u);
    EXPECT_EQ(game.LogLines("cannot reach the game server"), 1u);
    // Ends the world while the client, prefs and log it points to still exist, and before its
    // folder is deleted.
    game.world.reset();
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zeph
