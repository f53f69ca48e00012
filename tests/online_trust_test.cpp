// Cloud save and scores a player can trust, end to end: the executable (and, where the
// first scene must be watched frame by frame, the game in this process) against a real
// zephrana-server on loopback, against the embedded service, and against a small fake
// server on loopback that gives the answers a real one never would.
#include <gtest/gtest.h>
#include <httplib.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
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
#include "engine/backend/retry.h"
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

// A port nothing listens on: bound, read and closed again (a probe left listening would
// share the port with the server and swallow some of its connections).
int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

bool Accepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// The server answers its health check: it is up and serving, not only listening.
bool Serving(int port) {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(1, 0);
    c.set_read_timeout(2, 0);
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
        // Everything the child needs is made before the fork: the threads of the game in
        // this process may hold the allocator's lock at that moment.
        const std::string logFile = (dir_ / "server.log").string();
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            int fd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (fd >= 0) ::dup2(fd, 2);
            ::execv(ZEPH_SERVER_BINARY, argv.data());
            ::_exit(127);
        }
        for (int i = 0; i < 500 && !Accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (int i = 0; i < 20 && !Serving(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int st = 0;
        ::waitpid(pid_, &st, 0);
        pid_ = -1;
    }
    bool up() const { return Serving(port_); }
    int port() const { return port_; }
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
        c.set_connection_timeout(3, 0);
        c.set_read_timeout(5, 0);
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
    // On `port` when given: a server stopped and started again at the same address.
    explicit FakeServer(int port = 0) {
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
        // Twenty games at once each keep a connection open.
        server_.new_task_queue = [] { return new httplib::ThreadPool(48); };
        if (port) {
            for (int i = 0; i < 200 && !server_.bind_to_port("127.0.0.1", port); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            port_ = port;
        } else {
            port_ = server_.bind_to_any_port("127.0.0.1");
        }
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
    std::string LastBody(const std::string& route) {
        std::lock_guard lock(mutex_);
        return bodies_[route];
    }
    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    void Route(const std::string& route, const std::string& method, const std::string& path, Answer good) {
        auto handler = [this, route, good](const httplib::Request& req, httplib::Response& res) {
            Answer a = good;
            {
                std::lock_guard lock(mutex_);
                ++calls_[route];
                bodies_[route] = req.body;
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
    std::map<std::string, std::string> bodies_;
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

// ===== busy is not broken: the bound =====

// The waits between tries grow, take the server's Retry-After when it asks for longer,
// never pass 8 s, and there are at most four tries.
TEST(BusyIsNotBroken, TheWaitsGrowAndAreBounded) {
    struct Case {
        const char* what;
        double retryAfter;
        std::vector<double> waits;
    };
    const Case cases[] = {
        {"no Retry-After", -1, {1, 2, 4}},
        {"Retry-After 1", 1, {1, 2, 4}},
        {"Retry-After 3", 3, {3, 3, 4}},
        {"Retry-After 30", 30, {8, 8}},  // the third would start past 20 s
        {"Retry-After 0", 0, {1, 2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Backoff backoff;
        std::vector<double> waits;
        double elapsed = 0;  // as if every wait were waited and every try answered at once
        while (auto w = backoff.Next(c.retryAfter, elapsed)) {
            waits.push_back(*w);
            elapsed += *w;
        }
        EXPECT_EQ(waits, c.waits);
        EXPECT_LT(elapsed, RetryPlan::kNoTryAfter);
    }
    // Tries that each take 8 s (a server cut at its deadline): two more after the first.
    Backoff slow;
    double elapsed = 8;
    int tries = 1;
    while (auto w = slow.Next(-1, elapsed)) {
        elapsed += *w + 8;
        ++tries;
    }
    EXPECT_EQ(tries, 3);
    EXPECT_LE(elapsed, 30);
}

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

// ===== sessions that renew =====

// Requests answered with a status, over every route, from the server's own counts.
int Answered(int port, int status) {
    httplib::Client c("127.0.0.1", port);
    auto r = c.Get("/metrics");
    if (!r) return -1;
    int n = 0;
    std::istringstream lines(r->body);
    const std::string key = "status=\"" + std::to_string(status) + "\"} ";
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("zephrana_http_requests_total", 0) == 0)
            if (auto at = line.find(key); at != std::string::npos) n += std::stoi(line.substr(at + key.size()));
    return n;
}

// Sessions of one second over a long run: every request after one expires is refused,
// the client logs the device in again and sends it again, and the cloud holds every game
// and the board every score.
TEST(SessionsRenew, OverHttpEveryGameIsSavedAndScoredThoughSessionsExpire) {
    fs::path dir = test::MakeTempDir("renew-http");
    Server server(dir, FreePort(), {"--session-ttl", "1"});
    ASSERT_TRUE(server.up());
    const std::string device = "renew-http-device-01";
    fs::path profile = ProfileWithDevice("renew-http-p", device);
    GameRun run = RunGame(profile, "--pilot --seconds 900 --backend " + server.url());
    ASSERT_EQ(run.status, 0);
    const int games = run.report["gamesPlayed"];
    ASSERT_GE(games, 3);
    ASSERT_GT(Answered(server.port(), 401), 0) << "sessions expired during the run";
    Server::Player cloud = server.Read(device);
    ASSERT_TRUE(cloud.character.has_value());
    EXPECT_EQ((*cloud.character)["_playedGamesCount"], games);
    EXPECT_EQ((*cloud.character)["_playerLevelNumber"], run.report["level"]);
    EXPECT_EQ((*cloud.character)["_score"], run.report["totalScore"]);
    EXPECT_EQ(cloud.score, run.report["totalScore"].get<int>());
    EXPECT_EQ(Count(run.log, "NotAuthenticated"), 0u) << "the player is told of nothing";
    fs::remove_all(profile);
    fs::remove_all(dir);
}

// The embedded service's sessions taken away under the running game, again and again.
TEST(SessionsRenew, EmbeddedSessionsRemovedMidRunLoseNoSaveAndNoScore) {
    const std::string device = "renew-embedded-device-01";
    fs::path profile = ProfileWithDevice("renew-embedded", device);
    RunGame(profile, "--seconds 0.5");  // the database and the account exist
    std::atomic<bool> done{false};
    std::atomic<int> removed{0};
    std::thread expirer([&] {
        sqlite3* db = nullptr;
        if (sqlite3_open((profile / "backend.sqlite").c_str(), &db) != SQLITE_OK) return;
        sqlite3_busy_timeout(db, 5000);
        while (!done) {
            if (sqlite3_exec(db, "DELETE FROM sessions", nullptr, nullptr, nullptr) == SQLITE_OK)
                removed += sqlite3_changes(db);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        sqlite3_close(db);
    });
    GameRun run = RunGame(profile, "--pilot --seconds 900");
    done = true;
    expirer.join();
    ASSERT_EQ(run.status, 0);
    const int games = run.report["gamesPlayed"];
    ASSERT_GE(games, 3);
    ASSERT_GT(removed.load(), 1) << "sessions were taken away during the run";
    Cloud cloud(profile / "backend.sqlite");
    const std::string token = cloud.Login(device);
    auto saved = cloud.Get(token, "Character");
    ASSERT_TRUE(saved.has_value());
    Json character = Json::parse(*saved);
    EXPECT_EQ(character["_playedGamesCount"], games);
    EXPECT_EQ(character["_score"], run.report["totalScore"]);
    auto place = cloud.Board(token);
    ASSERT_TRUE(place.has_value());
    EXPECT_EQ(place->value, run.report["totalScore"].get<int>());
    fs::remove_all(profile);
}

// ===== busy is not broken =====

// Twenty players behind one address start together, and the server refuses the first
// thirty logins with 429 and Retry-After: every one of them reaches the level.
TEST(BusyIsNotBroken, TwentyPlayersOnOneAddressAllReachTheLevel) {
    FakeServer fake;
    fake.Set("login", {429, R"({"code":"TooManyRequests","message":"slow down"})", Answer::Plain, "1", 30});
    std::vector<fs::path> profiles;
    for (int i = 0; i < 20; ++i) profiles.push_back(ProfileWithDevice("busy-" + std::to_string(i), "busy-device-" + std::to_string(100 + i)));
    std::vector<GameRun> runs(profiles.size());
    std::vector<std::thread> games;
    for (size_t i = 0; i < profiles.size(); ++i)
        games.emplace_back([&, i] { runs[i] = RunGame(profiles[i], "--seconds 2 --backend " + fake.url()); });
    for (auto& g : games) g.join();
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[i].status, 0);
        EXPECT_EQ(runs[i].report["scene"], "Level1");
        EXPECT_EQ(runs[i].report["loginState"], "dataApplied");
    }
    EXPECT_EQ(fake.Calls("login"), 50) << "thirty refused, twenty let in";
    for (auto& p : profiles) fs::remove_all(p);
}

// ===== no save is lost =====

// What a fake server was last sent as the player's "Character" and score.
std::optional<Json> SentCharacter(FakeServer& fake) {
    Json body = Json::parse(fake.LastBody("save"), nullptr, false);
    if (!body.is_object() || !body.contains("data") || !body["data"].contains("Character")) return std::nullopt;
    return Json::parse(body["data"]["Character"].get<std::string>(), nullptr, false);
}

std::optional<int> SentScore(FakeServer& fake) {
    Json body = Json::parse(fake.LastBody("stats"), nullptr, false);
    if (!body.is_object() || !body.contains("statistics")) return std::nullopt;
    return body["statistics"][0]["value"].get<int>();
}

// A server stopped while a save and a score post go: both stay on the device, and
// arrive once the server is back at its address, later in the same run.
TEST(NoSaveLost, AServerStoppedDuringASaveGetsItLaterInTheSameRun) {
    fs::path dir = test::MakeTempDir("unsent-same");
    auto fake = std::make_unique<FakeServer>();
    const int port = fake->port();
    Game game(dir, fake->url());
    game.Frames(10);
    ASSERT_EQ(game.world->activeSceneName(), "Level1");
    GlobalControl* progress = GlobalControl::instance;
    BackendManager* backend = BackendManager::instance;
    ASSERT_TRUE(progress && backend);
    fake.reset();
    progress->playedGamesCount = 7;
    progress->score = 1321;
    backend->PostScore(progress->score);
    backend->SaveDataToCloud();
    game.Frames(2);
    EXPECT_TRUE(backend->saveUnsent());
    EXPECT_TRUE(fs::exists(dir / "unsent-save.json")) << "kept on the device";
    EXPECT_GE(game.LogLines("cannot reach the game server"), 1u);
    fake = std::make_unique<FakeServer>(port);
    game.Frames(60 * 35);  // sent again within half a minute
    EXPECT_FALSE(backend->saveUnsent());
    EXPECT_FALSE(fs::exists(dir / "unsent-save.json"));
    auto sent = SentCharacter(*fake);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ((*sent)["_playedGamesCount"], 7);
    EXPECT_EQ(SentScore(*fake), 1321);
    game.world.reset();
    fs::remove_all(dir);
}

// The same with a real zephrana-server, stopped and started again.
TEST(NoSaveLost, ARealServerStoppedDuringASaveGetsItWhenItIsBack) {
    fs::path dir = test::MakeTempDir("unsent-real");
    const std::string device = "unsent-real-device-01";
    Server server(dir, FreePort());
    ASSERT_TRUE(server.up());
    Game game(dir, server.url(), device);
    game.Frames(10);
    ASSERT_EQ(game.world->activeSceneName(), "Level1");
    server.Stop();
    GlobalControl::instance->playedGamesCount = 7;
    GlobalControl::instance->score = 1321;
    BackendManager::instance->PostScore(1321);
    BackendManager::instance->SaveDataToCloud();
    game.Frames(2);
    EXPECT_TRUE(BackendManager::instance->saveUnsent());
    server.Start();
    ASSERT_TRUE(server.up());
    game.Frames(60 * 35);
    EXPECT_FALSE(BackendManager::instance->saveUnsent());
    Server::Player cloud = server.Read(device);
    ASSERT_TRUE(cloud.character.has_value());
    EXPECT_EQ((*cloud.character)["_playedGamesCount"], 7);
    EXPECT_EQ(cloud.score, 1321);
    game.world.reset();
    fs::remove_all(dir);
}

// The same, with the game closed before the server came back: the next start sends it,
// unless the cloud copy changed on another device in the meantime, which then wins.
TEST(NoSaveLost, ASaveLeftUnsentIsSentAtTheNextStartUnlessTheCloudChangedElsewhere) {
    const std::string other =
        R"({"_playerName":"Bo","_playerLevelNumber":5,"_playedGamesCount":9,"_watchedInterstitials":0,"_score":600})";
    for (bool changedElsewhere : {false, true}) {
        SCOPED_TRACE(changedElsewhere ? "changed on another device" : "unchanged");
        fs::path dir = test::MakeTempDir("unsent-next");
        auto fake = std::make_unique<FakeServer>();
        const int port = fake->port();
        {
            Game game(dir, fake->url());
            game.Frames(10);
            ASSERT_EQ(game.world->activeSceneName(), "Level1");
            fake.reset();
            GlobalControl::instance->playedGamesCount = 7;
            GlobalControl::instance->score = 1321;
            BackendManager::instance->PostScore(1321);
            BackendManager::instance->SaveDataToCloud();
            game.Frames(2);
            ASSERT_TRUE(fs::exists(dir / "unsent-save.json"));
        }
        fake = std::make_unique<FakeServer>(port);
        if (changedElsewhere) fake->Set("data", {200, Json{{"data", {{"Character", {{"value", other}}}}}}.dump()});
        Game game(dir, fake->url());
        game.Frames(10);
        EXPECT_EQ(game.world->activeSceneName(), "Level1");
        EXPECT_FALSE(fs::exists(dir / "unsent-save.json"));
        if (changedElsewhere) {
            EXPECT_EQ(fake->Calls("save"), 0) << "the cloud's copy wins";
            EXPECT_EQ(fake->Calls("stats"), 0) << "the score goes with its progress";
            EXPECT_EQ(GlobalControl::instance->playedGamesCount, 9);
            EXPECT_EQ(game.LogLines("changed since on another device"), 1u);
        } else {
            auto sent = SentCharacter(*fake);
            ASSERT_TRUE(sent.has_value());
            EXPECT_EQ((*sent)["_playedGamesCount"], 7);
            EXPECT_EQ(SentScore(*fake), 1321);
            EXPECT_EQ(GlobalControl::instance->playedGamesCount, 7);
            EXPECT_EQ(game.LogLines("had not reached the backend; it is sent now"), 1u);
        }
        game.world.reset();
        fs::remove_all(dir);
    }
}

// A game closed in the two seconds between its end and its save: the closing game saves
// it, and the next start finds the game and its score in the cloud.
TEST(NoSaveLost, AGameClosedRightAfterItsEndIsInTheCloudAtTheNextStart) {
    const std::string device = "closed-device-01";
    const std::string record =
        R"({"_playerName":"Ann","_playerLevelNumber":2,"_playedGamesCount":4,"_watchedInterstitials":0,"_score":500})";
    auto seeded = [&](const std::string& tag) {
        fs::path profile = ProfileWithDevice(tag, device);
        Cloud cloud(profile / "backend.sqlite");
        cloud.Put(cloud.Login(device), "Character", record);
        std::ofstream(profile / "crash.txt") << kCrash;
        return profile;
    };
    // When the result shows, from a first run; the second closes a second before that.
    fs::path first = seeded("closed-a");
    GameRun decided = RunGame(first, "--until gameover --seed 3 --script " + (first / "crash.txt").string());
    ASSERT_EQ(decided.report["outcome"], "lost");
    const double shownAt = decided.report["frames"].get<double>() * decided.report["frameDt"].get<double>();
    ASSERT_GT(shownAt, 2.5);
    fs::path profile = seeded("closed-b");
    GameRun closed = RunGame(profile, "--seconds " + std::to_string(shownAt - 1.0) + " --seed 3 --script " +
                                          (profile / "crash.txt").string());
    ASSERT_EQ(closed.status, 0);
    EXPECT_EQ(closed.report["outcome"], "flying") << "closed before the result showed";
    EXPECT_EQ(closed.report["gamesPlayed"], 5);
    GameRun next = RunGame(profile, "--seconds 1");
    EXPECT_EQ(next.report["gamesPlayed"], 5) << "the closed game counted";
    Cloud cloud(profile / "backend.sqlite");
    auto place = cloud.Board(cloud.Login(device));
    ASSERT_TRUE(place.has_value());
    EXPECT_EQ(place->value, 500);
    fs::remove_all(first);
    fs::remove_all(profile);
}

// ===== damaged records harm nothing =====

TEST(DamagedRecords, AreNotAppliedNotOverwrittenAndNoScoreIsPostedFromThem) {
    struct Case {
        const char* what;
        std::string record;
        const char* logged;
    };
    const Case cases[] = {
        {"not JSON", R"({"_playerName":"Ann","_playerLevelNumber":7,"_sc)", "is not a JSON object"},
        {"a level that is text", R"({"_playerName":"Ann","_playerLevelNumber":"seven","_score":950})", "_playerLevelNumber"},
        {"a negative level", R"({"_playerName":"Ann","_playerLevelNumber":-3,"_score":950})", "_playerLevelNumber"},
        {"a fraction of a score", R"({"_playerName":"Ann","_playerLevelNumber":3,"_score":950.5})", "_score"},
        {"a count that is null", R"({"_playerName":"Ann","_playedGamesCount":null,"_score":950})", "_playedGamesCount"},
        {"a score of 1e300", R"({"_playerName":"Ann","_score":1e300})", "_score"},
        {"a name that is a number", R"({"_playerName":12,"_score":950})", "_playerName"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string device = "damaged-device-01";
        fs::path profile = ProfileWithDevice("damaged", device);
        {
            Cloud cloud(profile / "backend.sqlite");
            std::string token = cloud.Login(device);
            cloud.Put(token, "Character", c.record);
            cloud.Score(token, 950);
        }
        GameRun run = RunGame(profile, "--pilot --until gameover --seed 7");
        ASSERT_EQ(run.status, 0);
        EXPECT_EQ(run.report["scene"], "Level1") << "the game goes on, from the reset values";
        EXPECT_EQ(run.report["characterDamaged"], true);
        EXPECT_NE(run.log.find(c.logged), std::string::npos) << run.log;
        EXPECT_NE(run.log.find("not posted"), std::string::npos);
        Cloud cloud(profile / "backend.sqlite");
        std::string token = cloud.Login(device);
        EXPECT_EQ(cloud.Get(token, "Character"), c.record) << "never saved over";
        auto place = cloud.Board(token);
        ASSERT_TRUE(place.has_value());
        EXPECT_EQ(place->value, 950) << "the player keeps their place";
        fs::remove_all(profile);
    }
}

TEST(DamagedRecords, WholeNumbersWrittenAsFloatsOrDigitsAreRead) {
    const std::string device = "numbers-device-01";
    fs::path profile = ProfileWithDevice("numbers", device);
    {
        Cloud cloud(profile / "backend.sqlite");
        cloud.Put(cloud.Login(device), "Character",
                  R"({"_playerName":"Ann","_playerLevelNumber":"4","_playedGamesCount":9.0,"_watchedInterstitials":"0","_score":940.0})");
    }
    GameRun run = RunGame(profile, "--seconds 1");
    EXPECT_EQ(run.report["level"], 4);
    EXPECT_EQ(run.report["gamesPlayed"], 9);
    EXPECT_EQ(run.report["totalScore"], 940);
    EXPECT_FALSE(run.report.contains("characterDamaged"));
    fs::remove_all(profile);
}

// ===== the name =====

// A player without a name plays past the tutorial: the board shows the default name, the
// record keeps "no name", and the name entry comes at each game over until one is set;
// a name typed with an encoded surrogate reaches the board with U+FFFD in its place.
TEST(TheName, ADefaultNameOnTheBoardAndTheNameEntryUntilOneIsSet) {
    const std::string device = "nameless-device-01";
    fs::path profile = ProfileWithDevice("nameless", device);
    std::string playerId;
    {
        Cloud cloud(profile / "backend.sqlite");
        cloud.Put(cloud.Login(device, &playerId), "Character", R"({"_playerName":null,"_playerLevelNumber":2})");
    }
    std::ofstream(profile / "crash.txt") << kCrash;
    const std::string crash = " --seed 3 --script " + (profile / "crash.txt").string();
    for (int game = 0; game < 2; ++game) {
        SCOPED_TRACE(game);
        GameRun run = RunGame(profile, "--seconds 12" + crash);
        ASSERT_EQ(run.status, 0);
        ASSERT_EQ(run.report["outcome"], "lost");
        const Json& panels = run.report["panels"];
        EXPECT_NE(std::find(panels.begin(), panels.end(), "nameUI"), panels.end()) << panels.dump();
        Cloud cloud(profile / "backend.sqlite");
        std::string token = cloud.Login(device);
        auto place = cloud.Board(token);
        ASSERT_TRUE(place.has_value());
        EXPECT_EQ(place->displayName, ("Player#" + playerId).substr(0, 12));
        EXPECT_EQ(Json::parse(*cloud.Get(token, "Character"))["_playerName"], nullptr);
    }
    // Typed with a surrogate encoded in three bytes: the field keeps only text, and the
    // report is written.
    std::ofstream(profile / "name.txt") << kCrash << "10 type Ann\xED\xA0\x80!\n11 press FinishNameAndPlay\n";
    GameRun named = RunGame(profile, "--seconds 14 --seed 3 --script " + (profile / "name.txt").string());
    ASSERT_EQ(named.status, 0) << "the report is written";
    ASSERT_TRUE(named.report.is_object());
    EXPECT_EQ(named.report["missedPresses"], 0);
    Cloud cloud(profile / "backend.sqlite");
    std::string token = cloud.Login(device);
    auto place = cloud.Board(token);
    ASSERT_TRUE(place.has_value());
    EXPECT_EQ(place->displayName, "Ann!");
    EXPECT_EQ(Json::parse(*cloud.Get(token, "Character"))["_playerName"], "Ann!");
    GameRun after = RunGame(profile, "--seconds 12" + crash);
    const Json& panels = after.report["panels"];
    EXPECT_EQ(std::find(panels.begin(), panels.end(), "nameUI"), panels.end()) << "a name is set: no more asking";
    fs::remove_all(profile);
}

// A name that holds bytes that are not UTF-8 (from wherever it came) reaches the server
// and the save with U+FFFD in their place, and the report is still written.
TEST(TheName, ANameWithBrokenBytesGoesWithTheReplacementCharacter) {
    FakeServer fake;
    fs::path dir = test::MakeTempDir("name-bytes");
    Game game(dir, fake.url());
    game.Frames(10);
    ASSERT_EQ(game.world->activeSceneName(), "Level1");
    GlobalControl::instance->playerName = std::string("Ann\xED\xA0\x80!");
    BackendManager::instance->SetName(*GlobalControl::instance->playerName);
    BackendManager::instance->SaveDataToCloud();
    game.Frames(2);
    const std::string replaced = "Ann\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!";
    EXPECT_EQ(Json::parse(fake.LastBody("name"))["displayName"], replaced);
    auto sent = SentCharacter(fake);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ((*sent)["_playerName"], replaced);
    game.world.reset();
    fs::remove_all(dir);
}

// ===== the board =====

// The player in 16th place: one place below the page, appended after it.
TEST(TheBoard, ThePlayerInSixteenthPlaceIsAppendedBelowThePage) {
    const std::string device = "sixteenth-device-01";
    fs::path profile = ProfileWithDevice("sixteenth", device);
    {
        Cloud cloud(profile / "backend.sqlite");
        for (int i = 0; i < 15; ++i) {
            std::string token = cloud.Login("sixteenth-other-" + std::to_string(100 + i));
            cloud.Score(token, 5000 - i * 100);
            cloud.Name(token, "Pilot " + std::to_string(i + 1));
        }
        std::string me = cloud.Login(device);
        cloud.Put(me, "Character", R"({"_playerName":"Ann","_playerLevelNumber":2,"_score":50})");
        cloud.Score(me, 50);
    }
    std::ofstream(profile / "crash.txt") << kCrash;
    GameRun run = RunGame(profile, "--seconds 20 --seed 3 --script " + (profile / "crash.txt").string());
    ASSERT_EQ(run.report["outcome"], "lost");
    const Json& rows = run.report["leaderboard"];
    ASSERT_EQ(rows.size(), 19u) << rows.dump();
    EXPECT_EQ(rows.back()["rank"], "16");
    EXPECT_EQ(rows.back()["name"], "Ann");
    EXPECT_TRUE(rows.back()["highlighted"].get<bool>());
    fs::remove_all(profile);
}

}  // namespace
}  // namespace zeph
