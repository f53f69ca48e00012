// Animators: play a state by name, hold bool parameters that select states. The states
// and parameters an animator has are content; the look of each state is drawn by the
// renderer from the same content.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/scene.h"

namespace zeph {

class Animator : public Component {
public:
    std::vector<std::string> states;      // content: the states this animator can play
    std::vector<std::string> parameters;  // content: its bool parameters
    std::string defaultState;
    static void Describe(TypeBuilder<Animator>& b);

    // Unknown names are logged (a content slip), never fatal.
    void Play(const std::string& state);
    void SetBool(const std::string& parameter, bool value);
    bool GetBool(const std::string& parameter) const;
    const std::string& currentState() const { return current_; }
    // Real seconds since the current state began (the renderer animates from it).
    double stateTime() const;
    // Restarting when the object is shown again is what makes a panel's pulse replay.
    void OnEnable() override;

private:
    bool Knows(const std::vector<std::string>& list, const std::string& name, const char* what) const;
    std::string current_;
    double startedAt_ = 0;
    std::map<std::string, bool> bools_;
};

void RegisterAnimationComponents(ComponentRegistry& registry);

}  // namespace zeph
