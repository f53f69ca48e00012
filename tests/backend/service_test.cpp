// The service core in-process, against each storage and rank store: accounts, sessions,
// user data, display names, statistics and leaderboard positions with ties.
#include <gtest/gtest.h>
#include <pqxx/pqxx>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <random>

#include "backend/memory_rank_index.h"
#include "backend/service.h"
#include "support.h"

namespace zeph::backend {
namespace {

using test::MakeTempDir;

// Where a suite keeps its data: a storage location and a rank-store address that can be
// opened again (a restart), each new per test.
struct Backing {
    // Also the last part of the test's name, so it has to be unique within a suite and made of
    // letters, digits or underscores.
    std::string name;
    std::function<std::string(const std::filesystem::path& dir)> newStorage;  // a fresh location
    std::function<std::string()> newRanks;    // a fresh rank-store address
    std::function<std::string()> unavailable; // why the suite cannot run here, or empty
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const Backing& b, std::ostream* os) { *os << b.name; }

class ServiceTest : public ::testing::TestWithParam<Backing> {
protected:
    void SetUp() override {
        if (auto why = GetParam().unavailable ? GetParam().unavailable() : std::string(); !why.empty())
            GTEST_FAIL() << why;
        tempDir_ = MakeTempDir("svc");
        location_ = GetParam().newStorage(tempDir_);
        ranksSpec_ = GetParam().newRanks();
        Open();
    }
    void TearDown() override {
        service_.reset();
        if (!tempDir_.empty()) std::filesystem::remove_all(tempDir_);
    }
    void Open(bool loadRanksAtStart = true) {
        service_.reset();
        ServiceConfig cfg;
        cfg.titleIds = {"ZEPH", "OTHER"};
        cfg.sessionTtlMs = 60'000;
        cfg.statistics = {"Score", "Best"};
        cfg.clock = [this] { return now_.load(); };
        cfg.loadRanksAtStart = loadRanksAtStart;
        cfg.deviceKey = deviceKey_;
        service_ = std::make_unique<GameService>(cfg, OpenStorage(location_), OpenRankIndex(ranksSpec_));
    }
    LoginResult Login(const std::string& device, const std::string& title = "ZEPH") {
        auto r = service_->LoginWithDeviceId({title, device, true});
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().Report());
        return r.ok() ? r.value() : LoginResult{};
    }
    void Post(const std::string& token, int value, const std::string& stat = "Score") {
        auto r = service_->UpdateStatistics(token, {{stat, value}});
        ASSERT_TRUE(r.ok()) << r.error().Report();
    }
    std::vector<LeaderboardEntry> Page(const std::string& token, int start, int n) {
        auto r = service_->GetLeaderboard(token, "Score", start, n);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().Report());
        return r.ok() ? r->entries : std::vector<LeaderboardEntry>{};
    }

    std::string location_, ranksSpec_, deviceKey_;
    std::filesystem::path tempDir_;
    // Declared before service_, so it is destroyed after the service whose clock reads it.
    std::atomic<std::int64_t> now_{1'800'000'000'000};
    std::unique_ptr<GameService> service_;
};

TEST_P(ServiceTest, FirstLoginCreatesAndLaterLoginsFindTheSamePlayer) {
    auto first = Login("device-0001");
    EXPECT_TRUE(first.newlyCreated);
    EXPECT_EQ(first.playerId.size(), 16u);
    EXPECT_EQ(first.sessionToken.size(), 64u);
    auto second = Login("device-0001");
    EXPECT_FALSE(second.newlyCreated);
    EXPECT_EQ(second.playerId, first.playerId);
    EXPECT_NE(second.sessionToken, first.sessionToken) << "each login issues a new token";
    // Both tokens name the player until they expire.
    EXPECT_EQ(FormatPlayerId(service_->Authenticate(first.sessionToken)->playerId), first.playerId);
    EXPECT_EQ(FormatPlayerId(service_->Authenticate(second.sessionToken)->playerId), first.playerId);
    // Another device, or the same device under another title, is another player.
    EXPECT_NE(Login("device-0002").playerId, first.playerId);
    // Accounts are keyed by title and device together: the same device string gives a second
    // player under OTHER.
    EXPECT_NE(Login("device-0001", "OTHER").playerId, first.playerId);
    // Without account creation an unknown device is refused, a known one logs in.
    auto none = service_->LoginWithDeviceId({"ZEPH", "device-unknown", false});
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().code, ErrorCode::AccountNotFound);
    auto known = service_->LoginWithDeviceId({"ZEPH", "device-0001", false});
    ASSERT_TRUE(known.ok());
    EXPECT_EQ(known->playerId, first.playerId);
}

// Accounts made before device hashes were keyed log in as before once a key is set, and
// move to the keyed hash: from then on only the key finds them.
TEST_P(ServiceTest, DeviceHashesAreKeyedAndOldUnkeyedOnesKeepWorking) {
    auto before = Login("device-legacy-01");
    ASSERT_TRUE(before.newlyCreated);
    deviceKey_ = std::string(64, 'k');
    Open();
    auto keyed = Login("device-legacy-01");
    EXPECT_FALSE(keyed.newlyCreated) << "the unkeyed account is found";
    EXPECT_EQ(keyed.playerId, before.playerId);
    EXPECT_EQ(Login("device-legacy-01").playerId, before.playerId) << "and found again under its keyed hash";
    auto fresh = Login("device-keyed-001");
    EXPECT_TRUE(fresh.newlyCreated);
    // Without the key (or with another) the stored hashes name no device.
    deviceKey_.clear();
    Open();
    auto none = service_->LoginWithDeviceId({"ZEPH", "device-keyed-001", false});
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().code, ErrorCode::AccountNotFound);
    deviceKey_ = std::string(64, 'j');
    Open();
    EXPECT_FALSE(service_->LoginWithDeviceId({"ZEPH", "device-legacy-01", false}).ok());
    deviceKey_ = std::string(64, 'k');
    Open();
    EXPECT_EQ(service_->LoginWithDeviceId({"ZEPH", "device-legacy-01", false})->playerId, before.playerId);
}

// Each row gives the error code and the field that the error must name. An empty title is a
// malformed request, while a well-formed title that is not configured is UnknownTitle.
TEST_P(ServiceTest, LoginRefusesBadDeviceIdentifiersAndUnknownTitles) {
    struct Case {
        std::string title, device;
        ErrorCode code;
        std::string field;
    };
    // Apart from the three length rows, the bad identifiers are between 10 and 128 bytes long, so
    // it is their characters that get them refused. The accented one, for example, is 12 bytes.
    const std::vector<Case> cases = {
        {"ZEPH", "short", ErrorCode::InvalidDeviceId, "deviceId"},
        {"ZEPH", "123456789", ErrorCode::InvalidDeviceId, "deviceId"},           // 9 characters
        {"ZEPH", std::string(129, 'a'), ErrorCode::InvalidDeviceId, "deviceId"},  // 129
        {"ZEPH", "device id with spaces", ErrorCode::InvalidDeviceId, "deviceId"},
        {"ZEPH", "device/../../etc", ErrorCode::InvalidDeviceId, "deviceId"},
        {"ZEPH", "d\xC3\xA9vice-0001", ErrorCode::InvalidDeviceId, "deviceId"},
        {"ZEPH", "'; DROP TABLE players; --", ErrorCode::InvalidDeviceId, "deviceId"},
        {"NOPE", "device-0001", ErrorCode::UnknownTitle, "titleId"},
        {"", "device-0001", ErrorCode::InvalidRequest, "titleId"},
    };
    for (const auto& c : cases) {
        auto r = service_->LoginWithDeviceId({c.title, c.device, true});
        ASSERT_FALSE(r.ok()) << c.device;
        EXPECT_EQ(r.error().code, c.code) << c.device;
        EXPECT_EQ(r.error().field, c.field) << c.device;
        EXPECT_EQ(r.error().request, "LoginWithDeviceId");
        // Searching for an empty string succeeds at 0, which would look like a repeated
        // identifier, so an empty device is replaced by a byte that is not expected in a report.
        EXPECT_EQ(r.error().Report().find(c.device.empty() ? "\x01" : c.device), std::string::npos)
            << "the report never repeats the device identifier";
    }
    // The edges pass: 10 and 128 characters of every allowed kind.
    EXPECT_TRUE(service_->LoginWithDeviceId({"ZEPH", "aZ09-_.:xy", true}).ok());
    EXPECT_TRUE(service_->LoginWithDeviceId({"ZEPH", std::string(128, 'q'), true}).ok());
}

TEST_P(ServiceTest, RefusesMissingForgedExpiredTokensAndOtherPlayersData) {
    auto me = Login("device-me-0001");
    auto other = Login("device-other-01");
    // From plainly wrong to nearly right: empty, too short, the right length but never issued, and
    // a real token with its last character changed. The swap gives 1 for 0 and 0 for anything
    // else, so the result always differs from the real token.
    for (const std::string& bad : {std::string(), std::string("abc"), std::string(64, 'f'),
                                   me.sessionToken.substr(0, 63) + (me.sessionToken.back() == '0' ? "1" : "0")}) {
        auto r = service_->GetUserData(bad, {});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().code, ErrorCode::NotAuthenticated);
        EXPECT_EQ(service_->UpdateStatistics(bad, {{"Score", 1}}).error().code, ErrorCode::NotAuthenticated);
    }
    // Another player's data: neither read nor written, whichever way it is named.
    GetUserDataRequest read;
    read.playerId = other.playerId;
    EXPECT_EQ(service_->GetUserData(me.sessionToken, read).error().code, ErrorCode::NotAllowed);
    UpdateUserDataRequest write;
    write.playerId = other.playerId;
    write.data = {{"Character", "{}"}};
    EXPECT_EQ(service_->UpdateUserData(me.sessionToken, write).error().code, ErrorCode::NotAllowed);
    write.playerId = me.playerId;
    EXPECT_TRUE(service_->UpdateUserData(me.sessionToken, write).ok());
    // The write just accepted for one player must not show up in the other's data.
    EXPECT_TRUE(service_->GetUserData(other.sessionToken, {}).value().data.empty());
    // Tokens expire; a new login gives a working one.
    now_ += 60'001;
    // The clock has just moved 60'001 ms, one past the 60'000 ms session lifetime set in Open, and
    // it had not moved since the login.
    auto expired = service_->GetUserData(me.sessionToken, {});
    ASSERT_FALSE(expired.ok());
    EXPECT_EQ(expired.error().code, ErrorCode::NotAuthenticated);
    EXPECT_NE(expired.error().message.find("expired"), std::string::npos);
    auto again = Login("device-me-0001");
    // Data belongs to the player, not the session: what was written under the expired token is
    // read with the new one.
    EXPECT_EQ(service_->GetUserData(again.sessionToken, {}).value().data.at("Character").value, "{}");
}

TEST_P(ServiceTest, UserDataChangesOnlyTheGivenKeysAndKeepsThePreviousValue) {
    auto me = Login("device-data-01");
    UpdateUserDataRequest w;
    w.data = {{"Character", R"({"_playerName":"Ann","_score":10})"}, {"PlayerData", R"({"_removeAds":1})"}};
    ASSERT_TRUE(service_->UpdateUserData(me.sessionToken, w).ok());
    // Separates the two writes in time. Character, written again, must carry the new time, and
    // PlayerData, left out of the second request, must keep the one from 5000 ms earlier.
    now_ += 5000;
    w.data = {{"Character", R"({"_playerName":"Ann","_score":99})"}};
    ASSERT_TRUE(service_->UpdateUserData(me.sessionToken, w).ok());

    auto all = service_->GetUserData(me.sessionToken, {});
    ASSERT_TRUE(all.ok());
    ASSERT_EQ(all->data.size(), 2u);
    EXPECT_EQ(all->data["Character"].value, R"({"_playerName":"Ann","_score":99})");
    EXPECT_EQ(all->data["Character"].lastUpdatedMs, now_.load());
    EXPECT_FALSE(all->data["Character"].previousValue) << "only given when asked for";
    EXPECT_EQ(all->data["PlayerData"].value, R"({"_removeAds":1})") << "a key not sent stays";
    EXPECT_EQ(all->data["PlayerData"].lastUpdatedMs, now_.load() - 5000);

    GetUserDataRequest r;
    // A requested key that has no value is left out of the answer and is no error: two keys are
    // asked for and one comes back.
    r.keys = {"Character", "Missing"};
    r.includePrevious = true;
    auto some = service_->GetUserData(me.sessionToken, r);
    ASSERT_TRUE(some.ok());
    ASSERT_EQ(some->data.size(), 1u);
    ASSERT_TRUE(some->data["Character"].previousValue);
    EXPECT_EQ(*some->data["Character"].previousValue, R"({"_playerName":"Ann","_score":10})");
    EXPECT_EQ(some->data["Character"].previousUpdatedMs, now_.load() - 5000);

    // Text of every kind comes back byte for byte, quotes and SQL included.
    w.data = {{"Odd", "it's \"quoted\"; DROP TABLE user_data; -- \xE2\x98\x83 \xF0\x9F\x9A\x80"}};
    ASSERT_TRUE(service_->UpdateUserData(me.sessionToken, w).ok());
    EXPECT_EQ(service_->GetUserData(me.sessionToken, {}).value().data["Odd"].value, w.data["Odd"]);
}

// The steps build on each other: Big, stored first, stays for the rest of the test and takes one
// of the 32 key places counted at the end.
TEST_P(ServiceTest, UserDataLimits) {
    auto me = Login("device-limits1");
    UpdateUserDataRequest w;
    w.data = {{"Big", std::string(64 * 1024, 'x')}};
    EXPECT_TRUE(service_->UpdateUserData(me.sessionToken, w).ok()) << "64 KiB is allowed";
    w.data = {{"Big", std::string(64 * 1024 + 1, 'x')}};
    auto big = service_->UpdateUserData(me.sessionToken, w);
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(big.error().code, ErrorCode::ValueTooLarge);
    EXPECT_EQ(big.error().field, "data.Big");
    EXPECT_EQ(service_->GetUserData(me.sessionToken, {}).value().data["Big"].value.size(), 64u * 1024)
        << "a refused write leaves the stored value";

    // Keys follow a stricter rule than device identifiers: a dash is fine there but refused here.
    // The other rows are an empty key, one of 65 characters, a space and a non-ASCII letter.
    for (const std::string& key : {std::string(), std::string(65, 'k'), std::string("has space"),
                                   std::string("dash-key"), std::string("k\xC3\xA9y")}) {
        w.data = {{key, "v"}};
        auto r = service_->UpdateUserData(me.sessionToken, w);
        ASSERT_FALSE(r.ok()) << key;
        EXPECT_EQ(r.error().code, ErrorCode::InvalidKey) << key;
    }
    // The explicit length 3 keeps the zero byte and what follows; built from the literal alone,
    // the string would end at "a" and be accepted. A bad value is InvalidRequest, not InvalidKey,
    // since the key itself is fine.
    w.data = {{"Bad", std::string("a\0b", 3)}};
    EXPECT_EQ(service_->UpdateUserData(me.sessionToken, w).error().code, ErrorCode::InvalidRequest);
    // These two bytes are not valid UTF-8.
    w.data = {{"Bad", "\xFF\xFE"}};
    EXPECT_EQ(service_->UpdateUserData(me.sessionToken, w).error().code, ErrorCode::InvalidRequest);

    // 32 keys a player: 31 more fill the quota, a 33rd is refused whole, rewrites still go.
    w.data.clear();
    // K0 to K30 together with Big make exactly 32.
    for (int i = 0; i < 31; ++i) w.data["K" + std::to_string(i)] = "v";
    ASSERT_TRUE(service_->UpdateUserData(me.sessionToken, w).ok());
    // Mixes a key that exists with a new one. K0 alone would pass, so if the service applied keys
    // one by one before counting, K0 would read "changed" after the refusal.
    w.data = {{"K0", "changed"}, {"Extra", "v"}};
    auto over = service_->UpdateUserData(me.sessionToken, w);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().code, ErrorCode::TooManyKeys);
    auto after = service_->GetUserData(me.sessionToken, {}).value().data;
    EXPECT_EQ(after.size(), 32u);
    EXPECT_EQ(after["K0"].value, "v") << "the refused write changed nothing";
    // A full quota blocks only new keys; this one adds none.
    w.data = {{"K0", "changed"}};
    EXPECT_TRUE(service_->UpdateUserData(me.sessionToken, w).ok());
}

TEST_P(ServiceTest, DisplayNameRules) {
    auto me = Login("device-name-01");
    const std::string rocket = "\xF0\x9F\x9A\x80";  // one character, two UTF-16 units
    std::string twelveRockets;
    for (int i = 0; i < 12; ++i) twelveRockets += rocket;
    struct Case {
        std::string given;
        std::optional<std::string> stored;  // none: refused
    };
    const std::vector<Case> cases = {
        {"Ann", "Ann"},
        {"  \t Ann Lee \xE3\x80\x80", "Ann Lee"},  // trimmed, ideographic space too
        {std::string(25, 'n'), std::string(25, 'n')},
        {std::string(26, 'n'), std::nullopt},
        {"   " + std::string(25, 'n') + "   ", std::string(25, 'n')},
        {twelveRockets + "x", twelveRockets + "x"},  // 25 units
        {twelveRockets + rocket, std::nullopt},      // 26 units
        {"\xC3\x85sa \xE6\x97\xA5\xE6\x9C\xAC", "\xC3\x85sa \xE6\x97\xA5\xE6\x9C\xAC"},
        {"", std::nullopt},
        {"    ", std::nullopt},
        {"Ann\nLee", std::nullopt},
        {"Ann\x7F", std::nullopt},
        {"Ann\xC2\x85Lee", std::nullopt},  // a C1 control character
        {"\xFF", std::nullopt},
        {"Ann\xE2\x80\xAE" "eeL", std::nullopt},                      // right-to-left override
        {"\xE2\x81\xA6" "Ann\xE2\x81\xA9", std::nullopt},               // a left-to-right isolate
        {"Ann\xE2\x80\x8F", std::nullopt},                          // right-to-left mark
        {"\xE2\x80\x8B\xE2\x80\x8C\xE2\x80\x8D", std::nullopt},     // zero-width characters only
        {"\xEF\xB8\x8F", std::nullopt},                             // a variation selector alone
        {"Ann\xEF\xB7\x90", std::nullopt},                          // U+FDD0, a noncharacter
        {"Ann\xF0\x9F\xBF\xBF", std::nullopt},                      // U+1FFFF, a noncharacter
        {"Ann\xF3\xA0\x80\x81", std::nullopt},                      // U+E0001, a tag character
        {"A\xE2\x80\x8Bnn", "A\xE2\x80\x8Bnn"},                     // zero-width among visible ones
        {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x9A\x80", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x9A\x80"},  // an emoji sequence
        {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},  // right-to-left letters are fine
    };
    for (const auto& c : cases) {
        auto r = service_->UpdateDisplayName(me.sessionToken, c.given);
        if (c.stored) {
            ASSERT_TRUE(r.ok()) << c.given << ": " << r.error().Report();
            EXPECT_EQ(r.value(), *c.stored);
        } else {
            ASSERT_FALSE(r.ok()) << c.given;
            EXPECT_EQ(r.error().code, ErrorCode::InvalidDisplayName) << c.given;
            EXPECT_EQ(r.error().field, "displayName");
        }
    }
    // Names are not unique.
    auto other = Login("device-name-02");
    EXPECT_TRUE(service_->UpdateDisplayName(me.sessionToken, "Same").ok());
    EXPECT_TRUE(service_->UpdateDisplayName(other.sessionToken, "Same").ok());
}

// Eight players post in a known order; equal values rank by who reached them first.
TEST_P(ServiceTest, LeaderboardPositionsAndTies) {
    std::vector<LoginResult> p;
    // The last player posts nothing and serves as the reader, which shows that reading a board
    // needs no entry on it.
    for (int i = 0; i < 8; ++i) p.push_back(Login("device-board-" + std::to_string(i)));
    ASSERT_TRUE(service_->UpdateDisplayName(p[0].sessionToken, "Zero").ok());
    // Posting order: p0 50, p1 70, p2 50, p3 90, p4 70, p5 10, p6 50, p7 none.
    const int values[] = {50, 70, 50, 90, 70, 10, 50};
    for (int i = 0; i < 7; ++i) Post(p[i].sessionToken, values[i]);

    auto page = Page(p[7].sessionToken, 0, 15);
    // 90 is p3; 70 was reached by p1 before p4; 50 by p0, then p2, then p6; 10 is p5. The reader
    // is absent, so 15 requested rows give 7.
    const std::vector<int> expectOrder = {3, 1, 4, 0, 2, 6, 5};
    ASSERT_EQ(page.size(), expectOrder.size());
    for (std::size_t i = 0; i < page.size(); ++i) {
        EXPECT_EQ(page[i].playerId, p[expectOrder[i]].playerId) << "position " << i;
        EXPECT_EQ(page[i].position, static_cast<std::int64_t>(i));
        EXPECT_EQ(page[i].value, values[expectOrder[i]]);
    }
    EXPECT_EQ(page[3].displayName, std::optional<std::string>("Zero"));
    EXPECT_FALSE(page[0].displayName) << "a player who never set a name has none";

    // Posting the same value again keeps the earlier claim to it.
    Post(p[0].sessionToken, 50);
    EXPECT_EQ(Page(p[7].sessionToken, 3, 1).at(0).playerId, p[0].playerId);
    // Leaving a value and coming back queues behind those who held it meanwhile.
    Post(p[0].sessionToken, 49);
    Post(p[0].sessionToken, 50);
    // The 50s fill positions 3 to 5. Dropping to 49 gave up p0's early claim, so the order among
    // them is now p2, p6, p0.
    auto mid = Page(p[7].sessionToken, 3, 3);
    ASSERT_EQ(mid.size(), 3u);
    EXPECT_EQ(mid[0].playerId, p[2].playerId);
    EXPECT_EQ(mid[1].playerId, p[6].playerId);
    EXPECT_EQ(mid[2].playerId, p[0].playerId);
    // A rise is at its exact place at once.
    Post(p[5].sessionToken, 1000);
    EXPECT_EQ(Page(p[7].sessionToken, 0, 1).at(0).playerId, p[5].playerId);

    // Pages from a start, past the end, and the limits.
    EXPECT_EQ(Page(p[7].sessionToken, 5, 15).size(), 2u);
    // Seven players hold positions 0 to 6. Starting at 5 leaves two rows, and starting at 7, just
    // past the end, gives an empty page and not an error.
    EXPECT_TRUE(Page(p[7].sessionToken, 7, 15).empty());
    EXPECT_EQ(service_->GetLeaderboard(p[7].sessionToken, "Score", 0, 101).error().field, "maxResultsCount");
    EXPECT_EQ(service_->GetLeaderboard(p[7].sessionToken, "Score", 0, 0).error().field, "maxResultsCount");
    EXPECT_EQ(service_->GetLeaderboard(p[7].sessionToken, "Score", -1, 5).error().field, "startPosition");
    EXPECT_EQ(service_->GetLeaderboard(p[7].sessionToken, "No such", 0, 5).error().code, ErrorCode::InvalidStatistic);
    // 100 is the largest page allowed; 101 was refused above.
    EXPECT_TRUE(Page(p[7].sessionToken, 0, 100).size() == 7u);
}

TEST_P(ServiceTest, LeaderboardAroundThePlayer) {
    std::vector<LoginResult> p;
    for (int i = 0; i < 10; ++i) {
        p.push_back(Login("device-around-" + std::to_string(i)));
        Post(p[i].sessionToken, 1000 - i * 10);  // p[i] at position i
    }
    auto around = [&](int who, int n) {
        auto r = service_->GetLeaderboardAroundPlayer(p[who].sessionToken, "Score", n);
        EXPECT_TRUE(r.ok());
        std::vector<std::int64_t> pos;
        for (auto& e : r->entries) pos.push_back(e.position);
        return pos;
    };
    EXPECT_EQ(around(4, 1), (std::vector<std::int64_t>{4}));
    EXPECT_EQ(around(4, 5), (std::vector<std::int64_t>{2, 3, 4, 5, 6}));
    EXPECT_EQ(around(0, 5), (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(around(9, 4), (std::vector<std::int64_t>{6, 7, 8, 9}));
    EXPECT_EQ(around(5, 100).size(), 10u);
    auto one = service_->GetLeaderboardAroundPlayer(p[7].sessionToken, "Score", 1).value().entries.at(0);
    EXPECT_EQ(one.playerId, p[7].playerId);
    EXPECT_EQ(one.value, 930);
    // A player without a value has no entry.
    auto fresh = Login("device-around-none");
    EXPECT_TRUE(service_->GetLeaderboardAroundPlayer(fresh.sessionToken, "Score", 1).value().entries.empty());
    // Boards are per statistic.
    Post(fresh.sessionToken, 5, "Best");
    EXPECT_EQ(service_->GetLeaderboardAroundPlayer(fresh.sessionToken, "Best", 3).value().entries.size(), 1u);
    EXPECT_EQ(service_->GetLeaderboardAroundPlayer(p[0].sessionToken, "Best", 3).value().entries.size(), 0u);
}

TEST_P(ServiceTest, EverythingSurvivesAReopen) {
    auto a = Login("device-reopen-a");
    auto b = Login("device-reopen-b");
    Post(a.sessionToken, 7);
    Post(b.sessionToken, 7);  // b ties a but reached 7 later
    UpdateUserDataRequest w;
    w.data = {{"Character", "saved"}};
    ASSERT_TRUE(service_->UpdateUserData(a.sessionToken, w).ok());
    ASSERT_TRUE(service_->UpdateDisplayName(b.sessionToken, "Bee").ok());

    // Builds a new service from the same location and rank address. Where ranks are kept in
    // memory, the board has to be rebuilt from storage, and the order in which the two players
    // reached 7 must come back with it.
    Open();
    auto again = Login("device-reopen-a");
    EXPECT_FALSE(again.newlyCreated);
    EXPECT_EQ(again.playerId, a.playerId);
    // This is the token from before the reopen; the clock has not moved, so it has not expired.
    EXPECT_TRUE(service_->Authenticate(a.sessionToken).ok()) << "sessions are stored, not held in memory";
    EXPECT_EQ(service_->GetUserData(again.sessionToken, {}).value().data["Character"].value, "saved");
    auto page = Page(again.sessionToken, 0, 10);
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].playerId, a.playerId);
    EXPECT_EQ(page[1].playerId, b.playerId);
    EXPECT_EQ(page[1].displayName, std::optional<std::string>("Bee"));
    // Has to be raised here together with the storage schema.
    EXPECT_EQ(service_->storage().SchemaVersion(), 1);
}

// The game's service loads the stored statistics at its first call, not at its start: the
// board it gives is the one a service loaded at start gives, whichever call comes first,
// a score posted before any board is read included.
TEST_P(ServiceTest, RanksLoadedAtTheFirstCallMatchRanksLoadedAtStart) {
    auto a = Login("device-late-a");
    auto b = Login("device-late-b");
    auto c = Login("device-late-c");
    Post(a.sessionToken, 30);
    Post(b.sessionToken, 10);
    Post(c.sessionToken, 20);
    // The order of the rounds matters. The first only reads and expects b last with 10; the second
    // stores 40 for b, which would upset the first if it ran earlier.
    for (bool postFirst : {false, true}) {
        SCOPED_TRACE(postFirst ? "a score posted first" : "a board read first");
        Open(/*loadRanksAtStart=*/false);
        // The first call this service receives. The new 40 has to join the stored 30 and 20; a
        // board holding only b would fail the size check below.
        if (postFirst) Post(b.sessionToken, 40);
        auto page = Page(a.sessionToken, 0, 10);
        ASSERT_EQ(page.size(), 3u);
        std::vector<std::string> order;
        for (auto& e : page) order.push_back(e.playerId);
        if (postFirst) {
            EXPECT_EQ(order, (std::vector<std::string>{b.playerId, a.playerId, c.playerId}));
            EXPECT_EQ(page[0].value, 40);
        } else {
            EXPECT_EQ(order, (std::vector<std::string>{a.playerId, c.playerId, b.playerId}));
        }
        // The same board from a service that loaded it at its start.
        Open();
        // The service reopened just above loads its ranks at start, the default of Open, and
        // includes a score posted through the late-loading one.
        auto eager = Page(a.sessionToken, 0, 10);
        ASSERT_EQ(eager.size(), page.size());
        for (std::size_t i = 0; i < page.size(); ++i) {
            EXPECT_EQ(eager[i].playerId, page[i].playerId);
            EXPECT_EQ(eager[i].value, page[i].value);
            EXPECT_EQ(eager[i].position, page[i].position);
        }
    }
}

TEST_P(ServiceTest, StatisticUpdatesAreValidated) {
    auto me = Login("device-stats-01");
    EXPECT_EQ(service_->UpdateStatistics(me.sessionToken, {}).error().code, ErrorCode::InvalidRequest);
    // The field names the element by its index in the request, so a caller sending several can
    // tell which one was refused.
    EXPECT_EQ(service_->UpdateStatistics(me.sessionToken, {{"Bad name", 1}}).error().field, "statistics[0].name");
    // One request may not carry the same statistic twice, even when both values are valid.
    EXPECT_EQ(service_->UpdateStatistics(me.sessionToken, {{"Score", 1}, {"Score", 2}}).error().code,
              ErrorCode::InvalidStatistic);
    ASSERT_TRUE(service_->UpdateStatistics(me.sessionToken, {{"Score", INT32_MIN}, {"Best", INT32_MAX}}).ok());
    // The lowest value must come back exactly. Negating it overflows a 32-bit integer, so a rank
    // store that sorts by the negated value has to widen it first.
    EXPECT_EQ(Page(me.sessionToken, 0, 1).at(0).value, INT32_MIN);
}

// Edges a slip of one would cross unseen: a token at its expiry millisecond, exactly 32
// keys, and the window around a player for every place and size.
TEST_P(ServiceTest, EdgesOfOne) {
    auto me = Login("device-edges-01");
    // Good up to the millisecond before its expiry, not at it.
    now_ = me.expiresAtMs - 1;
    EXPECT_TRUE(service_->Authenticate(me.sessionToken).ok());
    now_ = me.expiresAtMs;
    auto at = service_->Authenticate(me.sessionToken);
    ASSERT_FALSE(at.ok()) << "a token is still good at its expiry millisecond";
    EXPECT_EQ(at.error().code, ErrorCode::NotAuthenticated);
    me = Login("device-edges-01");

    // 32 keys may be written at once and asked for at once; 33 may not.
    UpdateUserDataRequest w;
    GetUserDataRequest r;
    for (int i = 0; i < 32; ++i) {
        w.data["K" + std::to_string(i)] = "v";
        r.keys.push_back("K" + std::to_string(i));
    }
    ASSERT_TRUE(service_->UpdateUserData(me.sessionToken, w).ok()) << "exactly 32 keys in one write";
    auto got = service_->GetUserData(me.sessionToken, r);
    ASSERT_TRUE(got.ok()) << "exactly 32 keys asked for: " << got.error().Report();
    EXPECT_EQ(got->data.size(), 32u);
    r.keys.push_back("K32");
    EXPECT_FALSE(service_->GetUserData(me.sessionToken, r).ok()) << "33 keys asked for";

    // Around a player: n entries (or the whole board), the player at index (n-1)/2 where
    // the ends allow, shifted inwards where they do not.
    constexpr int kPlayers = 9;
    std::vector<LoginResult> p;
    for (int i = 0; i < kPlayers; ++i) {
        p.push_back(Login("device-window-" + std::to_string(i)));
        Post(p[i].sessionToken, 5000 - i);  // p[i] at position i
    }
    for (int who = 0; who < kPlayers; ++who)
        for (int n = 1; n <= kPlayers + 2; ++n) {
            int count = std::min(n, kPlayers);
            int start = std::clamp(who - (n - 1) / 2, 0, kPlayers - count);
            auto res = service_->GetLeaderboardAroundPlayer(p[who].sessionToken, "Score", n);
            ASSERT_TRUE(res.ok());
            std::vector<std::int64_t> want, pos;
            for (int k = 0; k < count; ++k) want.push_back(start + k);
            for (auto& e : res->entries) pos.push_back(e.position);
            EXPECT_EQ(pos, want) << "player at " << who << ", " << n << " entries";
        }
}

// Raw statements on the suite's database, for what the service itself never does.
// Throws when the database refuses the statement.
void Sql(const std::string& location, const std::string& statement) {
    if (location.rfind("postgres", 0) == 0) {
        pqxx::connection c(location);
        pqxx::work tx(c);
        tx.exec(statement);
        tx.commit();
        return;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(location.c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + location);
    }
    char* err = nullptr;
    int rc = sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &err);
    std::string why = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error(why);
}

// The schema guards what the service relies on: one account per device of a title, and
// a server that finds a database of a newer schema refuses it rather than writing to it.
TEST_P(ServiceTest, TheSchemaKeepsOneAccountPerDeviceAndRefusesANewerVersion) {
    Login("device-schema-1");
    EXPECT_ANY_THROW(Sql(location_,
                         "INSERT INTO players(player_id, title_id, device_hash, created_at_ms) "
                         "SELECT player_id + 1, title_id, device_hash, 0 FROM players"))
        << "a second account under one device hash";
    service_.reset();
    Sql(location_, "INSERT INTO schema_migrations(version, applied_at_ms) VALUES(99, 0)");
    EXPECT_THROW(OpenStorage(location_), StorageError) << "a newer schema opened by an older server";
}

// The database file lies in the test's own directory and is removed with it. The null check means
// this suite needs no outside server.
Backing SqliteMemory() {
    return Backing{"SqliteMemory", [](const std::filesystem::path& dir) { return (dir / "game.sqlite").string(); },
                   [] { return std::string("memory"); }, nullptr};
}

// An empty string means ready; SetUp reports anything else as the reason for the failure.
std::string PostgresUnavailable() {
    return test::SharedPostgres().ok() ? std::string() : "PostgreSQL did not start: " + test::SharedPostgres().failure();
}

// The suite that uses this keeps its storage in PostgreSQL and only its ranks in Redis, so both
// must be up; a PostgreSQL failure is reported first.
std::string RedisUnavailable() {
    if (auto pg = PostgresUnavailable(); !pg.empty()) return pg;
    return test::SharedRedis().ok() ? std::string() : "Redis did not start: " + test::SharedRedis().failure();
}

// Ignores the test's directory and takes a new database on the shared server, so tests do not see
// each other's players.
Backing PostgresMemory() {
    return Backing{"PostgresMemory", [](const std::filesystem::path&) { return test::SharedPostgres().NewDatabase(); },
                   [] { return std::string("memory"); }, PostgresUnavailable};
}

Backing PostgresRedis() {
    return Backing{"PostgresRedis", [](const std::filesystem::path&) { return test::SharedPostgres().NewDatabase(); },
                   [] { return test::SharedRedis().NewUrl(); }, RedisUnavailable};
}

// One instantiation per backend gives each its own prefix, as in
// Core/ServiceTest.DisplayNameRules/SqliteMemory, so a test filter can pick or leave out those
// that need a server.
INSTANTIATE_TEST_SUITE_P(Core, ServiceTest, ::testing::Values(SqliteMemory()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Postgres, ServiceTest, ::testing::Values(PostgresMemory()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Redis, ServiceTest, ::testing::Values(PostgresRedis()),
                         [](const auto& info) { return info.param.name; });

// The order-statistic index against a sorted list, over random updates with many ties.
TEST(CoreRankIndex, MatchesASortedListUnderRandomUpdates) {
    MemoryRankIndex index;
    // The fixed seed gives the same updates on every run, so a failure can be repeated.
    std::mt19937_64 rng(42);
    struct Row {
        PlayerId p;
        std::int32_t v;
        std::int64_t seq;
    };
    // The plain model that the index is compared with: the current value of each player and the
    // sequence number at which it was reached.
    std::map<PlayerId, Row> rows;
    std::int64_t seq = 0;
    for (int step = 0; step < 20000; ++step) {
        // 500 players share 40 values, about twelve to a value, so most positions are decided by
        // the tie rule.
        PlayerId p = 1 + static_cast<PlayerId>(rng() % 500);
        std::int32_t v = static_cast<std::int32_t>(rng() % 40);
        auto it = rows.find(p);
        // A new sequence number is taken only when the value changes. A repeated value is still
        // sent to the index below, with its old number, and must not move the player.
        if (it == rows.end() || it->second.v != v) rows[p] = Row{p, v, ++seq};
        index.Apply("t/Score", {StoredStatistic{p, rows[p].v, rows[p].seq}});
        // The stale value is at least 1000 while real ones stay below 40, so an index that
        // accepted it would put the player at the top.
        if (step % 997 == 0) {
            // A stale update, as from a slower server, never wins over a newer one.
            index.Apply("t/Score", {StoredStatistic{p, v + 1000, rows[p].seq - 1}});
        }
        // Compares everything after each 1000 updates, 20 times in all; sorting after every update
        // would be slow.
        if (step % 1000 != 999) continue;
        std::vector<Row> sorted;
        for (auto& [id, r] : rows) sorted.push_back(r);
        // Higher values first, then the smaller sequence number. No two rows share a number, so
        // the order is complete and std::sort has no ties to settle.
        std::sort(sorted.begin(), sorted.end(),
                  [](const Row& a, const Row& b) { return a.v != b.v ? a.v > b.v : a.seq < b.seq; });
        ASSERT_EQ(index.Size("t/Score"), static_cast<std::int64_t>(sorted.size()));
        // Looks up the position by player; the pages below go the other way, from position to
        // player.
        for (std::size_t i = 0; i < sorted.size(); ++i)
            ASSERT_EQ(index.Find("t/Score", sorted[i].p)->position, static_cast<std::int64_t>(i));
        // The top, a page inside the board, and a start 7 before the end, where 15 requested rows
        // must give 7. The size expectation subtracts without sign, so the board must hold at
        // least 100 players by the first check; 1000 draws from 500 give roughly 430.
        for (std::int64_t start : {std::int64_t{0}, std::int64_t{100}, static_cast<std::int64_t>(sorted.size()) - 7}) {
            auto page = index.Range("t/Score", start, 15);
            ASSERT_EQ(page.size(), std::min<std::size_t>(15, sorted.size() - static_cast<std::size_t>(start)));
            for (std::size_t i = 0; i < page.size(); ++i) {
                ASSERT_EQ(page[i].playerId, sorted[static_cast<std::size_t>(start) + i].p);
                ASSERT_EQ(page[i].position, start + static_cast<std::int64_t>(i));
                ASSERT_EQ(page[i].value, sorted[static_cast<std::size_t>(start) + i].v);
            }
        }
        // Asking for five more than there are must give each player once and nothing extra.
        auto all = index.Range("t/Score", 0, static_cast<int>(sorted.size()) + 5);
        ASSERT_EQ(all.size(), sorted.size());
        for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i].playerId, sorted[i].p);
    }
}

}  // namespace
}  // namespace zeph::backend

namespace zeph::backend {
namespace {

// A board's memory follows its players; and scores chosen so that a treap with a fixed,
// known priority sequence would be one long chain (each new node deepest) leave this one
// balanced, and deep enough input can no longer exhaust the stack.
TEST(CoreRankIndex, SmallBoardsStaySmallAndChosenScoresCannotSkewTheTree) {
    MemoryRankIndex small;
    small.Apply("t/Score", {StoredStatistic{1, 10, 1}});
    EXPECT_LT(small.ApproximateBytes(), 4096u) << "one player costs a chunk of nodes";

    constexpr long kPlayers = 100000;
    std::uint64_t x = 0x9E3779B97F4A7C15ull;  // the seed an attacker would know
    std::vector<std::pair<std::uint32_t, long>> prio;
    for (long i = 0; i < kPlayers; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        prio.emplace_back(static_cast<std::uint32_t>(x >> 32), i);
    }
    std::sort(prio.begin(), prio.end());
    std::vector<std::int32_t> value(kPlayers);
    for (long r = 0; r < kPlayers; ++r) value[static_cast<std::size_t>(prio[static_cast<std::size_t>(r)].second)] = static_cast<std::int32_t>(r);
    MemoryRankIndex index;
    for (long i = 0; i < kPlayers; ++i)
        index.Apply("t/Score", {StoredStatistic{i + 1, value[static_cast<std::size_t>(i)], i + 1}});
    ASSERT_EQ(index.Size("t/Score"), kPlayers);
    for (long i = 0; i < kPlayers; i += 997)
        EXPECT_EQ(index.Find("t/Score", i + 1)->position, kPlayers - 1 - value[static_cast<std::size_t>(i)]);
    auto top = index.Range("t/Score", 0, 15);
    ASSERT_EQ(top.size(), 15u);
    EXPECT_EQ(top[0].value, kPlayers - 1);
}

}  // namespace
}  // namespace zeph::backend
