/*
 * Reads the live world into one JSON object and derives the run's outcome from the result panel
 * that is active. GameStateReport looks up its sources one by one and adds a section for those it
 * finds, then appends the outcome, the analytics events and the services section. Outcome works on
 * its own too, and OutcomeDecided is built on it. Nothing is cached, so a call describes the world
 * as it stands at that moment.
 */
#include "app/game_state.h"

#include "camera/camera_control.h"
#include "flight/bot_rocket_controller.h"
#include "flight/rocket_controller.h"
#include "game/global_control.h"
#include "game/level_manager.h"
#include "level/check_point.h"
#include "platform/ads.h"
#include "platform/device.h"
#include "platform/physics2d.h"
#include "platform/prefs.h"
#include "platform/review.h"
#include "platform/widgets.h"
#include "platform/world.h"
#include "services/analytics_init.h"
#include "ui/locale.h"
#include "ui/ui_manager.h"

namespace zeph {

namespace {

// An empty reference counts as hidden. This asks for the panel's own flag and not its parents',
// which is why the tutorial panels below are tested together with tutorialUI.
bool Shown(const Ref<GameObject>& panel) { return panel && panel->activeSelf(); }

// The tutorial's panels, the ads and the store's review flow, and the addresses the game
// handed to the device.
void AddServicesReport(const World& world, Json& r) {
    auto* lm = world.FindObjectOfType<LevelManager>();
    // Without a level manager or its UI the whole "tutorial" entry is left out, while the ads,
    // review and address entries below are still written.
    if (UIManager* ui = lm ? lm->uIManager.get() : nullptr) {
        Json panels = Json::array();
        // Pairs each reported name with a pointer to the UIManager member, so one loop can read
        // the four panels through ui->*panel. The first pair is spelled out to give the list its
        // type.
        for (auto [name, panel] : {std::pair{"tutStep1", &UIManager::tutStep1}, {"tutStep2", &UIManager::tutStep2},
                                   {"tutStep3", &UIManager::tutStep3}, {"tutStep4", &UIManager::tutStep4}})
            if (Shown(ui->*panel) && Shown(ui->tutorialUI)) panels.push_back(name);
        auto* rc = world.FindObjectOfType<RocketController>();
        // With no rocket in the scene playOnce1 is reported as false, not left out.
        r["tutorial"] = {{"panels", panels}, {"playOnce1", rc && rc->playedOnce1()}};
    }
    const AdsSdk& ads = world.ads();
    r["ads"] = {{"initialized", ads.initialized()},
                {"interstitialLoaded", ads.IsInterstitialLoaded()},
                {"interstitialsShown", ads.interstitialsShown()},
                {"rewardedShown", ads.rewardedShown()},
                {"watchedInterstitials", GlobalControl::instance ? GlobalControl::instance->watchedInterstitials : 0}};
    Json requests = Json::array(), launches = Json::array();
    // A record of a kind other than "request" lands in launches, so a new kind would be counted
    // there unless this line learns of it.
    for (const auto& rec : world.review().records())
        (rec.kind == "request" ? requests : launches).push_back({{"result", rec.result}, {"realTime", rec.realTime}});
    r["review"] = {{"requests", requests}, {"launches", launches}};
    r["openedUrls"] = world.device().openedUrls();
}

}  // namespace

// The panels are tested in the order win, draw, lose, and the first active one decides. A scene
// without a level manager or UI gives "flying", so there the outcome stays undecided.
std::string Outcome(const World& world) {
    auto* lm = world.FindObjectOfType<LevelManager>();
    UIManager* ui = lm ? lm->uIManager.get() : nullptr;
    if (!ui) return "flying";
    if (Shown(ui->winUI)) return "won";
    if (Shown(ui->drawUI)) return "draw";
    if (Shown(ui->loseUI)) return "lost";
    return "flying";
}

// Compares with the text Outcome returns by default, so the two must change together.
bool OutcomeDecided(const World& world) { return Outcome(world) != "flying"; }

Json GameStateReport(const World& world) {
    Json r = Json::object();
    r["timeScale"] = world.time.timeScale;
    // Both entries start as null and stay in the report, so a reader can tell "not set" from
    // language number 0.
    Json locale = {{"current", nullptr}, {"stored", nullptr}};
    if (Locale::currentLanguage) locale["current"] = *Locale::currentLanguage;
    // There may be no preferences at all, and the HasKey test keeps a missing key from being
    // reported as a stored number.
    if (Prefs* prefs = world.prefs(); prefs && prefs->HasKey(Locale::STR_LOCALIZATION_KEY))
        locale["stored"] = prefs->GetInt(Locale::STR_LOCALIZATION_KEY);
    r["locale"] = locale;
    if (auto* lm = world.FindObjectOfType<LevelManager>())
        if (UIManager* ui = lm->uIManager.get()) {
            Json panels = Json::array();
            // Here a panel must be active together with its parents, a stricter test than Shown
            // makes. A panel switched on under a hidden parent is not listed.
            for (auto& [name, panel] : ui->Panels())
                if (panel && panel->activeInHierarchy()) panels.push_back(name);
            r["panels"] = panels;
            Json texts = Json::object();
            for (auto& [name, label] : ui->Labels())
                if (label) texts[name] = label->text;
            r["texts"] = texts;
        }
    Json buttons = Json::array();
    for (Button* b : ReachableButtons(world)) buttons.push_back({{"name", b->gameObject().name}, {"handler", b->handler}});
    r["buttons"] = buttons;
    // These totals come from the shared instance and not from a search of the scene.
    if (GlobalControl* gc = GlobalControl::instance) {
        r["level"] = gc->playerLevelNumber;
        r["totalScore"] = gc->score;
        r["gamesPlayed"] = gc->playedGamesCount;
    }
    // Looked up apart from the UI above, so that scores and flags are reported even when the level
    // has no UIManager.
    if (auto* lm = world.FindObjectOfType<LevelManager>()) {
        r["levelScore"] = lm->levelScore;
        r["astronauts"] = {{"total", lm->maxCheckPointsToGet},
                           {"player", lm->myCheckPoints},
                           {"opponent", lm->enemyCheckPoints}};
        r["flags"] = {{"canControl", lm->canControl},
                      {"checkPointsFinished", lm->checkPointsFinished},
                      {"died", lm->died},
                      {"gameover", lm->gameover},
                      {"targetCrashed", lm->targetCrashed},
                      {"nofuel", lm->nofuel},
                      {"gameOverOnce", lm->gameOverOnce},
                      {"calledNotice", lm->calledNotice},
                      {"tutorialOn", lm->tutorialOn}};
        r["altitude"] = lm->altitude;
        Json waiting = Json::array();
        for (CheckPoint* c : world.FindObjectsOfType<CheckPoint>())
            if (!c->addOnce) {
                Vec3 p = c->transform().position();
                waiting.push_back({p.x, p.y});
            }
        // Added to the "astronauts" object made above, so it has to come after that assignment,
        // which would replace the whole object.
        r["astronauts"]["waiting"] = waiting;
    }
    if (auto* rc = world.FindObjectOfType<RocketController>()) {
        r["tanks"] = {{"fuelR", rc->fuelR}, {"fuelL", rc->fuelL}, {"maxFuelR", rc->maxFuelR}, {"maxFuelL", rc->maxFuelL}};
        Vec3 p = rc->transform().position();
        Json rocket = {{"position", {p.x, p.y}},
                       {"rotation", rc->transform().rotationZ()},
                       {"landed", rc->landed},
                       {"startedFlying", rc->startedFlying}};
        // Without a rigid body the rocket is still reported, with its velocity missing.
        if (rc->myRigidBody) {
            Vec2 v = rc->myRigidBody->velocity();
            rocket["velocity"] = {v.x, v.y};
        }
        r["rocket"] = rocket;
    }
    if (auto* bot = world.FindObjectOfType<BotRocketController>()) {
        Vec3 p = bot->transform().position();
        r["rival"] = {{"position", {p.x, p.y}}, {"fuelR", bot->fuelR}, {"fuelL", bot->fuelL}};
    }
    if (auto* cam = world.FindObjectOfType<CameraControl>()) {
        Vec3 p = cam->transform().position();
        r["camera"] = {{"position", {p.x, p.y}}};
    }
    r["outcome"] = Outcome(world);
    if (AnalyticsInit* a = AnalyticsInit::instance) r["analytics"] = a->LoggedEvents();
    AddServicesReport(world, r);
    return r;
}

}  // namespace zeph
