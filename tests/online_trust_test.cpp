// Cloud save and scores a player can trust, end to end: the executable (and, where the
// first scene must be watched frame by frame, the game in this process) against a real
// zephrana-server on loopback, against the embedded service, and against a small fake
// server on loopback that gives the answers a real one never would.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/game_registry.h"
#include "backend/memory_rank_index.h"
#include "backend/service.h"
#include "engine/backend/clients.h"
#include "game/global_control.h"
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

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct GameRun {
    int status = -1;
    Json report;
    std::string log;
};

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

fs::path ProfileWithDevice(const std::string& tag, const std::string& device) {
    fs::path profile = test::MakeTempDir(tag);
    std::ofstream(profile / "device-id") << device << "\n";
    return profile;
}

const char* kCrash = "0 Fire1 1\n0 Fire2 1\n0 Horizontal 1\n0 Horizontal2 1\n";

// ---- the embedded service's database, read and seeded as the game opens it ----

class Cloud {
public:
    explicit Cloud(const fs::path& database) {
        backend::ServiceConfig config;
        config.titleIds = {"zephrana"};
        service_ = std::make_unique<backend::GameService>(config, backend::OpenSqliteStorage(database.string()),
                                                          std::make_unique<backend::MemoryRankIndex>());
    }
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
    void Score(const std::string& token, int value) { EXPECT_TRUE(service_->UpdateStatistics(token, {{"Score", value}}).ok()); }
    void Name(const std::string& token, const std::string& name) { EXPECT_TRUE(service_->UpdateDisplayName(token, name).ok()); }
    // The player's place on the board: its value and display name, if it has one.
    std::optional<backend::LeaderboardEntry> Board(const std::string& token) {
        auto r = service_->GetLeaderboardAroundPlayer(token, "Score", 1);
        if (!r.ok() || r->entries.empty()) return std::nullopt;
        return r->entries[0];
    }

private:
    std::unique_ptr<backend::GameService> service_;
};

// ---- a real zephrana-server on loopback ----

int FreePort() {
    httplib::Server probe;
    int port = probe.bind_to_any_port("127.0.0.1");
    return port;
}

bool Accepts(int port) {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(0, 200000);
    auto r = c.Get("/healthz");
    return r && r->status == 200;
}

class Server {
public:
    Server(const fs::path& dir, int port, std::vector<std::string> flags = {}) : dir_(dir), port_(port), flags_(std::move(flags)) {
        Start();
    }
    ~Server() { Stop(); }
    void Start() {
        const std::string listen = "127.0.0.1:" + std::to_string(port_);
        const std::string db = (dir_ / "server.sqlite").string();
        std::vector<std::string> args = {ZEPH_SERVER_BINARY, "--listen", listen, "--db", db, "--title-id", "zephrana",
                                         "--no-access-log"};
        args.insert(args.end(), flags_.begin(), flags_.end());
        pid_ = ::fork();
        if (pid_ == 0) {
            std::freopen((dir_ / "server.log").c_str(), "a", stderr);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(ZEPH_SERVER_BINARY, argv.data());
            ::_exit(127);
        }
        for (int i = 0; i < 500 && !Accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int st = 0;
        ::waitpid(pid_, &st, 0);
        pid_ = -1;
    }
    bool up() const { return Accepts(port_); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // The player of `device` as the server holds them: the saved "Character" and the board.
    struct Player {
        std::optional<Json> character;
        std::optional<int> score;
        std::optional<std::string> displayName;
    };
    Player Read(const std::string& device) {
        Player p;
        httplib::Client c("127.0.0.1", port_);
        auto login = c.Post("/v1/login/device", Json{{"titleId", "zephrana"}, {"deviceId", device}}.dump(), "application/json");
        if (!login || login->status != 200) return p;
        const std::string token = Json::parse(login->body)["sessionToken"];
        httplib::Headers auth{{"Authorization", "Bearer " + token}};
        if (auto data = c.Get("/v1/players/me/data", auth); data && data->status == 200) {
            Json j = Json::parse(data->body);
            if (j["data"].contains("Character")) p.character = Json::parse(j["data"]["Character"]["value"].get<std::string>());
        }
        if (auto around = c.Get("/v1/leaderboards/Score/around/me?maxResultsCount=1", auth); around && around->status == 200) {
            Json j = Json::parse(around->body);
            if (!j["entries"].empty()) {
                p.score = j["entries"][0]["value"].get<int>();
                if (j["entries"][0].contains("displayName") && j["entries"][0]["displayName"].is_string())
                    p.displayName = j["entries"][0]["displayName"].get<std::string>();
            }
        }
        return p;
    }

private:
    fs::path dir_;
    int port_;
    std::vector<std::string> flags_;
    pid_t pid_ = -1;
};

// ---- a fake server on loopback ----

// One answer of the fake server: a body as given, one with no end, or one a byte at a
// time, every three seconds. `times` answers like this, then the good answer (-1: always).
struct Answer {
    enum Kind { Plain, Endless, Trickle };
    int status = 200;
    std::string body;
    Kind kind = Plain;
    std::string retryAfter;
    int times = -1;
};

const std::string kRecord =
    R"({"_playerName":"Ann","_playerLevelNumber":3,"_playedGamesCount":5,"_watchedInterstitials":0,"_score":950})";

class FakeServer {
public:
    FakeServer() {
        Route("login", "POST", "/v1/login/device",
              {200, R"({"playerId":"00000000000000AA","sessionToken":"fake-token","newlyCreated":false})"});
        Route("data", "GET", "/v1/players/me/data",
              {200, Json{{"data", {{"Character", {{"value", kRecord}, {"lastUpdatedMs", 1}}}}}}.dump()});
        Route("save", "PATCH", "/v1/players/me/data", {200, R"({"updated":1})"});
        Route("name", "PUT", "/v1/players/me/display-name", {200, R"({"displayName":"Ann"})"});
        Route("stats", "POST", "/v1/players/me/statistics", {200, R"({})"});
        Route("board", "GET", "/v1/leaderboards/Score",
              {200, R"({"entries":[{"playerId":"00000000000000AA","displayName":"Ann","position":0,"value":950}]})"});
        Route("around", "GET", "/v1/leaderboards/Score/around/me",
              {200, R"({"entries":[{"playerId":"00000000000000AA","displayName":"Ann","position":0,"value":950}]})"});
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~FakeServer() {
        stopping_ = true;
        server_.stop();
        thread_.join();
    }
    void Set(const std::string& route, Answer a) {
        std::lock_guard lock(mutex_);
        answers_[route] = std::move(a);
    }
    int Calls(const std::string& route) {
        std::lock_guard lock(mutex_);
        return calls_[route];
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    void Route(const std::string& route, const std::string& method, const std::string& path, Answer good) {
        auto handler = [this, route, good](const httplib::Request&, httplib::Response& res) {
            Answer a = good;
            {
                std::lock_guard lock(mutex_);
                ++calls_[route];
                if (auto it = answers_.find(route); it != answers_.end() && it->second.times != 0) {
                    a = it->second;
                    if (it->second.times > 0) --it->second.times;
                }
            }
            res.status = a.status;
            if (!a.retryAfter.empty()) res.set_header("Retry-After", a.retryAfter);
            if (a.kind == Answer::Plain) {
                res.set_content(a.body, "application/json");
            } else if (a.kind == Answer::Endless) {
                res.set_chunked_content_provider("application/json", [this](size_t, httplib::DataSink& sink) {
                    static const std::string spaces(64 * 1024, ' ');
                    if (stopping_) return false;
                    return sink.write(spaces.data(), spaces.size());
                });
            } else {
                auto at = std::make_shared<size_t>(0);
                res.set_chunked_content_provider("application/json", [this, at, body = a.body](size_t, httplib::DataSink& sink) {
                    for (int i = 0; i < 30 && !stopping_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    if (stopping_) return false;
                    if (*at >= body.size()) {
                        sink.done();
                        return true;
                    }
                    return sink.write(&body[(*at)++], 1);
                });
            }
        };
        if (method == "GET") server_.Get(path, handler);
        else if (method == "POST") server_.Post(path, handler);
        else if (method == "PATCH") server_.Patch(path, handler);
        else server_.Put(path, handler);
    }

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::map<std::string, int> calls_;
};

// The first scene in this process, as the executable runs it, with its own data folder.
struct Game {
    Game(const fs::path& dir, const std::string& url, const std::string& deviceId = "trust-test-device-01")
        : prefs(dir / "prefs.json", &log), client(OpenHttpBackend(url)) {
        log.SetEcho(false);
        RegisterGameComponents(registry);
        device.SetUniqueIdentifier(deviceId);
        client->SetUnsentFile(dir / "unsent-save.json");
        WorldOptions o{&registry, ZEPH_SOURCE_CONTENT_DIR, &log, &prefs, 1, &device};
        o.backend = client.get();
        world = std::make_unique<World>(o);
        world->LoadSceneNow("Loading");
    }
    ~Game() { world.reset(); }
    // Frames that wait for the answers under way, as a headless run does.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            client->WaitIdle(60);
            world->Frame(1.0 / 60);
        }
    }
    size_t LogLines(const std::string& text) {
        size_t n = 0;
        for (auto& line : log.Recent()) n += line.find(text) != std::string::npos;
        return n;
    }

    Log log;
    Prefs prefs;
    FixedDevice device{10};
    ComponentRegistry registry;
    std::unique_ptr<BackendClient> client;
    std::unique_ptr<World> world;
};

// ===== a client that trusts no answer =====

// Answers at start-up that are not what the API gives: the game goes on (the process
// ends as asked, with its report), stays on the first scene with Retry, and writes
// nothing over the player's record.
TEST(TrustNoAnswer, BadStartUpAnswersNeitherEndTheGameNorOverwriteTheRecord) {
    struct Case {
        const char* what;
        const char* route;
        Answer answer;
        const char* state;  // where the start-up chain stops
        const char* logged; // what the log says
    };
    const Case cases[] = {
        {"a list where the data map goes", "data", {200, R"({"data": []})"}, "dataFailed", "\"data\" is not an object"},
        {"no data map", "data", {200, R"({})"}, "dataFailed", "\"data\" is missing"},
        {"a null data map", "data", {200, R"({"data": null})"}, "dataFailed", "\"data\" is not an object"},
        {"a record value that is not text", "data", {200, R"({"data": {"Character": {"value": 7}}})"}, "dataFailed", "\"value\" is not a text"},
        {"a record that is not an object", "data", {200, R"({"data": {"Character": "x"}})"}, "dataFailed", "is not an object"},
        {"an update time that is a fraction", "data", {200, R"({"data": {"Character": {"value": "{}", "lastUpdatedMs": 0.5}}})"}, "dataFailed", "lastUpdatedMs"},
        {"an error whose code and message are not text", "data", {500, R"({"code": 5, "message": {"a": 1}, "report": []})"}, "dataFailed", "status 500"},
        {"an error that is not JSON", "data", {502, "<html>bad gateway</html>"}, "dataFailed", "status 502"},
        {"a body with no end", "data", {200, "", Answer::Endless}, "dataFailed", "longer than 4 MiB"},
        {"a session refused again after a fresh login", "data", {401, R"({"code":"NotAuthenticated","message":"expired"})"}, "dataFailed", "expired"},
        {"a login answer that is not JSON", "login", {200, "sessionToken=abc"}, "loginFailed", "not a JSON object"},
        {"a token that is a number", "login", {200, R"({"playerId":"00000000000000AA","sessionToken":12})"}, "loginFailed", "\"sessionToken\" is not a text"},
        {"a token that would add a header", "login", {200, R"({"playerId":"00000000000000AA","sessionToken":"a\r\nX-Evil: 1"})"}, "loginFailed", "holds a character"},
        {"a player identifier that is null", "login", {200, R"({"playerId":null,"sessionToken":"t"})"}, "loginFailed", "\"playerId\" is not a text"},
        {"a login that keeps the server busy", "login", {429, R"({"code":"TooManyRequests","message":"slow down"})", Answer::Plain, "1"}, "loginFailed", "4 tries"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeServer fake;
        fake.Set(c.route, c.answer);
        fs::path profile = test::MakeTempDir("trust-start");
        GameRun run = RunGame(profile, "--seconds 2 --backend " + fake.url());
        EXPECT_EQ(run.status, 0) << "the game ended as asked, not by what the server sent";
        ASSERT_TRUE(run.report.is_object()) << "the report was written";
        EXPECT_EQ(run.report["scene"], "Loading");
        EXPECT_EQ(run.report["loginState"], c.state) << "the first scene shows its Retry";
        EXPECT_EQ(fake.Calls("save"), 0) << "nothing was written over the record";
        EXPECT_EQ(fake.Calls("stats"), 0);
        EXPECT_NE(run.log.find(c.logged), std::string::npos) << run.log;
        fs::remove_all(profile);
    }
}

// A server that sends its answer a byte every three seconds is cut off at each try's
// deadline and counts as one that cannot be reached: the game shows Retry.
TEST(TrustNoAnswer, AServerThatTricklesItsAnswerIsCutOff) {
    FakeServer fake;
    fake.Set("data", {200, R"({"data": {}})", Answer::Trickle});
    fs::path profile = test::MakeTempDir("trust-trickle");
    GameRun run = RunGame(profile, "--seconds 1 --backend " + fake.url());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.report["scene"], "Loading");
    EXPECT_EQ(run.report["loginState"], "dataFailed");
    EXPECT_NE(run.log.find("did not answer within 8 s"), std::string::npos) << run.log;
    EXPECT_EQ(fake.Calls("save"), 0);
    fs::remove_all(profile);
}

// Pages that break the API: no row is built from any of them, the game plays on and its
// save goes as usual.
TEST(TrustNoAnswer, BadLeaderboardPagesBuildNoRows) {
    std::string many = R"({"entries":[)";
    for (int i = 0; i < 20000; ++i)
        many += (i ? "," : "") + std::string(R"({"playerId":"00000000000000B)") + std::to_string(i % 10) +
                R"(","position":)" + std::to_string(i) + R"(,"value":1})";
    many += "]}";
    struct Case {
        const char* what;
        std::string body;
        const char* logged;
    };
    const Case cases[] = {
        {"20,000 rows where 15 were asked for", many, "rows where 15 were asked for"},
        {"a position of 1e300", R"({"entries":[{"playerId":"00000000000000BB","position":1e300,"value":5}]})", "\"position\" is not a whole number"},
        {"a value of 1e300", R"({"entries":[{"playerId":"00000000000000BB","position":0,"value":1e300}]})", "\"value\" is not a whole number"},
        {"the largest position", R"({"entries":[{"playerId":"00000000000000BB","position":2147483647,"value":5}]})", "\"position\" is out of range"},
        {"a value past 32 bits", R"({"entries":[{"playerId":"00000000000000BB","position":0,"value":4294967296}]})", "\"value\" is out of range"},
        {"entries that are not a list", R"({"entries":{"a":1}})", "\"entries\" is not a list"},
        {"a name that is a number", R"({"entries":[{"playerId":"00000000000000BB","displayName":5,"position":0,"value":5}]})", "\"displayName\" is not a text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeServer fake;
        fake.Set("board", {200, c.body});
        fake.Set("around", {200, c.body});
        fs::path profile = test::MakeTempDir("trust-board");
        std::ofstream(profile / "crash.txt") << kCrash;
        GameRun run = RunGame(profile, "--seconds 12 --seed 3 --backend " + fake.url() + " --script " + (profile / "crash.txt").string());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.report["scene"], "Level1");
        EXPECT_EQ(run.report["outcome"], "lost");
        EXPECT_TRUE(run.report["leaderboard"].empty()) << run.report["leaderboard"].dump();
        EXPECT_GE(fake.Calls("save"), 1) << "the game's own save still went";
        EXPECT_NE(run.log.find(c.logged), std::string::npos) << run.log;
        fs::remove_all(profile);
    }
}

// The first scene's Retry after the data read alone failed: it reads again, and the
// level comes.
TEST(TrustNoAnswer, RetryAfterAFailedDataReadReadsAgain) {
    FakeServer fake;
    fake.Set("data", {500, R"({"code":"Internal","message":"a fault of the server"})", Answer::Plain, "", 1});
    fs::path dir = test::MakeTempDir("trust-retry");
    Game game(dir, fake.url());
    game.Frames(20);
    BackendManager* backend = BackendManager::instance;
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend->loginState(), LoginState::DataFailed);
    EXPECT_EQ(game.world->activeSceneName(), "Loading");
    Button* retry = FindButton(*game.world, "retry");
    ASSERT_NE(retry, nullptr);
    ASSERT_TRUE(retry->Press());
    game.Frames(20);
    EXPECT_EQ(game.world->activeSceneName(), "Level1");
    EXPECT_EQ(backend->loginState(), LoginState::DataApplied);
    EXPECT_EQ(fake.Calls("login"), 1) << "the Retry of a read does not log in again";
    EXPECT_EQ(fake.Calls("data"), 2);
    ASSERT_NE(GlobalControl::instance, nullptr);
    EXPECT_EQ(GlobalControl::instance->playerLevelNumber, 3);
    game.world.reset();
    fs::remove_all(dir);
}

// Busy, not broken: a server that refuses the login twice with 429 and Retry-After is
// waited out, the first scene saying that it waits, and the level comes.
TEST(TrustNoAnswer, ABusyServerIsWaitedOutWhileTheFirstSceneSaysSo) {
    FakeServer fake;
    fake.Set("login", {429, R"({"code":"TooManyRequests","message":"slow down"})", Answer::Plain, "1", 2});
    fs::path dir = test::MakeTempDir("trust-busy");
    Game game(dir, fake.url());
    LoadingScreen* screen = game.world->FindObjectOfType<LoadingScreen>();
    ASSERT_NE(screen, nullptr);
    bool saidWaiting = false;
    std::string shown;
    // Frames as a window runs them, without waiting for the answers; bounded by the
    // client's own bound on its tries.
    for (int i = 0; i < 3000 && game.world->activeSceneName() == "Loading"; ++i) {
        game.world->Frame(1.0 / 60);
        if (screen && game.world->activeSceneName() == "Loading" && screen->waitingKey() == "waitServer") {
            saidWaiting = true;
            if (screen->waitingText) shown = screen->waitingText->text;
            EXPECT_TRUE(screen->waitingUI->activeSelf());
            EXPECT_FALSE(screen->errorUI->activeSelf()) << "waiting is not an error";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(saidWaiting);
    EXPECT_FALSE(shown.empty());
    EXPECT_EQ(game.world->activeSceneName(), "Level1");
    EXPECT_EQ(fake.Calls("login"), 3);
    EXPECT_EQ(game.LogLines("slow down"), 0u) << "a wait that ended well is no error";
    game.world.reset();
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zeph
