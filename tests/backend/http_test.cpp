// zephrana-server end to end over loopback: the API as a game client sees it, every
// refusal, the log's discretion, metrics, and what survives SIGTERM and SIGKILL.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "server_process.h"

namespace zeph::backend::test {
namespace {

using nlohmann::json;

// Starts real server processes and talks to them over loopback HTTP, checking replies, logs,
// metrics and what outlives a stop. The HttpTest cases run against three pairings: SQLite or
// PostgreSQL with in-memory ranks, and PostgreSQL with Redis. A backing hands out database and
// ranks addresses, which the fixture keeps for the whole test, so that a second server started in
// the same test finds the first one's state. The cluster tests at the end build their own flags,
// because they run several servers side by side or take Redis away from a running one.
struct ServerBacking {
    std::string name;
    std::function<std::string(const std::filesystem::path& dir)> newDb;
    std::function<std::string()> newRanks;
    std::function<std::string()> unavailable;  // why it cannot run here, or empty
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ServerBacking; without it a parameter would be printed as raw bytes.
void PrintTo(const ServerBacking& b, std::ostream* os) { *os << b.name; }

// What a login yields: the id addresses the player in paths, the token authorises the requests.
// Both are empty when Login failed.
struct Player {
    std::string id, token;
};

class HttpTest : public ::testing::TestWithParam<ServerBacking> {
protected:
    void SetUp() override {
        // An empty function means nothing can be missing, as for SQLite; calling it unchecked
        // would throw std::bad_function_call.
        if (GetParam().unavailable) {
            // Fails rather than skips, so a machine without PostgreSQL or Redis cannot pass for a
            // tested one. A fatal failure in SetUp keeps the test body from running.
            if (auto why = GetParam().unavailable(); !why.empty()) GTEST_FAIL() << why;
        }
        dir_ = MakeTempDir("http");
        // Asked for once per test. Later calls of Start reuse db_ and ranks_, which is what lets
        // the restart tests look for earlier writes.
        db_ = GetParam().newDb(dir_);
        ranks_ = GetParam().newRanks();
        server_ = Start({});
        ASSERT_TRUE(server_->ok()) << server_->Log();
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, when server_ may still be null, and after tests
        // that have already stopped their server themselves.
        if (server_ && server_->child().Running()) {
            int status = server_->child().Signal(SIGTERM);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a clean stop on SIGTERM";
        }
        // The server goes before its folder, which holds its log, its key file and, with SQLite,
        // its database.
        server_.reset();
        std::filesystem::remove_all(dir_);
    }
    // Starts a further server on the test's database and ranks. Success is not checked here:
    // callers assert ok() on the result. A second server in one test needs its own log name, so
    // that the two logs stay apart.
    std::unique_ptr<ServerProcess> Start(std::vector<std::string> extra, const std::string& log = "server.log") {
        std::vector<std::string> flags = {"--db", db_, "--ranks", ranks_, "--title-id", "ZEPH",
                                          "--device-key-file", (dir_ / "device.key").string()};
        // Request limits are kept out of the way unless the test sets its own, in which case the
        // flag is not given twice.
        if (std::find(extra.begin(), extra.end(), "--rate-limit") == extra.end())
            flags.insert(flags.end(), {"--rate-limit", "0"});
        flags.insert(flags.end(), extra.begin(), extra.end());
        return std::make_unique<ServerProcess>(flags, dir_ / log);
    }
    // Logs in through the given server, or through the fixture's when s is null. It returns a
    // value, so it cannot use the ASSERT macros; a failed login is recorded and gives an empty
    // Player, and the caller runs on.
    Player Login(const std::string& device, ServerProcess* s = nullptr) {
        auto r = (s ? s : server_.get())
                     ->Call("POST", "/v1/login/device", {}, json{{"titleId", "ZEPH"}, {"deviceId", device}}.dump());
        EXPECT_EQ(r.status, 200) << r.text;
        if (r.status != 200) return {};
        return {r.body["playerId"], r.body["sessionToken"]};
    }
    // Posts one value of the Score statistic for the player. The ASSERT leaves only this helper:
    // the calling test goes on with the failure recorded. The extra pair of braces makes
    // "statistics" an array with one object in it.
    void Post(const Player& p, int value) {
        auto r = server_->Call("POST", "/v1/players/me/statistics", p.token,
                               json{{"statistics", {{{"name", "Score"}, {"value", value}}}}}.dump());
        ASSERT_EQ(r.status, 200) << r.text;
    }

    std::filesystem::path dir_;
    std::string db_, ranks_;
    std::unique_ptr<ServerProcess> server_;
};

TEST_P(HttpTest, FirstLoginCreatesTheAccountAndTheSecondFindsIt) {
    auto first = server_->Call("POST", "/v1/login/device", {}, R"({"titleId":"ZEPH","deviceId":"android-0001"})");
    ASSERT_EQ(first.status, 200) << first.text;
    EXPECT_TRUE(first.body["newlyCreated"].get<bool>());
    auto second = server_->Call("POST", "/v1/login/device", {},
                                R"({"titleId":"ZEPH","deviceId":"android-0001","createAccount":true})");
    ASSERT_EQ(second.status, 200);
    EXPECT_FALSE(second.body["newlyCreated"].get<bool>());
    EXPECT_EQ(second.body["playerId"], first.body["playerId"]);
    // The player stays the same but the session does not: each of the two logins hands out its own
    // token.
    EXPECT_NE(second.body["sessionToken"], first.body["sessionToken"]);
    // With createAccount false an unknown device gets a 404 in place of a new account; the first
    // request shows that leaving the flag out does create one.
    auto none = server_->Call("POST", "/v1/login/device", {},
                              R"({"titleId":"ZEPH","deviceId":"android-0002","createAccount":false})");
    EXPECT_EQ(none.status, 404);
    EXPECT_EQ(none.body["code"], "AccountNotFound");
    auto health = server_->Call("GET", "/healthz");
    EXPECT_EQ(health.status, 200);
    // Tied to the schema the server runs on, so a new schema version needs a new number here.
    EXPECT_EQ(health.body["schemaVersion"], 1);
}

TEST_P(HttpTest, UserDataRoundTripChangesOnlyTheGivenKeys) {
    auto p = Login("android-data-1");
    // The value is JSON text kept as a plain string. The checks below compare it character by
    // character, so even reordered keys would fail them.
    const std::string character = R"({"_playerName":"Ann","_playerLevelNumber":3,"_score":420})";
    auto w = server_->Call("PATCH", "/v1/players/" + p.id + "/data", p.token,
                           json{{"data", {{"Character", character}, {"PlayerData", R"({"_removeAds":1})"}}}}.dump());
    ASSERT_EQ(w.status, 200) << w.text;
    // The same player addressed as "me" instead of by id. Only Character is sent, so PlayerData
    // must come through untouched.
    auto w2 = server_->Call("PATCH", "/v1/players/me/data", p.token,
                            json{{"data", {{"Character", R"({"_playerName":"Ann","_score":0})"}}}}.dump());
    ASSERT_EQ(w2.status, 200) << w2.text;

    auto all = server_->Call("GET", "/v1/players/me/data", p.token);
    ASSERT_EQ(all.status, 200) << all.text;
    // A key's value is replaced whole, not merged: _playerLevelNumber from the first write is
    // gone.
    EXPECT_EQ(all.body["data"]["Character"]["value"], R"({"_playerName":"Ann","_score":0})");
    EXPECT_EQ(all.body["data"]["PlayerData"]["value"], R"({"_removeAds":1})");
    EXPECT_TRUE(all.body["data"]["Character"]["lastUpdatedMs"].is_number_integer());
    // The previous value is sent only when asked for, as the request with includePrevious below
    // does.
    EXPECT_FALSE(all.body["data"]["Character"].contains("previousValue"));

    auto some = server_->Call("GET", "/v1/players/" + p.id + "/data?keys=Character&includePrevious=true", p.token);
    ASSERT_EQ(some.status, 200);
    // The keys parameter narrows the reply to Character, although the player also has PlayerData.
    ASSERT_EQ(some.body["data"].size(), 1u);
    EXPECT_EQ(some.body["data"]["Character"]["previousValue"], character) << "the save before the last one is kept";

    auto fresh = Login("android-data-2");
    auto empty = server_->Call("GET", "/v1/players/me/data", fresh.token);
    ASSERT_EQ(empty.status, 200);
    EXPECT_TRUE(empty.body["data"].empty()) << "a new player has an empty map";
}

TEST_P(HttpTest, DisplayNameRules) {
    auto p = Login("android-name-1");
    struct Case {
        // Held as json rather than text so that a case can also send a number or leave the field
        // out.
        json body;
        int status;
        // The name the reply must give back, which differs from the one sent when blanks are
        // trimmed. Unused when the status is 400.
        std::string stored;
    };
    // 25 characters pass and 26 do not. The other refusals are a name of blanks only, a control
    // character (the tab), U+202E, which reverses the direction of the text after it, and a name
    // made only of zero-width characters, which would show as nothing.
    const std::vector<Case> cases = {
        {{{"displayName", "  Ann  "}}, 200, "Ann"},
        {{{"displayName", std::string(25, 'x')}}, 200, std::string(25, 'x')},
        {{{"displayName", std::string(26, 'x')}}, 400, ""},
        {{{"displayName", "   "}}, 400, ""},
        {{{"displayName", "Tab\there"}}, 400, ""},
        {{{"displayName", "Ann\u202Eevil"}}, 400, ""},
        {{{"displayName", "\u200B\u200D"}}, 400, ""},
        {{{"displayName", 12}}, 400, ""},
        {json::object(), 400, ""},
    };
    // All the cases use one player, so accepted names replace each other; each reply is checked by
    // itself.
    for (const auto& c : cases) {
        auto r = server_->Call("PUT", "/v1/players/me/display-name", p.token, c.body.dump());
        EXPECT_EQ(r.status, c.status) << c.body.dump() << " -> " << r.text;
        if (c.status == 200) EXPECT_EQ(r.body["displayName"], c.stored);
        else EXPECT_EQ(r.body["field"], "displayName") << r.text;
    }
}

// Twenty players with ties; the game shows places 1 to 15 and the player's own place.
TEST_P(HttpTest, LeaderboardPageAndAroundThePlayerWithTies) {
    std::vector<Player> p;
    for (int i = 0; i < 20; ++i) p.push_back(Login("android-board-" + std::to_string(i)));
    // Values 100, 95, 90, ... with every pair (2k, 2k+1) tied; within a pair the second
    // one posts first, so it ranks first.
    for (int i = 0; i < 20; i += 2) {
        // The order of these two posts decides the tie. The pairs get 100, 90, 80 and so on down
        // to 10; for i = 0, p[1] takes position 0 and p[0] position 1.
        Post(p[i + 1], 100 - i * 5);
        Post(p[i], 100 - i * 5);
    }
    auto named = server_->Call("PUT", "/v1/players/me/display-name", p[1].token, R"({"displayName":"Top"})");
    ASSERT_EQ(named.status, 200);

    // Read with the token of p[19], who is not on this page: the board is open to any logged-in
    // player, unlike another player's data.
    auto page = server_->Call("GET", "/v1/leaderboards/Score?startPosition=0&maxResultsCount=15", p[19].token);
    ASSERT_EQ(page.status, 200) << page.text;
    auto& entries = page.body["entries"];
    ASSERT_EQ(entries.size(), 15u);
    for (int pos = 0; pos < 15; ++pos) {
        // Undoes the swap within each pair: position 0 is p[1], 1 is p[0], 2 is p[3]. The value
        // follows from the whole-number half of the position, so position 5 gives 100 - 2 * 10 =
        // 80.
        int who = (pos % 2 == 0) ? pos + 1 : pos - 1;
        EXPECT_EQ(entries[pos]["position"], pos);
        EXPECT_EQ(entries[pos]["playerId"], p[who].id) << "position " << pos;
        EXPECT_EQ(entries[pos]["value"], 100 - (pos / 2) * 10);
    }
    EXPECT_EQ(entries[0]["displayName"], "Top");
    // p[0] never set a name, so its entry has null there.
    EXPECT_TRUE(entries[1]["displayName"].is_null());

    // p[18] holds place 20 (position 19): around it with one result is its own entry.
    auto me = server_->Call("GET", "/v1/leaderboards/Score/around/me?maxResultsCount=1", p[18].token);
    ASSERT_EQ(me.status, 200) << me.text;
    ASSERT_EQ(me.body["entries"].size(), 1u);
    EXPECT_EQ(me.body["entries"][0]["position"], 19);
    EXPECT_EQ(me.body["entries"][0]["playerId"], p[18].id);
    // p[6] shares the value 70 with p[7], who posted first, so it stands at position 7. Five
    // results centre on it: positions 5 to 9, with its own entry at index 2.
    auto five = server_->Call("GET", "/v1/leaderboards/Score/around/" + p[6].id + "?maxResultsCount=5", p[6].token);
    ASSERT_EQ(five.status, 200);
    ASSERT_EQ(five.body["entries"].size(), 5u);
    EXPECT_EQ(five.body["entries"][2]["playerId"], p[6].id);
    EXPECT_EQ(five.body["entries"][2]["position"], 7);

    // A new best moves the player at once.
    Post(p[18], 1000);
    auto top = server_->Call("GET", "/v1/leaderboards/Score?maxResultsCount=1", p[0].token);
    EXPECT_EQ(top.body["entries"][0]["playerId"], p[18].id);
    // Twenty players less the 15 skipped leave five entries; asking for more than there are is not
    // an error.
    auto tail = server_->Call("GET", "/v1/leaderboards/Score?startPosition=15&maxResultsCount=15", p[0].token);
    EXPECT_EQ(tail.body["entries"].size(), 5u);
}

TEST_P(HttpTest, EveryRefusalHasItsStatusCodeAndField) {
    auto me = Login("android-refuse-1");
    auto other = Login("android-refuse-2");
    // 64 characters that no login handed out. It must be refused with the same status and code as
    // the three-character token in the table.
    const std::string forged(64, 'a');
    struct Case {
        std::string what, method, path, token, body;
        int status;
        // Where the fault lies, written as a path into the body with indexes from zero, such as
        // statistics[1].name for the second statistic. Empty when the refusal is not about one
        // field.
        std::string code, field;
    };
    // Blanks alone are not valid JSON either, so a 413 instead of a 400 shows that the size is
    // judged before the body is parsed.
    const std::string big(5 * 1024 * 1024, ' ');
    // Lowers the letters of an id. The cast to unsigned char is needed because std::tolower is
    // undefined for negative char values.
    auto lower = [](std::string id) {
        for (auto& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return id;
    };
    // Several rows fix which check comes first: a missing token wins over a malformed body. The
    // limits are probed just past the edge: 65537 characters is one over 65536, and 2147483648 is
    // one over the largest signed 32-bit value. The lowercase id must give 403 rather than 400, so
    // it is still read as an id, and as somebody else's.
    const std::vector<Case> cases = {
        {"no token", "GET", "/v1/players/me/data", "", "", 401, "NotAuthenticated", ""},
        {"forged token", "GET", "/v1/players/me/data", forged, "", 401, "NotAuthenticated", ""},
        {"short token", "POST", "/v1/players/me/statistics", "abc", R"({"statistics":[]})", 401, "NotAuthenticated", ""},
        {"no token, bad body", "PATCH", "/v1/players/me/data", "", "{", 401, "NotAuthenticated", ""},
        {"no token on the board", "GET", "/v1/leaderboards/Score", "", "", 401, "NotAuthenticated", ""},
        {"other's data read", "GET", "/v1/players/" + other.id + "/data", me.token, "", 403, "NotAllowed", "playerId"},
        {"other's data write", "PATCH", "/v1/players/" + other.id + "/data", me.token, R"({"data":{"Character":"x"}})",
         403, "NotAllowed", "playerId"},
        {"other's name", "PUT", "/v1/players/" + other.id + "/display-name", me.token, R"({"displayName":"x"})", 403,
         "NotAllowed", "playerId"},
        {"other's score", "POST", "/v1/players/" + other.id + "/statistics", me.token,
         R"({"statistics":[{"name":"Score","value":1}]})", 403, "NotAllowed", "playerId"},
        {"around another", "GET", "/v1/leaderboards/Score/around/" + other.id, me.token, "", 403, "NotAllowed",
         "playerId"},
        {"oversized body", "POST", "/v1/login/device", "", big, 413, "BodyTooLarge", ""},
        {"malformed JSON", "POST", "/v1/login/device", "", R"({"titleId":"ZEPH",)", 400, "InvalidRequest", "body"},
        {"not an object", "POST", "/v1/login/device", "", "[1,2]", 400, "InvalidRequest", "body"},
        {"too deep", "PATCH", "/v1/players/me/data", me.token, std::string(100, '[') + std::string(100, ']'), 400,
         "InvalidRequest", "body"},
        {"device id not a string", "POST", "/v1/login/device", "", R"({"titleId":"ZEPH","deviceId":1234567890})", 400,
         "InvalidRequest", "deviceId"},
        {"flag not a bool", "POST", "/v1/login/device", "",
         R"({"titleId":"ZEPH","deviceId":"android-x-01","createAccount":"yes"})", 400, "InvalidRequest",
         "createAccount"},
        {"bad device id", "POST", "/v1/login/device", "", R"({"titleId":"ZEPH","deviceId":"short"})", 400,
         "InvalidDeviceId", "deviceId"},
        {"unknown title", "POST", "/v1/login/device", "", R"({"titleId":"OTHER","deviceId":"android-0001"})", 400,
         "UnknownTitle", "titleId"},
        {"value not text", "PATCH", "/v1/players/me/data", me.token, R"({"data":{"Character":{"a":1}}})", 400,
         "InvalidRequest", "data.Character"},
        {"bad key", "PATCH", "/v1/players/me/data", me.token, R"({"data":{"no good":"x"}})", 400, "InvalidKey", "data"},
        {"value too large", "PATCH", "/v1/players/me/data", me.token,
         json{{"data", {{"Character", std::string(65537, 'v')}}}}.dump(), 400, "ValueTooLarge", "data.Character"},
        {"score not whole", "POST", "/v1/players/me/statistics", me.token,
         R"({"statistics":[{"name":"Score","value":1.5}]})", 400, "InvalidRequest", "statistics[0].value"},
        {"score out of range", "POST", "/v1/players/me/statistics", me.token,
         R"({"statistics":[{"name":"Score","value":2147483648}]})", 400, "InvalidRequest", "statistics[0].value"},
        {"bad page size", "GET", "/v1/leaderboards/Score?maxResultsCount=101", me.token, "", 400, "InvalidRequest",
         "maxResultsCount"},
        {"bad start", "GET", "/v1/leaderboards/Score?startPosition=x", me.token, "", 400, "InvalidRequest",
         "startPosition"},
        {"bad flag", "GET", "/v1/players/me/data?includePrevious=yes", me.token, "", 400, "InvalidRequest",
         "includePrevious"},
        {"unknown route", "GET", "/v1/nothing", me.token, "", 404, "NotFound", ""},
        {"undeclared statistic", "POST", "/v1/players/me/statistics", me.token,
         R"({"statistics":[{"name":"Score","value":1},{"name":"Board975","value":1}]})", 400, "InvalidStatistic",
         "statistics[1].name"},
        {"undeclared board", "GET", "/v1/leaderboards/Board975", me.token, "", 400, "InvalidStatistic", "statisticName"},
        {"undeclared board around", "GET", "/v1/leaderboards/Board975/around/me", me.token, "", 400, "InvalidStatistic",
         "statisticName"},
        {"lowercase id, another player", "PUT", "/v1/players/" + lower(other.id) + "/display-name", me.token,
         R"({"displayName":"x"})", 403, "NotAllowed", "playerId"},
        {"not an id", "POST", "/v1/players/nobody/statistics", me.token, R"({"statistics":[{"name":"Score","value":1}]})",
         400, "InvalidRequest", "playerId"},
    };
    for (const auto& c : cases) {
        auto r = server_->Call(c.method, c.path, c.token, c.body);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.text.substr(0, 300);
        // value() with a default turns a missing key into an ordinary mismatch, where reading it
        // directly could not tell which case went wrong.
        EXPECT_EQ(r.body.value("code", ""), c.code) << c.what;
        EXPECT_EQ(r.body.value("field", ""), c.field) << c.what;
        EXPECT_EQ(r.body.value("status", 0), c.status) << c.what;
        EXPECT_FALSE(r.body.value("message", "").empty()) << c.what;
        // The report text must carry the code too, so a reader who sees only that text can still
        // look the error up.
        EXPECT_NE(r.body.value("report", "").find(c.code), std::string::npos) << c.what;
        // HTTP requires a 401 to name the authentication scheme in this header.
        if (c.status == 401) {
            EXPECT_EQ(r.headers.count("WWW-Authenticate"), 1u) << c.what;
        }
    }
    // Nothing above changed the other player.
    auto untouched = server_->Call("GET", "/v1/players/me/data", other.token);
    EXPECT_TRUE(untouched.body["data"].empty());
}

TEST_P(HttpTest, ExpiredTokensAreRefused) {
    // A second server on the same database, because the one from SetUp runs with the default
    // session lifetime.
    auto shortLived = Start({"--session-ttl", "1"}, "short.log");
    ASSERT_TRUE(shortLived->ok());
    auto p = Login("android-expiry-1", shortLived.get());
    EXPECT_EQ(shortLived->Call("GET", "/v1/players/me/data", p.token).status, 200);
    // Just past the one-second lifetime; a shorter wait could still find the token valid.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    auto r = shortLived->Call("GET", "/v1/players/me/data", p.token);
    EXPECT_EQ(r.status, 401);
    EXPECT_NE(r.body.value("message", "").find("expired"), std::string::npos);
    // Expiry ends the session, not the account: the same device logs in again and its new token
    // works at once.
    EXPECT_EQ(shortLived->Call("GET", "/v1/players/me/data", Login("android-expiry-1", shortLived.get()).token).status,
              200);
}

// Logins count per address; everything else per session, so that players behind one
// address (a home router, a carrier's NAT) each have their own share. Every 429 says when
// to come back.
TEST_P(HttpTest, RateLimitsCountLoginsPerAddressAndRequestsPerSession) {
    // Naming --rate-limit here keeps Start from adding its own 0. The two bursts differ, 3 for
    // requests and 4 for logins, so the counts below show which limit was at work.
    auto limited = Start({"--rate-limit", "1", "--rate-burst", "3", "--login-rate-limit", "1", "--login-rate-burst", "4"},
                         "limited.log");
    ASSERT_TRUE(limited->ok());
    // Gives 0 when the header is missing or not a number, which fails the checks for at least 1.
    auto retryAfter = [](const Reply& r) {
        auto it = r.headers.find("Retry-After");
        return it == r.headers.end() ? 0 : std::atoi(it->second.c_str());
    };
    std::vector<Player> players;
    int refused = 0;
    // All twelve logins come from the loopback address and use different devices, so only the
    // address can be what they are counted by.
    for (int i = 0; i < 12; ++i) {
        auto r = limited->Call("POST", "/v1/login/device", {},
                               json{{"titleId", "ZEPH"}, {"deviceId", "android-rate-" + std::to_string(i)}}.dump());
        if (r.status == 200) {
            players.push_back({r.body["playerId"], r.body["sessionToken"]});
        } else {
            ASSERT_EQ(r.status, 429) << r.text;
            EXPECT_EQ(r.body["code"], "TooManyRequests");
            EXPECT_GE(retryAfter(r), 1) << "every 429 carries Retry-After";
            ++refused;
        }
    }
    // Bounds rather than exact counts: if the loop runs slowly, the allowance may refill and let
    // more than the four logins of the burst through.
    ASSERT_GE(players.size(), 4u) << "the login burst is let through";
    EXPECT_GT(refused, 0) << "logins past the burst from one address are refused";
    // Each session has its own bucket, whatever the address: the first three reads of
    // every player pass, the fourth and later are refused.
    for (const auto& p : players) {
        // Three reads use up the session's burst of 3. The fourth has to follow straight away,
        // before the allowance refills.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(limited->Call("GET", "/v1/players/me/data", p.token).status, 200) << "request " << i;
        auto over = limited->Call("GET", "/v1/players/me/data", p.token);
        EXPECT_EQ(over.status, 429);
        EXPECT_GE(retryAfter(over), 1);
    }
    // Sent without a token from the address whose logins were just refused.
    EXPECT_EQ(limited->Call("GET", "/healthz").status, 200) << "health checks are never limited";
    EXPECT_EQ(WEXITSTATUS(limited->child().Signal(SIGTERM)), 0);
}

TEST_P(HttpTest, TheLogNeverHoldsTokensDeviceIdsOrValuesAndMetricsCountRoutes) {
    // Device id and value are distinctive, so finding them in the log cannot be chance.
    const std::string device = "android-secret-device-77";
    const std::string value = "secret-save-value-1234";
    auto p = Login(device);
    server_->Call("PATCH", "/v1/players/me/data", p.token, json{{"data", {{"Character", value}}}}.dump());
    server_->Call("GET", "/v1/players/me/data", p.token);
    // The key with a blank is refused, which makes this the single PATCH error counted below. The
    // value is sent again so that the refusal path is also checked for leaking it.
    server_->Call("PATCH", "/v1/players/me/data", p.token, json{{"data", {{"bad key", value}}}}.dump());
    server_->Call("POST", "/v1/login/device", {}, json{{"titleId", "NOPE"}, {"deviceId", device}}.dump());
    // The real token moved along by one character and filled up with a zero: the same length, but
    // not a session.
    server_->Call("GET", "/v1/players/me/data", p.token.substr(1) + "0");
    auto metrics = server_->Call("GET", "/metrics");
    ASSERT_EQ(metrics.status, 200);
    // Only the first login counts here; the one with the title NOPE was refused, so it belongs
    // under another status.
    EXPECT_NE(metrics.text.find("zephrana_http_requests_total{route=\"POST /v1/login/device\",status=\"200\"} 1"),
              std::string::npos)
        << metrics.text;
    EXPECT_NE(metrics.text.find("zephrana_http_request_errors_total{route=\"PATCH /v1/players/{playerId}/data\"} 1"),
              std::string::npos);
    // The count is 2 because the read refused for its altered token is timed as well as the
    // successful one. Paths with "me" are counted under the {playerId} route, so player ids do not
    // multiply the labels.
    EXPECT_NE(metrics.text.find("zephrana_http_request_duration_seconds_count{route=\"GET /v1/players/{playerId}/data\"} 2"),
              std::string::npos);

    // Stopped before the log is read, so that no more lines can be added and those of the last
    // requests are in it.
    ASSERT_EQ(WEXITSTATUS(server_->child().Signal(SIGTERM)), 0);
    std::string log = server_->Log();
    // Shows that requests are logged at all; without it an empty log would pass the searches
    // below.
    EXPECT_NE(log.find("PATCH /v1/players/{playerId}/data 200"), std::string::npos) << log;
    // The first 16 characters of the token are looked for too, which catches a log that shortens
    // tokens instead of leaving them out.
    for (const std::string& secret : {p.token, device, value, p.token.substr(0, 16)})
        EXPECT_EQ(log.find(secret), std::string::npos) << "the log holds " << secret;
}

// Clients write increasing numbers, each to its own player; the server is stopped in the
// middle, by SIGTERM (it must answer what it has taken) or SIGKILL (a crash). After a
// restart every acknowledged write is there.
void WriteStreamThenStop(std::unique_ptr<ServerProcess>& server, int sig,
                         const std::function<std::unique_ptr<ServerProcess>()>& restart) {
    constexpr int kClients = 6;
    std::vector<Player> players;
    for (int i = 0; i < kClients; ++i) {
        auto r = server->Call("POST", "/v1/login/device", {},
                              json{{"titleId", "ZEPH"}, {"deviceId", "android-stream-" + std::to_string(i)}}.dump());
        ASSERT_EQ(r.status, 200);
        players.push_back({r.body["playerId"], r.body["sessionToken"]});
    }
    // Sized at construction because atomics can be neither copied nor moved, so the vector could
    // not grow later. Entry c is the last round client c had fully answered.
    std::vector<std::atomic<int>> acked(kClients);
    std::atomic<int> total{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    // Taken once here, so that the threads need not touch server while the main thread signals it.
    int port = server->port();
    for (int c = 0; c < kClients; ++c) {
        threads.emplace_back([&, c] {
            // One client per thread, each with its own connection, so that the writes really
            // overlap at the server.
            httplib::Client cli("127.0.0.1", port);
            // Bounds the wait for an answer that never comes, so that the joins below cannot hang
            // on it.
            cli.set_read_timeout(10);
            httplib::Headers h = {{"Authorization", "Bearer " + players[c].token}};
            // A client ends when told to stop or at its first unanswered or refused request,
            // whichever is sooner.
            for (int n = 1; !stop; ++n) {
                std::string body = json{{"data", {{"Counter", std::to_string(n)}}}}.dump();
                auto a = cli.Patch("/v1/players/me/data", h, body, "application/json");
                if (!a || a->status != 200) break;
                auto b = cli.Post("/v1/players/me/statistics", h,
                                  json{{"statistics", {{{"name", "Score"}, {"value", n}}}}}.dump(), "application/json");
                if (!b || b->status != 200) break;
                // Recorded only after both writes of the round were answered. If the statistic
                // fails after the data was saved, Counter may stand at n while this still says n -
                // 1, so the checks later allow a higher value.
                acked[c] = n;
                ++total;
            }
        });
    }
    // Stop only once every client has had answers (the server's threads serve one
    // connection at a time, so a client may wait its turn), within a bound.
    auto allAnswered = [&] {
        // Three rounds from each client keep a slow one from being left out, and the 60 in all
        // make sure the stream is well under way.
        for (auto& a : acked)
            if (a < 3) return false;
        return total >= 60;
    };
    // 6000 waits of 5 ms, about 30 seconds at most. When they run out the test goes on, and the
    // check for a count above zero later catches a client that got nothing done.
    for (int i = 0; i < 6000 && !allAnswered(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Sent while the clients are still writing; stop is set only afterwards. The other way round,
    // the server would be stopped with nothing in flight.
    int status = server->child().Signal(sig);
    stop = true;
    // The counts in acked are final only once the threads have ended.
    for (auto& th : threads) th.join();
    // A killed process has no exit status of its own, so only the SIGTERM run is held to a clean
    // exit.
    if (sig == SIGTERM) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << server->Log();
    }
    server = restart();
    ASSERT_TRUE(server->ok()) << server->Log();
    for (int c = 0; c < kClients; ++c) {
        // With nothing acknowledged, the comparisons below would hold for a server that lost
        // everything.
        ASSERT_GT(acked[c].load(), 0);
        // A fresh login by device id, which also shows that the account itself outlived the stop.
        auto again = server->Call("POST", "/v1/login/device", {},
                                  json{{"titleId", "ZEPH"}, {"deviceId", "android-stream-" + std::to_string(c)}}.dump());
        std::string token = again.body["sessionToken"];
        auto data = server->Call("GET", "/v1/players/me/data", token);
        ASSERT_EQ(data.status, 200);
        // An unanswered write may or may not have landed; an answered one must have.
        EXPECT_GE(std::stoi(data.body["data"]["Counter"]["value"].get<std::string>()), acked[c].load()) << "client " << c;
        auto mine = server->Call("GET", "/v1/leaderboards/Score/around/me", token);
        // Without maxResultsCount the reply holds just the player's own entry, although six
        // players are on the board.
        ASSERT_EQ(mine.body["entries"].size(), 1u);
        EXPECT_GE(mine.body["entries"][0]["value"].get<int>(), acked[c].load()) << "client " << c;
    }
}

TEST_P(HttpTest, SigtermAnswersRequestsInFlightAndLosesNoAcknowledgedWrite) {
    // Eight threads for six clients, so that none has to wait for another's connection to end. The
    // new server is running before the assignment lets go of the one from SetUp, so for a moment
    // both use the same database.
    server_ = Start({"--threads", "8"}, "term.log");
    WriteStreamThenStop(server_, SIGTERM, [this] { return Start({}, "after-term.log"); });
}

TEST_P(HttpTest, CrashBySigkillLosesNoAcknowledgedWrite) {
    server_ = Start({"--threads", "8"}, "kill.log");
    // The same stream, ended by a signal the process cannot catch: no shutdown code runs, so what
    // was acknowledged must already be in the database. The restarted server writes another log,
    // which keeps the killed one's for reading.
    WriteStreamThenStop(server_, SIGKILL, [this] { return Start({}, "after-kill.log"); });
}

// The database file lies in the test's folder and is removed with it. Ranks in memory end with the
// process, so after a restart the board can only come from the database.
ServerBacking SqliteServer() {
    return {"Sqlite", [](const std::filesystem::path& dir) { return (dir / "game.sqlite").string(); },
            [] { return std::string("memory"); }, nullptr};
}

// Returns the reason as text, or an empty string when PostgreSQL is up, as the unavailable member
// of ServerBacking expects.
std::string PostgresUnavailable() {
    return SharedPostgres().ok() ? std::string() : "PostgreSQL did not start: " + SharedPostgres().failure();
}

// Asks for PostgreSQL first, because the backing with Redis needs both, and reports the first one
// found missing.
std::string RedisUnavailable() {
    if (auto pg = PostgresUnavailable(); !pg.empty()) return pg;
    return SharedRedis().ok() ? std::string() : "Redis did not start: " + SharedRedis().failure();
}

// The folder is ignored: the database lives in the shared PostgreSQL, and a new one is asked for
// in each test so that tests do not meet each other's players.
ServerBacking PostgresServerBacking() {
    return {"Postgres", [](const std::filesystem::path&) { return SharedPostgres().NewDatabase(); },
            [] { return std::string("memory"); }, PostgresUnavailable};
}

// Both the database and the ranks live outside the server process here, so a restarted server
// finds the ranks already filled, unlike with the two backings above.
ServerBacking PostgresRedisServer() {
    return {"PostgresRedis", [](const std::filesystem::path&) { return SharedPostgres().NewDatabase(); },
            [] { return SharedRedis().NewUrl(); }, RedisUnavailable};
}

// Three instantiations rather than one with three values: the prefix (Http, Postgres or Redis)
// lets a test filter leave out those that need an outside service. GoogleTest accepts only
// letters, digits and underscores in the names the lambda returns.
INSTANTIATE_TEST_SUITE_P(Http, HttpTest, ::testing::Values(SqliteServer()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Postgres, HttpTest, ::testing::Values(PostgresServerBacking()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Redis, HttpTest, ::testing::Values(PostgresRedisServer()),
                         [](const auto& info) { return info.param.name; });

// Two servers share one PostgreSQL and one Redis, as behind a load balancer: what is
// written through one is read through the other, positions exact and ties in order.
TEST(ClusterTest, TwoServersShareAccountsDataAndExactPositions) {
    if (auto why = RedisUnavailable(); !why.empty()) GTEST_FAIL() << why;
    auto dir = MakeTempDir("cluster");
    std::string db = SharedPostgres().NewDatabase(), ranks = SharedRedis().NewUrl();
    // One set of flags for all the servers, key file included; only the logs are separate.
    std::vector<std::string> flags = {"--db", db, "--ranks", ranks, "--title-id", "ZEPH", "--rate-limit", "0",
                                      "--device-key-file", (dir / "device.key").string()};
    ServerProcess a(flags, dir / "a.log"), b(flags, dir / "b.log");
    ASSERT_TRUE(a.ok()) << a.Log();
    ASSERT_TRUE(b.ok()) << b.Log();
    ServerProcess* servers[] = {&a, &b};

    // Accounts: created through one, found through the other.
    std::vector<Player> p;
    for (int i = 0; i < 12; ++i) {
        // Even players are created through a and odd ones through b; the login that follows goes
        // to the other server and must find the account, not make a second one.
        auto r = servers[i % 2]->Call("POST", "/v1/login/device", {},
                                      json{{"titleId", "ZEPH"}, {"deviceId", "android-cluster-" + std::to_string(i)}}.dump());
        ASSERT_EQ(r.status, 200) << r.text;
        p.push_back({r.body["playerId"], r.body["sessionToken"]});
        auto again = servers[(i + 1) % 2]->Call(
            "POST", "/v1/login/device", {},
            json{{"titleId", "ZEPH"}, {"deviceId", "android-cluster-" + std::to_string(i)}}.dump());
        EXPECT_FALSE(again.body["newlyCreated"].get<bool>());
        EXPECT_EQ(again.body["playerId"], p.back().id);
    }
    // Scores alternate between the servers; every value is posted by two players, the
    // earlier poster first. Expected order: by value, then by order of posting.
    std::vector<std::pair<int, int>> expected;  // (value, player) in posting order
    for (int i = 0; i < 12; ++i) {
        // Players 0 to 5 post 100 to 150 and players 6 to 11 the same again, so i and i + 6 are
        // tied and i ranks first.
        int value = 100 + (i % 6) * 10;
        auto r = servers[i % 2]->Call("POST", "/v1/players/me/statistics", p[i].token,
                                      json{{"statistics", {{{"name", "Score"}, {"value", value}}}}}.dump());
        ASSERT_EQ(r.status, 200) << r.text;
        expected.emplace_back(value, i);
        // Read back through the other server at once: the exact position already.
        std::vector<std::pair<int, int>> sorted = expected;
        // The sort must be stable, since that is what keeps equal values in posting order. When
        // player 6 posts 100, the five higher values and player 0 stand before it, so position 6
        // is expected.
        std::stable_sort(sorted.begin(), sorted.end(), [](auto& x, auto& y) { return x.first > y.first; });
        std::int64_t want = std::find_if(sorted.begin(), sorted.end(), [&](auto& e) { return e.second == i; }) - sorted.begin();
        // Asked of the server that did not take the post, with no wait in between: a rank cached
        // in that process would show up as a wrong position.
        auto mine = servers[(i + 1) % 2]->Call("GET", "/v1/leaderboards/Score/around/me?maxResultsCount=1", p[i].token);
        ASSERT_EQ(mine.status, 200) << mine.text;
        ASSERT_EQ(mine.body["entries"].size(), 1u);
        EXPECT_EQ(mine.body["entries"][0]["position"], want) << "player " << i;
    }
    // A rise through b is at the top when read through a.
    ASSERT_EQ(b.Call("POST", "/v1/players/me/statistics", p[0].token, R"({"statistics":[{"name":"Score","value":999}]})").status,
              200);
    auto page = a.Call("GET", "/v1/leaderboards/Score?maxResultsCount=15", p[5].token);
    // Fewer entries than the 15 asked for, and still 12 after the rise: player 0 moved instead of
    // being listed twice.
    ASSERT_EQ(page.body["entries"].size(), 12u);
    EXPECT_EQ(page.body["entries"][0]["playerId"], p[0].id);
    EXPECT_EQ(page.body["entries"][0]["value"], 999);
    // Second place: value 150 was posted by players 5 and 11; 5 first.
    EXPECT_EQ(page.body["entries"][1]["playerId"], p[5].id);
    EXPECT_EQ(page.body["entries"][2]["playerId"], p[11].id);

    // User data and names, written through a, read through b.
    ASSERT_EQ(a.Call("PATCH", "/v1/players/me/data", p[3].token, R"({"data":{"Character":"through a"}})").status, 200);
    ASSERT_EQ(a.Call("PUT", "/v1/players/me/display-name", p[3].token, R"({"displayName":"Via A"})").status, 200);
    EXPECT_EQ(b.Call("GET", "/v1/players/me/data", p[3].token).body["data"]["Character"]["value"], "through a");
    // The name was set through a, yet must appear on the board that b serves.
    auto named = b.Call("GET", "/v1/leaderboards/Score/around/me?maxResultsCount=1", p[3].token);
    EXPECT_EQ(named.body["entries"][0]["displayName"], "Via A");

    // A server started later builds nothing wrong from the shared state.
    ServerProcess c(flags, dir / "c.log");
    ASSERT_TRUE(c.ok()) << c.Log();
    auto fromC = c.Call("GET", "/v1/leaderboards/Score?maxResultsCount=15", p[5].token);
    auto fromA = a.Call("GET", "/v1/leaderboards/Score?maxResultsCount=15", p[5].token);
    // Whole entries are compared, so positions, values and names must all agree.
    EXPECT_EQ(fromC.body["entries"], fromA.body["entries"]);
    // Player 3 with 130 stands at index 5, after 999, two times 150 and two times 140.
    EXPECT_EQ(fromC.body["entries"][5]["displayName"], "Via A");
    for (ServerProcess* s : {&a, &b, &c}) EXPECT_EQ(WEXITSTATUS(s->child().Signal(SIGTERM)), 0);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zeph::backend::test

namespace zeph::backend::test {
namespace {

// Redis holds only ranks: when it goes, score posts and boards fail at once with a 503
// that names nothing internal, while logins and saves go on; once it is back (empty), the
// same server notices and rebuilds the boards from PostgreSQL before it serves them.
TEST(ClusterRedisLoss, ScoresFailCleanlyAndTheBoardsComeBackRightWithoutARestart) {
    // Only PostgreSQL comes from the shared instance. This test starts its own Redis, because
    // stopping the shared one would break the other tests.
    if (auto why = PostgresUnavailable(); !why.empty()) GTEST_FAIL() << why;
    auto dir = MakeTempDir("redis-loss");
    auto redis = std::make_unique<RedisServer>();
    ASSERT_TRUE(redis->ok()) << redis->failure();
    // Kept because the server's --ranks flag is fixed at its start: a later Redis must come up on
    // this same port to be found.
    int redisPort = redis->port();
    std::string db = SharedPostgres().NewDatabase();
    std::vector<std::string> flags = {"--db", db, "--ranks", "redis://127.0.0.1:" + std::to_string(redisPort) + "/0",
                                      "--title-id", "ZEPH", "--rate-limit", "0",
                                      "--device-key-file", (dir / "device.key").string()};
    auto server = std::make_unique<ServerProcess>(flags, dir / "before.log");
    ASSERT_TRUE(server->ok()) << server->Log();
    // Returns the session token, or an empty string when the login failed, which the calls during
    // the outage check for.
    auto login = [&](const std::string& device) {
        auto r = server->Call("POST", "/v1/login/device", {}, json{{"titleId", "ZEPH"}, {"deviceId", device}}.dump());
        EXPECT_EQ(r.status, 200) << r.text;
        return r.body.value("sessionToken", "");
    };
    // Hands back the whole reply without judging it, since some calls expect a 200 and one a 503.
    auto post = [&](const std::string& token, int value) {
        return server->Call("POST", "/v1/players/me/statistics", token,
                            json{{"statistics", {{{"name", "Score"}, {"value", value}}}}}.dump());
    };
    // The board's values from the top down. The default of an empty array lets a failed request
    // end as a plain mismatch after the status check, rather than as an exception.
    auto values = [&](const std::string& token) {
        auto page = server->Call("GET", "/v1/leaderboards/Score", token);
        EXPECT_EQ(page.status, 200) << page.text;
        std::vector<int> out;
        for (const auto& e : page.body.value("entries", json::array())) out.push_back(e["value"]);
        return out;
    };
    std::string a = login("android-loss-a"), b = login("android-loss-b");
    ASSERT_EQ(post(a, 10).status, 200);

    // Frozen: it takes connections and answers nothing. Rank requests fail, and even many
    // of them at once leave the workers to logins and saves.
    redis->Pause();
    {
        std::vector<std::thread> rankers;
        std::atomic<int> unavailable{0};
        for (int i = 0; i < 8; ++i)
            rankers.emplace_back([&] {
                // The status is only counted here and checked on the main thread once all the
                // threads have joined.
                if (server->Call("GET", "/v1/leaderboards/Score", a).status == 503) ++unavailable;
            });
        // Sent while the eight board requests may still be waiting on the frozen Redis. If those
        // held all the workers, this login and the save after it would hang with them.
        EXPECT_FALSE(login("android-loss-frozen").empty());
        EXPECT_EQ(server->Call("PATCH", "/v1/players/me/data", a, R"({"data":{"Character":"frozen"}})").status, 200);
        for (auto& t : rankers) t.join();
        EXPECT_EQ(unavailable.load(), 8);
    }
    redis->Resume();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // past the fail-fast pause
    // Resuming keeps the same Redis process, so the score posted before the pause must still be on
    // the board.
    EXPECT_EQ(values(a), (std::vector<int>{10}));

    redis.reset();  // Redis goes away
    // Refused as a whole from the client's point of view, yet the value 20 counts later on, when
    // the board is rebuilt.
    auto failed = post(b, 20);
    EXPECT_EQ(failed.status, 503);
    EXPECT_EQ(failed.body.value("code", ""), "StorageUnavailable");
    auto board = server->Call("GET", "/v1/leaderboards/Score", a);
    EXPECT_EQ(board.status, 503);
    // Checked for the post and the read alike, since both replies go to players.
    for (const auto& r : {failed, board})
        for (const std::string& secret : {std::string("127.0.0.1"), std::to_string(redisPort), std::string("redis")})
            EXPECT_EQ(r.text.find(secret), std::string::npos) << "a 503 names " << secret << ": " << r.text;
    EXPECT_EQ(server->Call("PATCH", "/v1/players/me/data", a, R"({"data":{"Character":"kept"}})").status, 200);
    // A new account made while Redis is gone; it posts its first score only after Redis returns.
    std::string c = login("android-loss-c");
    EXPECT_FALSE(c.empty());

    // The old object was reset first: the port has to be free before a new server can bind it.
    redis = std::make_unique<RedisServer>(redisPort);  // back, and empty
    ASSERT_TRUE(redis->ok()) << redis->failure();
    // b's score reached PostgreSQL before Redis failed it, so the rebuilt board has both.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // past the fail-fast pause
    EXPECT_EQ(values(a), (std::vector<int>{20, 10}));
    // 15 falls between the two rebuilt scores, so the next check shows that a new post is ranked
    // correctly among them.
    ASSERT_EQ(post(c, 15).status, 200);
    EXPECT_EQ(values(c), (std::vector<int>{20, 15, 10}));

    // Emptied again while this server saw nothing fail: its next read notices all the same.
    redis.reset();
    redis = std::make_unique<RedisServer>(redisPort);
    ASSERT_TRUE(redis->ok()) << redis->failure();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    // All three scores are expected back, including c's, which was posted after the first rebuild.
    EXPECT_EQ(values(b), (std::vector<int>{20, 15, 10}));
    // Losing Redis twice must not keep the same process from stopping cleanly.
    EXPECT_EQ(WEXITSTATUS(server->child().Signal(SIGTERM)), 0);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zeph::backend::test
