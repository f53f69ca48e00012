/*
 * Acts out an ad SDK inside the game: start-up, loading and showing are timed callbacks posted to
 * the world, and an ad is a card built from content over a paused, quieter game.
 * LoadAdsStandInSettings reads and checks the settings that CreateAdsStandIn hands to StandInAds.
 * Initialize must succeed before anything loads; a show then uses up the loaded ad and runs Hold,
 * which posts itself again until the time is up. The end of that time and the card's button both
 * lead to CloseShowing, which puts the game's state back, raises the events and schedules the next
 * load.
 */
#include "engine/ads/ads_standin.h"

#include <cmath>

#include "engine/content/content_store.h"
#include "engine/core/read_file.h"
#include "platform/audio.h"
#include "platform/widgets.h"
#include "platform/world.h"

namespace zeph {

// With "fill" ads load and can be shown, with "nofill" start-up succeeds but nothing ever loads,
// and with "fail" start-up itself fails. The match is exact, capitals included.
bool IsAdsMode(const std::string& mode) { return mode == "fill" || mode == "nofill" || mode == "fail"; }

namespace {

constexpr const char* kFile = "services/ads.json";
// Error codes as the SDK numbers them.
constexpr int kErrNoKey = 501;
constexpr int kErrInitFailed = 502;
constexpr int kErrNotLoaded = 509;
// While an ad covers the game its sound is brought down to this part, not cut.
constexpr float kDuckedVolume = 0.2f;

// Posted callbacks hold a bare this, and world_ is a reference, so the object must live as long as
// its callbacks can run, and the world as long as the object.
class StandInAds : public AdsSdk {
public:
    StandInAds(World& world, AdsStandInSettings s) : world_(world), s_(std::move(s)) {}

    void SetConfiguration(const AdsBuildConfiguration& c) override { configuration_ = c; }

    void Initialize() override {
        if (state_ != State::NotInitialized) {
            world_.log().Warning("ads: the SDK is already initialized (or initializing); this call is ignored");
            return;
        }
        // Set before the timer is posted, so a second call during the wait is turned away. A
        // failed start goes back to NotInitialized in Finish, and Initialize may then be called
        // again.
        state_ = State::Initializing;
        world_.PostAfter(s_.initSeconds, [this] {
            // A missing key is reported ahead of the mode, so an empty key in "fail" mode gives
            // 501, not 502.
            if (s_.appKey.empty()) return Finish(false, {kErrNoKey, "no application key in the ads settings"});
            if (s_.mode == "fail") return Finish(false, {kErrInitFailed, "the ad network could not be reached"});
            Finish(true, {});
        });
    }

    bool IsInterstitialLoaded() const override { return state_ == State::Initialized && interstitialLoaded_; }
    bool IsRewardedVideoLoaded() const override { return state_ == State::Initialized && rewardedLoaded_; }

    void ShowInterstitial() override { Show(false); }
    void ShowRewardedVideo() override { Show(true); }

    bool initialized() const override { return state_ == State::Initialized; }
    int interstitialsShown() const override { return interstitialsShown_; }
    int rewardedShown() const override { return rewardedShown_; }

    // The card's close button, or the end of the ad's time.
    void CloseShowing(bool watchedToEnd) {
        // Button and timer may both get here for one ad; the second finds showing_ empty and does
        // nothing.
        if (!showing_) return;
        const bool rewarded = *showing_;
        // Cleared before the events go out, so a handler may show an ad of the other kind at once.
        // Time scale and volume are restored first for the same reason: that show must save the
        // game's own values, not the paused ones.
        showing_.reset();
        if (GameObject* card = card_.get()) world_.DestroyImmediate(card);
        card_ = nullptr;
        world_.time.timeScale = pausedFrom_;
        world_.audio().SetListenerVolume(volumeBefore_);
        if (rewarded) {
            // The reward comes before the closed event, and only for a video that ran its full
            // time.
            if (watchedToEnd) RewardReceived.Raise();
            RewardedClosed.Raise();
        } else {
            InterstitialClosed.Raise();
        }
        ScheduleLoad(rewarded);
    }

private:
    enum class State { NotInitialized, Initializing, Initialized };

    void Finish(bool ok, AdsError error) {
        // Set before the event, so a handler asking initialized() already gets the new answer.
        state_ = ok ? State::Initialized : State::NotInitialized;
        if (!ok) world_.log().Warning("ads: initialization failed: " + error.message);
        InitializationFinished.Raise(ok, error);
        if (ok) {
            ScheduleLoad(false);
            ScheduleLoad(true);
        }
    }

    void ScheduleLoad(bool rewarded) {
        // In the other modes the loaded flags stay false, and every show ends in the "no ad is
        // loaded" error.
        if (s_.mode != "fill") return;
        world_.PostAfter(s_.loadSeconds, [this, rewarded] { (rewarded ? rewardedLoaded_ : interstitialLoaded_) = true; });
    }

    void Show(bool rewarded) {
        const bool loaded = rewarded ? IsRewardedVideoLoaded() : IsInterstitialLoaded();
        // A refused show changes no state. The error goes out through Post, and a running ad is
        // named as the cause even if nothing is loaded either.
        if (!loaded || showing_) {
            AdsError e{kErrNotLoaded, showing_ ? "another ad is showing" : "no ad is loaded"};
            world_.Post([this, rewarded, e] { (rewarded ? RewardedError : InterstitialError).Raise(e); });
            return;
        }
        (rewarded ? rewardedLoaded_ : interstitialLoaded_) = false;
        ++(rewarded ? rewardedShown_ : interstitialsShown_);
        showing_ = rewarded;
        // Numbers the shows so that leftover callbacks know their own: one posted for show 1 that
        // runs during show 2 sees the mismatch and stops.
        const int show = ++showCount_;
        // Saved before Hold below, which sets the time scale to 0 and lowers the volume; read any
        // later, the paused values would be restored at the end.
        pausedFrom_ = world_.time.timeScale;
        volumeBefore_ = world_.audio().listenerVolume();
        world_.Post([this, rewarded, show] {
            // An ad may be over before this runs. With a length of 0 seconds, Hold closes it
            // within Show itself, and no opened event follows the closed one.
            if (showCount_ != show || !showing_) return;
            (rewarded ? RewardedOpened : InterstitialOpened).Raise();
        });
        // Real time, since game time stands still at time scale 0 and the ad would never end.
        shownAt_ = world_.time.realtimeSinceStartup;
        Hold(show);
    }

    // Every frame while the ad shows: the game stays paused under it (a scene that loads
    // meanwhile sets its own time scale) and the card stays on top of whatever loaded.
    void Hold(int show) {
        if (showCount_ != show || !showing_) return;
        const double length = *showing_ ? s_.rewardedSeconds : s_.interstitialSeconds;
        const double left = shownAt_ + length - world_.time.realtimeSinceStartup;
        // The small margin absorbs rounding, so a leftover sliver of a second does not cost one
        // more pass.
        if (left <= 1e-9) return CloseShowing(true);
        world_.time.timeScale = 0;
        // Worked out from the saved volume, not the current one, because this runs on every pass:
        // 1 stays at 0.2 instead of sinking to 0.04.
        world_.audio().SetListenerVolume(volumeBefore_ * kDuckedVolume);
        // A new scene load count means the card is rebuilt. With no card named or no such
        // template, card_ stays null and the ad runs its time without a picture.
        if (!card_ || cardScene_ != world_.sceneLoads()) {
            if (GameObject* old = card_.get()) world_.DestroyImmediate(old);
            card_ = nullptr;
            cardScene_ = world_.sceneLoads();
            if (!s_.card.empty() && world_.content().HasTemplate(s_.card)) {
                if (GameObject* card = world_.Instantiate(s_.card, Vec3{}, Quat::Identity())) {
                    world_.DontDestroyOnLoad(card);
                    card->SetActive(true);
                    card_ = card;
                }
            }
        }
        // A card without an AdCard or a countdown label is fine; only the number is left out.
        // Rounding up turns 2.7 seconds left into 3, and the last second reads 1, never 0.
        if (GameObject* card = card_.get())
            if (AdCard* c = card->GetComponent<AdCard>())
                if (TextLabel* t = c->countdownText.get()) t->text = std::to_string(static_cast<int>(std::ceil(left)));
        world_.PostAfter(0, [this, show] { Hold(show); });
    }

    World& world_;
    AdsStandInSettings s_;
    AdsBuildConfiguration configuration_;
    State state_ = State::NotInitialized;
    bool interstitialLoaded_ = false;
    bool rewardedLoaded_ = false;
    int interstitialsShown_ = 0;
    int rewardedShown_ = 0;
    std::optional<bool> showing_;  // set while an ad shows: true for the rewarded video
    int showCount_ = 0;
    double shownAt_ = 0;
    float pausedFrom_ = 1;
    float volumeBefore_ = 1;
    Ref<GameObject> card_;
    // The scene load count at which the card was last built.
    int cardScene_ = -1;
};

}  // namespace

// The file is optional: without it, or without a content root, the defaults stand. A file that is
// there must be right in full, and the first bad setting throws a ContentError naming the file.
AdsStandInSettings LoadAdsStandInSettings(ContentStore& content, const std::string& modeOverride) {
    AdsStandInSettings s;
    const auto path = content.Root() / kFile;
    // A path the system cannot look at (a link loop, a name too long) is an error in the
    // content, not a missing file.
    std::string why;
    if (!content.Root().empty() && !PathExists(path, &why) && !why.empty())
        throw ContentError(path.string() + ": cannot be read (" + why + ")");
    if (!content.Root().empty() && PathExists(path)) {
        // The store's reader: size-limited, cached, and its errors name the file.
        const Json& j = content.File(path);
        auto fail = [&path](const std::string& field, const std::string& what) {
            throw ContentError(path.string() + ": field '" + field + "': " + what);
        };
        // A misspelt setting would otherwise be left out without a word.
        for (auto& [key, value] : j.items()) {
            // Keys starting with // serve as comments in the JSON.
            bool known = key.starts_with("//");
            for (const char* k : {"version", "appKey", "mode", "card", "initSeconds", "loadSeconds", "interstitialSeconds", "rewardedSeconds"}) known = known || key == k;
            if (!known) throw ContentError(path.string() + ": unknown setting '" + key + "'");
        }
        for (auto [name, field] : {std::pair{"appKey", &s.appKey}, {"mode", &s.mode}, {"card", &s.card}}) {
            if (auto it = j.find(name); it != j.end()) {
                if (!it->is_string()) fail(name, "expected a text");
                *field = it->get<std::string>();
            }
        }
        // Checked before modeOverride is applied, so a wrong mode in the file is an error even
        // when it would be overridden.
        if (!IsAdsMode(s.mode)) fail("mode", "expected \"fill\", \"nofill\" or \"fail\"");
        // Shown only at the first interstitial, tens of seconds into play: a card that is
        // not there is an error at start. (The world builds it once then, too.)
        s.cardNamed = j.contains("card");
        // An empty card name is allowed and means no card; cardNamed tells it apart from a card
        // setting left out.
        if (s.cardNamed && !s.card.empty() && !content.HasTemplate(s.card))
            fail("card", "no template named '" + s.card + "'");
        for (auto [name, field] : {std::pair{"initSeconds", &s.initSeconds}, {"loadSeconds", &s.loadSeconds},
                                   {"interstitialSeconds", &s.interstitialSeconds},
                                   {"rewardedSeconds", &s.rewardedSeconds}}) {
            if (auto it = j.find(name); it != j.end()) {
                // Both ends are allowed, so 0 and 120 pass and 120.5 does not.
                if (!it->is_number() || it->get<double>() < 0 || it->get<double>() > 120)
                    fail(name, "expected seconds from 0 to 120");
                *field = it->get<double>();
            }
        }
    }
    if (!modeOverride.empty()) s.mode = modeOverride;
    return s;
}

std::unique_ptr<AdsSdk> CreateAdsStandIn(World& world, AdsStandInSettings settings) {
    return std::make_unique<StandInAds>(world, std::move(settings));
}

void AdCard::Describe(TypeBuilder<AdCard>& b) {
    b.Field("countdownText", &AdCard::countdownText).Method("Close", &AdCard::Close);
}

void AdCard::Close() {
    // False means not watched to the end, so closing a rewarded video here gives no reward. With
    // another AdsSdk behind ads() the cast yields null and the button does nothing. CloseShowing
    // destroys the card this component sits on, so touch no member after the call.
    if (auto* ads = dynamic_cast<StandInAds*>(&world().ads())) ads->CloseShowing(false);
}

void RegisterAdsComponents(ComponentRegistry& registry) { registry.Add<AdCard>("AdCard"); }

}  // namespace zeph
