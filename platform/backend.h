// The backend client: the game's online service for accounts, cloud saves and the
// leaderboard. Every request is performed off the main thread; exactly one of its two
// handlers (result or error) runs later, on the main loop of the World the client is
// attached to, never on another thread and never inside the call that made the request.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zeph {

// What went wrong, as the client reports it to the game.
struct BackendError {
    std::string error;         // a stable code name ("NotAuthenticated", "ServiceUnavailable")
    std::string errorMessage;  // one sentence for a person
    std::string report;        // the full report, several lines, as the debug log takes it
    // The full report text; never holds a token, a device identifier or a saved value.
    std::string GenerateErrorReport() const;
};

// Which parts of the player's account a login also answers with.
struct GetPlayerCombinedInfoRequestParams {
    bool GetPlayerProfile = false;
    bool GetUserData = false;
    bool GetPlayerStatistics = false;
};

struct LoginWithAndroidDeviceIDRequest {
    std::string TitleId;
    std::string AndroidDeviceId;
    bool CreateAccount = false;
    std::optional<GetPlayerCombinedInfoRequestParams> InfoRequestParameters;
};

struct PlayerProfile {
    std::string PlayerId;
    std::optional<std::string> DisplayName;
};

struct LoginResult {
    std::string PlayerId;  // the backend's player identifier
    bool NewlyCreated = false;
    std::optional<PlayerProfile> InfoResultPayload;  // when the profile was asked for
};

struct UserDataRecord {
    std::string Value;
    std::int64_t LastUpdatedMs = 0;
};

struct GetUserDataRequest {
    std::vector<std::string> Keys;  // empty: every key of the player
};

struct GetUserDataResult {
    // Absent or empty for a player who has saved nothing.
    std::optional<std::map<std::string, UserDataRecord>> Data;
};

struct UpdateUserDataRequest {
    std::map<std::string, std::string> Data;  // only these keys change; none is removed
};

struct UpdateUserDataResult {};

struct UpdateUserTitleDisplayNameRequest {
    std::string DisplayName;
};

struct UpdateUserTitleDisplayNameResult {
    std::string DisplayName;  // as the backend stored it
};

struct StatisticUpdate {
    std::string StatisticName;
    std::int32_t Value = 0;
};

struct UpdatePlayerStatisticsRequest {
    std::vector<StatisticUpdate> Statistics;
};

struct UpdatePlayerStatisticsResult {};

struct GetLeaderboardRequest {
    std::string StatisticName;
    int StartPosition = 0;
    int MaxResultsCount = 10;
};

// No player identifier: the backend answers around the logged-in player.
struct GetLeaderboardAroundPlayerRequest {
    std::string StatisticName;
    int MaxResultsCount = 1;
};

struct PlayerLeaderboardEntry {
    std::optional<std::string> DisplayName;
    std::string PlayerId;
    int Position = 0;  // zero-based
    std::int32_t StatValue = 0;
};

struct GetLeaderboardResult {
    std::vector<PlayerLeaderboardEntry> Leaderboard;
};

struct GetLeaderboardAroundPlayerResult {
    std::vector<PlayerLeaderboardEntry> Leaderboard;
};

template <class R>
using ResultHandler = std::function<void(const R&)>;
using ErrorHandler = std::function<void(const BackendError&)>;
// Hands a piece of work to a main loop (World::Post); thread-safe.
using MainLoopPost = std::function<void(std::function<void()>)>;

class BackendClient {
public:
    virtual ~BackendClient() = default;

    // The title identifier setting: empty until someone sets it.
    std::string TitleId() const;
    void SetTitleId(std::string titleId);

    virtual void LoginWithAndroidDeviceID(const LoginWithAndroidDeviceIDRequest& request,
                                          ResultHandler<LoginResult> onResult, ErrorHandler onError) = 0;
    virtual void GetUserData(const GetUserDataRequest& request, ResultHandler<GetUserDataResult> onResult,
                             ErrorHandler onError) = 0;
    virtual void UpdateUserData(const UpdateUserDataRequest& request,
                                ResultHandler<UpdateUserDataResult> onResult, ErrorHandler onError) = 0;
    virtual void UpdateUserTitleDisplayName(const UpdateUserTitleDisplayNameRequest& request,
                                            ResultHandler<UpdateUserTitleDisplayNameResult> onResult,
                                            ErrorHandler onError) = 0;
    virtual void UpdatePlayerStatistics(const UpdatePlayerStatisticsRequest& request,
                                        ResultHandler<UpdatePlayerStatisticsResult> onResult,
                                        ErrorHandler onError) = 0;
    virtual void GetLeaderboard(const GetLeaderboardRequest& request, ResultHandler<GetLeaderboardResult> onResult,
                                ErrorHandler onError) = 0;
    virtual void GetLeaderboardAroundPlayer(const GetLeaderboardAroundPlayerRequest& request,
                                            ResultHandler<GetLeaderboardAroundPlayerResult> onResult,
                                            ErrorHandler onError) = 0;

    // "embedded", or the server's address: what the report names.
    virtual std::string Describe() const = 0;
    // Blocks until every request made so far has been answered (its handler posted to
    // the main loop, not yet run), or `seconds` passed; false on the timeout. For
    // headless runs, which must not race a network.
    virtual bool WaitIdle(double seconds) = 0;

    // The main loop that receives the handlers; a World attaches itself while it lives.
    // Answers that arrive while none is attached are dropped.
    void AttachMainLoop(MainLoopPost post);

    // A save the backend has not acknowledged yet, kept on the device (in `file`, written
    // whole or not at all) until it has, so that closing the game or losing the network
    // never loses it. The text is the game's own; empty forgets it. Without a file set
    // (tests) it is kept in memory only. Store answers false when it could not be written.
    void SetUnsentFile(std::filesystem::path file);
    std::string LoadUnsent();
    bool StoreUnsent(const std::string& text);

    // True while a request waits to be sent again to a server that was busy or out of
    // reach (the first scene says so); thread-safe.
    bool WaitingForServer() const { return waiting_.load() > 0; }

protected:
    // Marks the time a request spends waiting for the next try.
    struct WaitingScope {
        explicit WaitingScope(BackendClient& c) : client(c) { ++client.waiting_; }
        ~WaitingScope() { --client.waiting_; }
        BackendClient& client;
    };

    // Runs `fn` on the attached main loop (thread-safe).
    void Deliver(std::function<void()> fn);

private:
    mutable std::mutex mutex_;
    std::string titleId_;
    MainLoopPost post_;
    std::atomic<int> waiting_{0};
    std::filesystem::path unsentFile_;
    std::string unsent_;
    bool unsentLoaded_ = false;
};

}  // namespace zeph
