#include "online/backend_manager.h"

#include <limits>
#include <map>

#include "game/global_control.h"
#include "game/level_manager.h"
#include "online/leaderboard_manager.h"
#include "services/ads_manager.h"
#include "platform/device.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/utf.h"
#include "platform/world.h"

namespace zeph {

namespace {

// The score post and both leaderboard reads must use the same name, or the list would show a
// different statistic from the one posted.
const char* kStatistic = "Score";

// "Player#" and the backend identifier, cut to 12 UTF-16 units (identifiers are ASCII).
std::string DefaultName(const std::string& playerId) { return CutUtf16("Player#" + playerId, 12); }

}  // namespace

const char* LoginStateName(LoginState state) {
    switch (state) {
        case LoginState::NotLoggedIn: return "notLoggedIn";
        case LoginState::LoginRequested: return "loginRequested";
        case LoginState::LoggedIn: return "loggedIn";
        case LoginState::DataRequested: return "dataRequested";
        case LoginState::DataApplied: return "dataApplied";
        case LoginState::LoginFailed: return "loginFailed";
        case LoginState::DataFailed: return "dataFailed";
        case LoginState::DeleteRequested: return "deleteRequested";
        case LoginState::DeleteFailed: return "deleteFailed";
    }
    // Reached only by a value outside the enumerators. The switch has no default label, so a
    // compiler that checks enum switches can point out an enumerator left without a name.
    return "notLoggedIn";
}

void BackendManager::Describe(TypeBuilder<BackendManager>& b) {
    // The scene content may bind a control to the save of the ads flag; no code calls it.
    b.Field("titleId", &BackendManager::titleId).Method("SaveImportantDataToCloud", &BackendManager::SaveImportantDataToCloud);
}

// The handler holds a Ref instead of a bare pointer and tests it when the reply arrives, because
// the manager may have been destroyed between request and reply.
template <class R>
ResultHandler<R> BackendManager::Bind(void (BackendManager::*method)(const R&)) {
    Ref<BackendManager> self(this);
    return [self, method](const R& r) {
        if (BackendManager* m = self.get()) (m->*method)(r);
    };
}

ErrorHandler BackendManager::BindError(void (BackendManager::*method)(const BackendError&), LoginState onFailure) {
    Ref<BackendManager> self(this);
    return [self, method, onFailure](const BackendError& e) {
        BackendManager* m = self.get();
        if (!m) return;
        (m->*method)(e);
        // The state is set after the method has run, so it overrides whatever the method left
        // there. NotLoggedIn, the default argument, means "leave the state alone": a failed score
        // post, for example, is logged and the state stays DataApplied.
        if (onFailure != LoginState::NotLoggedIn) m->state_ = onFailure;
    };
}

// Looked up anew for each operation and never kept in a field. Null is logged here, so callers
// only have to return or record a failed state.
BackendClient* BackendManager::Client() {
    BackendClient* client = world().backend();
    if (!client) world().log().Error("BackendManager: this run has no backend client");
    return client;
}

void BackendManager::Start() {
    // Only the surviving instance gets here: a copy removed itself when it woke.
    StartCoroutine(LoadOrCreateProfile(0));
}

Task BackendManager::LoadOrCreateProfile(float timeToLoad) {
    // These initial values are what the game starts with when the cloud holds no "Character",
    // since the store is then not written again by SetValues.
    if (GlobalControl* progress = GlobalControl::instance) progress->SetInitialValues();
    state_ = LoginState::NotLoggedIn;
    // Real time; with 0 the sequence goes on in the next frame.
    if (timeToLoad > 0) co_await WaitForSecondsRealtime(timeToLoad);
    else co_await NextFrame();

    // Fetched after the wait, so no client pointer is held while the coroutine is suspended.
    BackendClient* client = Client();
    if (!client) {
        state_ = LoginState::LoginFailed;
        co_return;
    }
    // An identifier already set on the client wins over the scene's setting. The request below
    // reads it back from the client, so both agree in either case.
    if (client->TitleId().empty()) client->SetTitleId(titleId);
    std::string deviceId = ReturnMobileId();

    LoginWithAndroidDeviceIDRequest request;
    request.TitleId = client->TitleId();
    request.AndroidDeviceId = deviceId;
    // A device that is not yet known gets an account in the same call, so first and later runs
    // take one path.
    request.CreateAccount = true;
    GetPlayerCombinedInfoRequestParams info;
    info.GetPlayerProfile = true;
    request.InfoRequestParameters = info;
    // Set before the call, so that whatever a handler writes to the state comes after it.
    state_ = LoginState::LoginRequested;
    client->LoginWithAndroidDeviceID(request, Bind(&BackendManager::OnLoginSuccess),
                                     BindError(&BackendManager::OnLoginMobileFailure, LoginState::LoginFailed));
}

std::string BackendManager::ReturnMobileId() {
    // Being static, this reaches the device through the singleton. Without one it returns an empty
    // string.
    if (!instance) return {};
    return instance->world().device().UniqueIdentifier();
}

void BackendManager::OnLoginSuccess(const LoginResult& result) {
    // Stored before anything else is requested: the leaderboard tells the player's own entry from
    // the others by comparing with it.
    userID = result.PlayerId;
    state_ = LoginState::LoggedIn;
    LoadDataFromCloud();
}

void BackendManager::SetName(const std::string& username) {
    // The name entry's call: from now on the name is the player's own, whatever it is.
    if (GlobalControl* progress = GlobalControl::instance) progress->defaultName = false;
    SendName(username);
}

void BackendManager::SendName(const std::string& username) {
    BackendClient* client = Client();
    if (!client) return;
    // A name typed with bytes that are not UTF-8 goes with U+FFFD in their place, as the
    // board and the saves show it, rather than be refused by the server.
    client->UpdateUserTitleDisplayName({ValidUtf8(username)}, Bind(&BackendManager::OnDisplayNameUpdate),
                                       BindError(&BackendManager::OnError));
}

void BackendManager::OnDisplayNameUpdate(const UpdateUserTitleDisplayNameResult&) {}

void BackendManager::SendUserData(const std::string& key, const std::string& json) {
    BackendClient* client = Client();
    if (!client) return;
    UpdateUserDataRequest request;
    // One key per request, so "Character" and "PlayerData" are saved independently of each other.
    // A failed save is logged and leaves the login state as it was.
    request.Data[key] = json;
    client->UpdateUserData(request, Bind(&BackendManager::OnDataSend), BindError(&BackendManager::OnLoginMobileFailure));
}

void BackendManager::SaveDataToCloud() {
    GlobalControl* progress = GlobalControl::instance;
    if (!progress) return;
    saveDue_ = false;
    if (characterDamaged_) {
        // The zeros in the store are not the player's progress: the damaged record in the
        // cloud may still be mended, and must not be replaced by them.
        world().log().Warning("BackendManager: the saved \"Character\" could not be read at start-up; it is not saved over in this run");
        return;
    }
    const std::string json = ToJson(progress->ReturnClass());
    // Kept on the device before it goes, so that neither a lost connection nor the game's
    // closing can lose it.
    unsentCharacter_ = json;
    WriteUnsent();
    SendCharacter(json);
}

void BackendManager::SendCharacter(const std::string& json) {
    BackendClient* client = Client();
    if (!client) return;
    UpdateUserDataRequest request;
    request.Data["Character"] = json;
    Ref<BackendManager> self(this);
    client->UpdateUserData(
        request,
        [self, json](const UpdateUserDataResult&) {
            if (BackendManager* m = self.get()) m->OnCharacterSent(json);
        },
        BindError(&BackendManager::OnSendFailed));
}

void BackendManager::OnCharacterSent(const std::string& json) {
    world().log().Info("Sent successfully");
    cloudCharacter_ = json;
    if (unsentCharacter_ == json) unsentCharacter_.reset();
    WriteUnsent();
}

void BackendManager::OnSendFailed(const BackendError& error) {
    world().log().Error(error.GenerateErrorReport());
    if (!resendScheduled_) {
        resendScheduled_ = true;
        StartCoroutine(ResendLater());
    }
}

Task BackendManager::ResendLater() {
    // The client has already waited out what it could; this is the next chance, in the
    // same run. The next start sends it too.
    co_await WaitForSecondsRealtime(30);
    resendScheduled_ = false;
    if (userID.empty() || characterDamaged_) co_return;
    if (unsentCharacter_) SendCharacter(*unsentCharacter_);
    if (unsentScore_) SendScore(*unsentScore_);
}

void BackendManager::WriteUnsent() {
    BackendClient* client = world().backend();
    if (!client) return;
    std::string text;
    if (unsentCharacter_ || unsentScore_) {
        Json j;
        j["playerId"] = userID;
        j["character"] = unsentCharacter_ ? Json(*unsentCharacter_) : Json(nullptr);
        j["cloudCharacter"] = cloudCharacter_ ? Json(*cloudCharacter_) : Json(nullptr);
        j["score"] = unsentScore_ ? Json(*unsentScore_) : Json(nullptr);
        text = j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    }
    if (!client->StoreUnsent(text))
        world().log().Warning("BackendManager: the unsent save cannot be kept on the device; it is kept for this run only");
}

void BackendManager::TakeUpUnsent(const GetUserDataResult& result) {
    BackendClient* client = world().backend();
    GlobalControl* progress = GlobalControl::instance;
    if (!client || !progress) return;
    const std::string text = client->LoadUnsent();
    if (text.empty()) return;
    Json j = Json::parse(text, nullptr, false);
    auto optionalText = [&](const char* name) -> std::optional<std::string> {
        if (!j.is_object() || !j.contains(name) || !j[name].is_string()) return std::nullopt;
        return j[name].get<std::string>();
    };
    const std::optional<std::string> owner = optionalText("playerId");
    if (!owner) {
        world().log().Warning("BackendManager: the unsent save kept on this device cannot be read; it is dropped");
        client->StoreUnsent("");
        return;
    }
    if (*owner != userID) {
        world().log().Warning("BackendManager: the unsent save kept on this device belongs to another account; it is dropped");
        client->StoreUnsent("");
        return;
    }
    if (characterDamaged_) return;  // kept as it is: nothing is sent over a damaged record
    const std::optional<std::string> mine = optionalText("character");
    const std::optional<std::string> base = optionalText("cloudCharacter");
    std::optional<int> score;
    if (j.contains("score") && j["score"].is_number_integer()) {
        const auto v = j["score"].get<std::int64_t>();
        if (v >= 0 && v <= std::numeric_limits<int>::max()) score = static_cast<int>(v);
    }
    std::optional<std::string> cloud;
    if (result.Data)
        if (auto it = result.Data->find("Character"); it != result.Data->end()) cloud = it->second.Value;
    // How a save left unsent is told from a newer cloud copy: the file keeps, with the
    // save, the text of the "Character" this device knew the cloud held when it made it.
    // The same text in the cloud now means no one saved in between.
    bool cloudChanged = cloud != base;
    if (mine) {
        std::optional<Character> record = CharacterFromJson(*mine);
        if (cloud == mine) {
            cloudChanged = false;  // it arrived; only its acknowledgement was lost
        } else if (record && (!cloudChanged || !cloud)) {
            world().log().Info("BackendManager: a save of an earlier run had not reached the backend; it is sent now");
            progress->SetValues(*record);
            unsentCharacter_ = mine;
            cloudChanged = false;
        } else {
            world().log().Warning(
                "BackendManager: a save of an earlier run had not reached the backend, and the cloud copy changed "
                "since on another device; the cloud copy is kept and this one dropped");
        }
    }
    // A score goes with the progress it was made on.
    if (cloudChanged) score.reset();
    unsentScore_ = score;
    WriteUnsent();
    if (unsentCharacter_) SendCharacter(*unsentCharacter_);
    if (unsentScore_) SendScore(*unsentScore_);
}

// Not held back by a damaged "Character", because it writes under a different key.
void BackendManager::SaveImportantDataToCloud() {
    GlobalControl* progress = GlobalControl::instance;
    if (!progress) return;
    SendUserData("PlayerData", ToJson(progress->ReturnClassPlayerData()));
}

void BackendManager::OnDataSend(const UpdateUserDataResult&) { world().log().Info("Sent successfully"); }

// Used by the login, by a finished reset and by Retry after DataFailed. All three end in
// OnDataRecieved, and so in a fresh load of "Level1".
void BackendManager::LoadDataFromCloud() {
    BackendClient* client = Client();
    if (!client) return;
    state_ = LoginState::DataRequested;
    client->GetUserData({}, Bind(&BackendManager::OnDataRecieved),
                        BindError(&BackendManager::OnLoadDataFailure, LoginState::DataFailed));
}

void BackendManager::OnDataRecieved(const GetUserDataResult& result) {
    world().log().Info("Data successfully recieved");
    GlobalControl* progress = GlobalControl::instance;
    bool applied = false;
    if (progress) {
        characterDamaged_ = false;
        totalKnown_ = true;  // a new player's total of 0 is one the game made
        cloudCharacter_.reset();
        unsentCharacter_.reset();
        unsentScore_.reset();
        static const std::map<std::string, UserDataRecord> kNone;
        const auto& data = result.Data ? *result.Data : kNone;
        if (auto it = data.find("Character"); it != data.end()) {
            std::string why;
            std::optional<Character> character = CharacterFromJson(it->second.Value, &why);
            if (!character) {
                characterDamaged_ = true;
                totalKnown_ = false;
                world().log().Error("BackendManager: the saved \"Character\" " +
                                    (why == "it is not a JSON object" ? std::string("is not a JSON object")
                                                                      : "is damaged (" + why + ")") +
                                    "; it is not applied, this run does not save over it, and no score is posted from it");
            } else {
                cloudCharacter_ = it->second.Value;
                progress->SetValues(*character);
                applied = true;
            }
        }
        if (auto it = data.find("PlayerData"); it != data.end()) {
            std::string why;
            if (std::optional<PlayerData> playerData = PlayerDataFromJson(it->second.Value, &why))
                progress->SetValuesPlayerData(*playerData);
            else
                world().log().Error("BackendManager: the saved \"PlayerData\" cannot be read (" + why + "); it is not applied");
        }
        TakeUpUnsent(result);
        // No name yet: the one the name entry would give, so that the board never shows
        // an empty row and the server takes it. The record keeps "no name", and the name
        // entry comes back until the player sets one.
        if (!progress->playerName || progress->playerName->empty()) {
            progress->playerName = DefaultName(userID);
            progress->defaultName = true;
        }
        if (applied || progress->defaultName) {
            // Returning players from level 2 on get ads from the start.
            if (applied && progress->playerLevelNumber >= 2)
                if (AdsManager* ads = AdsManager::instance) ads->PerformChecksAndInitialize();
            SendName(*progress->playerName);
        }
    }
    state_ = LoginState::DataApplied;
    world().LoadScene("Level1");
}

// Only logs; DataFailed is set by the BindError wrapper once this returns.
void BackendManager::OnLoadDataFailure(const BackendError& error) { world().log().Error(error.GenerateErrorReport()); }

// Shared by the login, the saves, the reset and the request around the player. It leaves the state
// to BindError, since only the caller knows which step failed.
void BackendManager::OnLoginMobileFailure(const BackendError& error) {
    world().log().Error(error.GenerateErrorReport());
}

void BackendManager::SendDueBeforeExit() {
    GlobalControl* progress = GlobalControl::instance;
    if (!progress || userID.empty()) return;
    if (saveDue_) {
        // The game ended less than the two seconds before its result and save: settled
        // now as the game-over sequence would settle it.
        if (LevelManager* level = world().FindObjectOfType<LevelManager>(); level && level->gameover) {
            const bool lost = level->died || level->targetCrashed || level->nofuel ||
                              level->myCheckPoints < level->enemyCheckPoints;
            if (!lost && level->myCheckPoints > level->enemyCheckPoints) progress->playerLevelNumber += 1;
        }
        world().log().Info("BackendManager: the game closes before the last game's save; it is saved now");
        SaveDataToCloud();
        return;
    }
    if (unsentCharacter_ && !characterDamaged_) SendCharacter(*unsentCharacter_);
}

void BackendManager::DeleteCloudData() {
    if (Prefs* prefs = world().prefs()) {
        prefs->DeleteAll();
        prefs->Save();
    }
    GlobalControl* progress = GlobalControl::instance;
    if (progress) progress->SetInitialValues();
    // An older save must not come back over the reset.
    unsentCharacter_.reset();
    unsentScore_.reset();
    saveDue_ = false;
    WriteUnsent();
    BackendClient* client = Client();
    if (!client || !progress) {
        state_ = LoginState::DeleteFailed;
        return;
    }
    state_ = LoginState::DeleteRequested;
    UpdateUserDataRequest request;
    request.Data["Character"] = ToJson(progress->ReturnClass());
    client->UpdateUserData(request, Bind(&BackendManager::OnDeleteData),
                           BindError(&BackendManager::OnLoginMobileFailure, LoginState::DeleteFailed));
}

void BackendManager::OnDeleteData(const UpdateUserDataResult&) {
    world().log().Info("Deleted successfully");
    // Reading back what was just written brings the player into "Level1" by the same path as a
    // login.
    LoadDataFromCloud();
}

void BackendManager::Retry() {
    switch (state_) {
        case LoginState::LoginFailed:
        case LoginState::NotLoggedIn: StartCoroutine(LoadOrCreateProfile(0)); break;
        // The login has already succeeded in this state, so only the read is repeated. A failed
        // login has to run the whole coroutine again.
        case LoginState::DataFailed: LoadDataFromCloud(); break;
        case LoginState::DeleteFailed: DeleteCloudData(); break;
        default: break;  // a request is under way, or the level is loaded
    }
}

// ---- leaderboard ----

void BackendManager::PostScore(int score) {
    saveDue_ = true;
    if (!totalKnown_) {
        // The store's total was neither read nor made in this run (the saved record was
        // damaged, or nothing was loaded): posted, it would replace the player's place.
        world().log().Warning("BackendManager: the total score was not read from the cloud in this run; it is not posted");
        return;
    }
    unsentScore_ = score;
    WriteUnsent();
    SendScore(score);
}

void BackendManager::SendScore(int score) {
    BackendClient* client = Client();
    if (!client) return;
    UpdatePlayerStatisticsRequest request;
    request.Statistics.push_back({kStatistic, score});
    Ref<BackendManager> self(this);
    client->UpdatePlayerStatistics(
        request,
        [self, score](const UpdatePlayerStatisticsResult&) {
            BackendManager* m = self.get();
            if (!m || m->unsentScore_ != score) return;
            m->unsentScore_.reset();
            m->WriteUnsent();
        },
        [self](const BackendError& e) {
            BackendManager* m = self.get();
            if (!m) return;
            m->OnError(e);
            if (!m->resendScheduled_) {
                m->resendScheduled_ = true;
                m->StartCoroutine(m->ResendLater());
            }
        });
}

void BackendManager::OnLeaderboardUpdate(const UpdatePlayerStatisticsResult&) {}

void BackendManager::OnError(const BackendError& error) { world().log().Info(error.errorMessage); }

void BackendManager::DisplayLeaderBoard() {
    world().log().Info("Getting the leaderboard");
    BackendClient* client = Client();
    if (!client) return;
    // Starts at position 0 and asks for at most 15 entries, so the page covers positions 0 to 14.
    // OnGetLeaderboardAroundPlayerResult tests against the same 15; change both together.
    client->GetLeaderboard({kStatistic, 0, 15}, Bind(&BackendManager::OnGetLeaderboardDataResult),
                           BindError(&BackendManager::OnError));
}

void BackendManager::GetLeaderboardAroundPlayer() {
    BackendClient* client = Client();
    if (!client) return;
    // One entry is asked for, the player's own. The handler relies on this, as it puts the local
    // player's name on every row it makes.
    client->GetLeaderboardAroundPlayer({kStatistic, 1}, Bind(&BackendManager::OnGetLeaderboardAroundPlayerResult),
                                       BindError(&BackendManager::OnLoginMobileFailure));
}

namespace {

void SetText(const Ref<TextLabel>& label, const std::string& text) {
    // A label that the row template leaves unset is skipped, so a template need not have them all.
    if (TextLabel* l = label.get()) l->text = text;
}

void Show(const Ref<GameObject>& object, bool shown) {
    if (GameObject* go = object.get()) go->SetActive(shown);
}

}  // namespace

void BackendManager::OnGetLeaderboardDataResult(const GetLeaderboardResult& response) {
    leaderBoard = world().FindObjectOfType<LeaderboardManager>();
    LeaderboardManager* board = leaderBoard.get();
    if (!board) return;
    const std::string localName = GlobalControl::instance ? GlobalControl::instance->playerName.value_or("") : "";
    for (size_t i = 0; i < response.Leaderboard.size(); ++i) {
        const PlayerLeaderboardEntry& entry = response.Leaderboard[i];
        // Widened before the one is added: the client keeps positions below INT_MAX, but
        // the place must not overflow whatever a client hands over.
        const std::string rank = std::to_string(static_cast<long long>(entry.Position) + 1);
        const std::string score = std::to_string(entry.StatValue);
        if (i == 0 || i == 1 || i == 6) {
            // Medals before the first, the second and the seventh entry.
            if (Leader* medal = board->CreateRow(board->leaderBreak)) {
                Show(medal->IconGold, i == 0);
                Show(medal->IconSilver, i == 1);
                Show(medal->IconBronze, i == 6);
            }
        }
        if (entry.PlayerId != userID) {
            if (Leader* row = board->CreateRow(board->leaderPrefab)) {
                SetText(row->RankNumber, rank);
                SetText(row->Score, score);
                SetText(row->PlayerName, entry.DisplayName ? *entry.DisplayName : DefaultName(entry.PlayerId));
            }
        } else if (Leader* row = board->CreateRow(board->leaderPlayer)) {
            playerEntryGO = &row->gameObject();
            SetText(row->RankNumber, rank);
            SetText(row->Score, score);
            SetText(row->PlayerName, localName);
            Show(row->Highlight, true);
        }
    }
    GetLeaderboardAroundPlayer();
    // A player below the page still names the row of an earlier display here, which the
    // board removed: then nothing scrolls until the appended row comes.
    if (!lerp && playerEntryGO.get()) StartCoroutine(LerpToItem(playerEntryGO, 0.3f, 100, 50));
}

void BackendManager::OnGetLeaderboardAroundPlayerResult(const GetLeaderboardAroundPlayerResult& response) {
    leaderBoard = world().FindObjectOfType<LeaderboardManager>();
    LeaderboardManager* board = leaderBoard.get();
    if (!board) return;
    const std::string localName = GlobalControl::instance ? GlobalControl::instance->playerName.value_or("") : "";
    for (const PlayerLeaderboardEntry& entry : response.Leaderboard) {
        if (entry.Position < 15) return;  // already on the page
        Leader* row = board->CreateRow(board->leaderPlayer);
        if (!row) continue;
        playerEntryGO = &row->gameObject();
        SetText(row->RankNumber, std::to_string(static_cast<long long>(entry.Position) + 1));
        SetText(row->Score, std::to_string(entry.StatValue));
        SetText(row->PlayerName, localName);
        Show(row->Highlight, true);
        if (!lerp && playerEntryGO.get()) StartCoroutine(LerpToItem(playerEntryGO, 0.2f, 100, 50));
    }
}

Task BackendManager::LerpToItem(Ref<GameObject> targetItem, float timeToLerp, float addYpos, float precision) {
    co_await WaitForSecondsRealtime(timeToLerp);
    // The row may have been destroyed during the wait, for instance by a new display, so it is
    // resolved only now.
    GameObject* row = targetItem.get();
    if (!row) co_return;
    // Rows lie at negative y and the content moves up to reach them. A row at y = -1200 with
    // addYpos 100 gives -(-1200 + 100) = 1100, which is 100 short of the row's own offset.
    const float targetY = -(row->transform.localPosition().y + addYpos);
    targetItemPos = Vec2{0, targetY};
    lerp = true;
    ForceLayoutUpdate(world());
    while (lerp) {
        // Resolved again in each pass, because the scene can change whenever the coroutine is
        // suspended.
        LeaderboardManager* board = leaderBoard.get();
        Transform* content = board ? board->ScrollContent() : nullptr;
        if (!content) {
            // The scene was left under the scroll.
            lerp = false;
            t = 0;
            break;
        }
        // The interpolation starts from the current position, not from where the scroll began, so
        // t is the share of the remaining distance covered in this frame. After 0.4 seconds t is
        // 0.1: with 1000 units left, the frame moves 100.
        t += static_cast<float>(world().time.deltaTime) * 0.25f;
        const Vec3 at = content->localPosition();
        const float y = Lerp(at.y, targetY, t);
        content->SetLocalPosition(Vec3{0, y, 0});
        const Vec3 now = content->localPosition();
        // x is 0 on both sides, so this is the vertical distance. The scroll ends within
        // `precision` units of the target instead of exactly on it, and t goes back to 0 because
        // the next scroll uses the same field.
        if (Distance(Vec2{now.x, now.y}, targetItemPos) < precision) {
            lerp = false;
            t = 0;
        }
        co_await NextFrame();
    }
}

// ---- the report ----

Json OnlineReport(const World& world) {
    Json r;
    BackendClient* client = world.backend();
    r["backend"] = client ? Json(client->Describe()) : Json(nullptr);
    BackendManager* manager = BackendManager::instance;
    if (!manager) return r;
    r["userID"] = manager->userID;
    r["loginState"] = LoginStateName(manager->loginState());
    if (manager->characterDamaged()) r["characterDamaged"] = true;
    // A save or score post not acknowledged yet, kept on the device for the next start.
    r["saveUnsent"] = manager->saveUnsent();
    Json rows = Json::array();
    if (LeaderboardManager* board = world.FindObjectOfType<LeaderboardManager>()) {
        for (auto& ref : board->leaders) {
            GameObject* go = ref.get();
            Leader* leader = go ? go->GetComponent<Leader>() : nullptr;
            if (!leader) continue;
            auto shown = [](const Ref<GameObject>& o) { return o.get() && o.get()->activeSelf(); };
            if (shown(leader->IconGold) || shown(leader->IconSilver) || shown(leader->IconBronze)) {
                rows.push_back({{"separator", shown(leader->IconGold)     ? "gold"
                                              : shown(leader->IconSilver) ? "silver"
                                                                          : "bronze"}});
                continue;
            }
            auto text = [](const Ref<TextLabel>& l) { return l.get() ? l.get()->text : std::string(); };
            rows.push_back({{"rank", text(leader->RankNumber)},
                            {"name", text(leader->PlayerName)},
                            {"score", text(leader->Score)},
                            {"highlighted", shown(leader->Highlight)},
                            {"y", go->transform.localPosition().y}});
        }
        if (Transform* content = board->ScrollContent()) r["leaderboardScrollY"] = content->localPosition().y;
    }
    r["leaderboard"] = rows;
    r["leaderboardScrolling"] = manager->lerp;
    return r;
}

}  // namespace zeph
