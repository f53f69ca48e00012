// The one way the game logs its analytics events: the tutorial funnel, star ratings and
// interstitials. Events are bare names; each method logs exactly one.
#pragma once

#include <string>
#include <vector>

#include "platform/content.h"
#include "platform/scene.h"
#include "services/analytics_logger.h"

namespace zeph {

class AnalyticsInit : public PersistentSingleton<AnalyticsInit> {
public:
    // `instance` comes from PersistentSingleton.
    DependencyStatus dependencyStatus = DependencyStatus::UnavailableOther;

    static void Describe(TypeBuilder<AnalyticsInit>&) {}

    void Start() override;
    void OnDestroy() override;

    void TutorialStep0();
    void TutorialStep1();
    void TutorialStep2();
    void TutorialStep3();
    void TutorialStep4();
    void TutorialStep5();
    void TutorialStep6();
    void TutorialStep7();
    void TutorialStep8();
    void WatchInterstitial();
    void WatchRewarded();
    void OneStar();
    void TwoStar();
    void ThreeStar();
    void FourStar();
    void FiveStar();

    // The answer of the start-up check, on the main thread.
    void OnDependencyCheck(DependencyStatus status);
    // Every event name logged in this run, for the report.
    std::vector<std::string> LoggedEvents() const { return logger_.LoggedEvents(); }
    AnalyticsLogger& logger() { return logger_; }

private:
    void Log(const char* name);
    void LogWithDebugLine(const char* name);
    AnalyticsLogger logger_;
};

}  // namespace zeph
