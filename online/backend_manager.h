// The game's one link to the online backend: the start-up login (log in by the device's
// identifier, read the saved progress into the progress store, then load the level), the
// cloud saves, the reset of progress, the score post and the leaderboard display. Every
// handler runs on the main loop, where the client delivers them.
#pragma once

#include <string>

#include "platform/backend.h"
#include "platform/content.h"
#include "platform/json.h"
#include "platform/math.h"
#include "platform/scene.h"
#include "platform/task.h"

namespace zeph {

class LeaderboardManager;

// Where the start-up chain stands, for the first scene and the report.
enum class LoginState {
    NotLoggedIn,
    LoginRequested,
    LoggedIn,
    DataRequested,
    DataApplied,     // "Level1" has been loaded
    LoginFailed,     // the login answered with an error; the first scene stays
    DataFailed,      // the progress could not be read; the first scene stays
    DeleteRequested,
    DeleteFailed,    // a reset could not reach the backend; the first scene stays
};
const char* LoginStateName(LoginState state);

class BackendManager : public PersistentSingleton<BackendManager> {
public:
    // `instance` comes from PersistentSingleton.
    std::string userID;
    Ref<LeaderboardManager> leaderBoard;
    float t = 0;
    Vec2 targetItemPos{0, 0};
    bool lerp = false;
    Ref<GameObject> playerEntryGO;

    // The game's title identifier for the backend (a setting of the scene content).
    std::string titleId = "zephrana";

    static void Describe(TypeBuilder<BackendManager>& b);

    void Start() override;

    Task LoadOrCreateProfile(float timeToLoad);
    static std::string ReturnMobileId();
    void SetName(const std::string& username);
    void SaveDataToCloud();
    void SaveImportantDataToCloud();
    void LoadDataFromCloud();
    void DeleteCloudData();

    // Leaderboard.
    void PostScore(int score);
    void DisplayLeaderBoard();
    void GetLeaderboardAroundPlayer();
    Task LerpToItem(Ref<GameObject> targetItem, float timeToLerp, float addYpos, float precision);

    // The first scene's Retry: the player asks for the failed step again (a login and its
    // read, or a reset). Nothing retries by itself.
    void Retry();
    LoginState loginState() const { return state_; }
    // A stored "Character" that could not be read this run: it is never saved over, and
    // no score is posted from the zeros in its place.
    bool characterDamaged() const { return characterDamaged_; }
    // A save or score post the backend has not acknowledged yet (kept on the device).
    bool saveUnsent() const { return unsentCharacter_.has_value() || unsentScore_.has_value(); }

    // The game is closing: a game that ended without its save yet is saved now, and what
    // was not acknowledged is sent once more. The caller gives the client a short while
    // to send them; what cannot go stays on the device for the next start.
    void SendDueBeforeExit();

private:
    BackendClient* Client();
    void OnLoginSuccess(const LoginResult& result);
    void OnLoginMobileFailure(const BackendError& error);
    void OnLoadDataFailure(const BackendError& error);
    void OnDataSend(const UpdateUserDataResult& result);
    void OnDataRecieved(const GetUserDataResult& result);
    void OnDeleteData(const UpdateUserDataResult& result);
    void OnDisplayNameUpdate(const UpdateUserTitleDisplayNameResult& result);
    void OnError(const BackendError& error);
    void OnLeaderboardUpdate(const UpdatePlayerStatisticsResult& result);
    void OnGetLeaderboardDataResult(const GetLeaderboardResult& response);
    void OnGetLeaderboardAroundPlayerResult(const GetLeaderboardAroundPlayerResult& response);
    void SendUserData(const std::string& key, const std::string& json);
    void SendCharacter(const std::string& json);
    void SendScore(int score);
    void OnCharacterSent(const std::string& json);
    void OnSendFailed(const BackendError& error);
    void SendName(const std::string& username);
    // Keeps what is not acknowledged on the device, with the cloud copy it was made on.
    void WriteUnsent();
    // Takes up what an earlier run left unsent, against the cloud copy just read.
    void TakeUpUnsent(const GetUserDataResult& result);
    Task ResendLater();

    // A handler that runs only while this manager still exists.
    template <class R>
    ResultHandler<R> Bind(void (BackendManager::*method)(const R&));
    ErrorHandler BindError(void (BackendManager::*method)(const BackendError&), LoginState onFailure = LoginState::NotLoggedIn);

    LoginState state_ = LoginState::NotLoggedIn;
    bool characterDamaged_ = false;
    // The store holds a total that was read from the cloud or made in this run (a new
    // player's, a reset's): only such a total is ever posted.
    bool totalKnown_ = false;
    // A game ended (its score was posted) and its save has not been made yet.
    bool saveDue_ = false;
    bool resendScheduled_ = false;
    // The "Character" this device knows the cloud holds (read at start-up, or the last
    // save acknowledged); nullopt: none. A save left unsent is still the newest copy at
    // the next start only if the cloud holds this same text then.
    std::optional<std::string> cloudCharacter_;
    std::optional<std::string> unsentCharacter_;
    std::optional<int> unsentScore_;
};

// The report's online fields: backend, userID, loginState and the leaderboard rows shown.
Json OnlineReport(const World& world);

}  // namespace zeph
