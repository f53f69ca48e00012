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
    // A stored "Character" that could not be read this run: it is never saved over.
    bool characterDamaged() const { return characterDamaged_; }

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

    // A handler that runs only while this manager still exists.
    template <class R>
    ResultHandler<R> Bind(void (BackendManager::*method)(const R&));
    ErrorHandler BindError(void (BackendManager::*method)(const BackendError&), LoginState onFailure = LoginState::NotLoggedIn);

    LoginState state_ = LoginState::NotLoggedIn;
    bool characterDamaged_ = false;
};

// The report's online fields: backend, userID, loginState and the leaderboard rows shown.
Json OnlineReport(const World& world);

}  // namespace zeph
