/*
 * Turns game milestones into named events and passes them to the logger with the game and real
 * time. Start runs the logger's dependency check on another thread, and its answer is posted back
 * to the main loop, where it may switch collection on. Events logged before that wait in the
 * logger's memory, and stay there if the check fails.
 */
#include "services/analytics_init.h"

#include "platform/world.h"

namespace zeph {

void AnalyticsInit::Start() {
    // The answer may be handled after this object is gone; the Ref then yields null and the answer
    // is dropped.
    Ref<AnalyticsInit> self(this);
    World* w = &world();
    // The answer comes on the checker's thread; only the main loop may touch the game.
    logger_.CheckAndFixDependenciesAsync([self, w](DependencyStatus status) {
        w->Post([self, status] {
            if (AnalyticsInit* a = self.get()) a->OnDependencyCheck(status);
        });
    });
}

// The checker thread uses the world pointer to post its answer, so it is joined before teardown
// goes on.
void AnalyticsInit::OnDestroy() {
    logger_.Join();
    PersistentSingleton<AnalyticsInit>::OnDestroy();
}

void AnalyticsInit::OnDependencyCheck(DependencyStatus status) {
    dependencyStatus = status;
    // Enabling also writes out the events held back so far.
    if (status == DependencyStatus::Available) logger_.SetAnalyticsCollectionEnabled(true);
}

void AnalyticsInit::Log(const char* name) {
    logger_.LogEvent(name, world().time.time, world().time.realtimeSinceStartup);
}

void AnalyticsInit::LogWithDebugLine(const char* name) {
    Log(name);
    world().log().Info(std::string("analytics: ") + name);
}

void AnalyticsInit::TutorialStep0() {
    world().log().Info("analytics: started_tutorial");
    Log("started_tutorial");
}
void AnalyticsInit::TutorialStep1() { LogWithDebugLine("step1_launched"); }
void AnalyticsInit::TutorialStep2() { LogWithDebugLine("step2_controled"); }
void AnalyticsInit::TutorialStep3() { LogWithDebugLine("step3_picked_astronaut"); }
void AnalyticsInit::TutorialStep4() { LogWithDebugLine("step4_landed"); }
void AnalyticsInit::TutorialStep5() { LogWithDebugLine("step5_created_name"); }
void AnalyticsInit::TutorialStep6() { LogWithDebugLine("step6_seen_leaders"); }
void AnalyticsInit::TutorialStep7() { LogWithDebugLine("step7_started_newgame"); }
void AnalyticsInit::TutorialStep8() { LogWithDebugLine("step8_finished_level2"); }
void AnalyticsInit::WatchInterstitial() { Log("watched_interstitial"); }
void AnalyticsInit::WatchRewarded() { Log("watched_rewarded"); }
void AnalyticsInit::OneStar() { Log("stars_1"); }
void AnalyticsInit::TwoStar() { Log("stars_2"); }
void AnalyticsInit::ThreeStar() { Log("stars_3"); }
void AnalyticsInit::FourStar() { Log("stars_4"); }
void AnalyticsInit::FiveStar() { Log("stars_5"); }

}  // namespace zeph
