/*
 * Tracks which named state an object is in and since when, along with named switches. Names are
 * checked against the lists from content, and an unknown one is logged and changes nothing.
 */
#include "platform/animation.h"

#include <algorithm>

#include "platform/world.h"

namespace zeph {

void Animator::Describe(TypeBuilder<Animator>& b) {
    b.Field("states", &Animator::states)
        .Field("parameters", &Animator::parameters)
        .Field("defaultState", &Animator::defaultState);
}

bool Animator::Knows(const std::vector<std::string>& list, const std::string& name, const char* what) const {
    if (std::find(list.begin(), list.end(), name) != list.end()) return true;
    world().log().Warning(std::string("animator on '") + gameObject().name + "' has no " + what + " '" + name + "'");
    return false;
}

void Animator::Play(const std::string& state) {
    // Playing the current state again restarts its clock.
    if (!Knows(states, state, "state")) return;
    current_ = state;
    startedAt_ = world().time.realtimeSinceStartup;
}

void Animator::SetBool(const std::string& parameter, bool value) {
    if (Knows(parameters, parameter, "parameter")) bools_[parameter] = value;
}

bool Animator::GetBool(const std::string& parameter) const {
    auto it = bools_.find(parameter);
    // A switch that was not set reads false, with no warning for an unknown name.
    return it != bools_.end() && it->second;
}

// Real time, so it runs on while the game is paused.
double Animator::stateTime() const { return world().time.realtimeSinceStartup - startedAt_; }

void Animator::OnEnable() {
    // Enabling again drops the state played before but keeps the switches.
    current_ = defaultState;
    startedAt_ = world().time.realtimeSinceStartup;
}

void RegisterAnimationComponents(ComponentRegistry& registry) { registry.Add<Animator>("Animator"); }

}  // namespace zeph
