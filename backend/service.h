// The game service core: accounts by device, sessions, per-player user data, display
// names, statistics and leaderboards. Plain synchronous C++: every call does its work
// (storage, rank index) before it returns and answers with a Result, a value or an Error.
// It knows nothing of HTTP or of the game; the server in server/ and the game's embedded
// client both call it. All methods may be called from several threads at once.
//
// A caller logs in once (LoginWithDeviceId) and passes the session token it got to every
// other call; the token names the player, so a player can only reach their own data.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "backend/error.h"
#include "backend/rank_index.h"
#include "backend/storage.h"

namespace zeph::backend {

struct ServiceConfig {
    std::set<std::string> titleIds;               // the titles served; any other is refused
    std::int64_t sessionTtlMs = 24 * 3600 * 1000;  // how long a session token is good for
    std::function<std::int64_t()> clock;          // ms since the epoch; the system clock if empty
    // Whether the stored statistics go into the rank index in the constructor (a server:
    // unreadable storage stops it at its start) or at the first call that reaches storage
    // (the game, which embeds the service and opens it at every start, most of which make
    // no call for a while; a failure is then that call's StorageUnavailable).
    bool loadRanksAtStart = true;
    // The statistics the title declares: posts and boards of any other name are refused,
    // so the number of leaderboards is fixed by the operator, not by requests.
    std::set<std::string> statistics = {"Score"};
    // Where the detail of a failure goes (storage and rank-store messages, which may name
    // hosts); callers are only told that the service is unavailable. Nowhere when empty.
    std::function<void(const std::string&)> log;
    // The key device identifiers are hashed with (see the server's --device-key-file).
    // Accounts stored under the unkeyed hash of old are found and moved to the keyed one
    // at their next login. Empty: unkeyed hashes only.
    std::string deviceKey;
};

// Player identifiers travel as 16 uppercase hex digits ("0A1B2C3D4E5F6071").
std::string FormatPlayerId(PlayerId id);
std::optional<PlayerId> ParsePlayerId(const std::string& text);

struct LoginRequest {
    std::string titleId;
    std::string deviceId;
    bool createAccount = true;
};

struct LoginResult {
    std::string playerId;
    std::string sessionToken;  // 64 hex digits; the service keeps only its hash
    bool newlyCreated = false;
    std::int64_t expiresAtMs = 0;
};

struct UserDataRecord {
    std::string value;
    std::int64_t lastUpdatedMs = 0;
    std::optional<std::string> previousValue;  // only when asked for
    std::int64_t previousUpdatedMs = 0;
};

struct GetUserDataRequest {
    std::string playerId;           // empty: the session's own player
    std::vector<std::string> keys;  // empty: every key
    bool includePrevious = false;   // also give each key's value before its last update
};

struct UserDataResult {
    std::map<std::string, UserDataRecord> data;
};

struct UpdateUserDataRequest {
    std::string playerId;                      // empty: the session's own player
    std::map<std::string, std::string> data;  // only these keys change; none is removed
};

struct StatisticUpdate {
    std::string name;
    std::int32_t value = 0;
};

struct LeaderboardEntry {
    std::optional<std::string> displayName;
    std::string playerId;
    std::int64_t position = 0;  // zero-based
    std::int32_t value = 0;
};

struct LeaderboardResult {
    std::vector<LeaderboardEntry> entries;
};

struct Session {
    PlayerId playerId = 0;
    std::string titleId;
};

class GameService {
public:
    // Takes the storage and the rank index and loads every stored statistic into the index
    // (a shared index takes the load as a resynchronisation; nothing in it goes back in
    // time), unless the config puts that off to the first call. Throws StorageError when
    // storage cannot be read, std::invalid_argument for a title identifier that is not 1
    // to 64 letters, digits, - _ or .
    GameService(ServiceConfig config, std::unique_ptr<Storage> storage, std::unique_ptr<RankIndex> ranks);
    ~GameService();

    // Creates the account on first use when `createAccount`; a new session token each time.
    Result<LoginResult> LoginWithDeviceId(const LoginRequest& request);
    // The player and title of a live session, or NotAuthenticated.
    Result<Session> Authenticate(const std::string& sessionToken);

    Result<UserDataResult> GetUserData(const std::string& sessionToken, const GetUserDataRequest& request);
    Result<Done> UpdateUserData(const std::string& sessionToken, const UpdateUserDataRequest& request);
    // Answers the stored name (trimmed).
    Result<std::string> UpdateDisplayName(const std::string& sessionToken, const std::string& displayName);
    Result<Done> UpdateStatistics(const std::string& sessionToken, const std::vector<StatisticUpdate>& stats);
    // The same for a session Authenticate gave, answered through `done` once the write is
    // committed: the calling thread does not wait for the commit where the storage can
    // queue writes (SQLite with this process's rank index); elsewhere `done` runs before
    // this returns.
    void UpdateStatisticsLater(const Session& session, const std::vector<StatisticUpdate>& stats,
                               std::function<void(Result<Done>)> done);
    // At most 100 entries from `startPosition` of the statistic's leaderboard.
    Result<LeaderboardResult> GetLeaderboard(const std::string& sessionToken, const std::string& statistic,
                                             std::int64_t startPosition, int maxResults);
    // Up to `maxResults` (1..100) entries around the session's player, the player included
    // and as near the middle as the board's ends allow; empty when the player has no value.
    // `playerId` may name the session's own player (or be empty or "me"); no other.
    Result<LeaderboardResult> GetLeaderboardAroundPlayer(const std::string& sessionToken,
                                                         const std::string& statistic, int maxResults,
                                                         const std::string& playerId = {});

    RankIndex& ranks() {
        LoadRanks();
        return *ranks_;
    }
    Storage& storage() { return *storage_; }

private:
    std::int64_t Now() const;
    // Loads the stored statistics into the rank index, once (again after a failure).
    void LoadRanks();
    Result<Session> Own(const std::string& token, const std::string& playerId, const char* request);
    std::optional<Error> Declared(const std::string& statistic, const std::string& field) const;
    struct StatisticsWrite {
        Session session;
        std::vector<std::pair<std::string, std::int32_t>> values;
    };
    Result<StatisticsWrite> CheckStatistics(const Session& session, const std::vector<StatisticUpdate>& stats);
    Result<Done> UpdateStatisticsOf(const Session& session, const std::vector<StatisticUpdate>& stats);
    Error Failure(std::exception_ptr error, const char* request);
    Result<LeaderboardResult> Entries(const std::vector<RankedEntry>& ranked);
    template <typename F>
    auto Guard(const char* request, F&& f, bool usesRanks = false) -> decltype(f());

    ServiceConfig config_;
    std::unique_ptr<Storage> storage_;
    std::unique_ptr<RankIndex> ranks_;
    std::mutex ranksMu_;                  // held while the index is built
    std::atomic<bool> ranksReady_{false};  // built, and nothing since says otherwise
};

}  // namespace zeph::backend
