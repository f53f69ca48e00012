// Animators: play a state by name, hold bool parameters that select states. The states
// and parameters an animator has are content; the look of each state is drawn by the
// renderer from the same content.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/scene.h"

namespace zeph {

// How a state looks, for the renderer: an effect on the animated object over the
// state's time. "none", "blink" (alpha on and off), "pulse" (scale swells by `amount`),
// "scaleIn" (grows from 0 over `period`), "bob" (moves up and down by `amount` units or
// reference pixels), "tint" (colour multiplied by `tint`), "fadeOut" (shown for `period`
// seconds, then fading out over `amount` seconds).
struct StateLook {
    std::string state;
    std::string effect = "none";
    float period = 1;
    float amount = 0.15f;
    Color tint{1, 1, 1, 1};
};

// A bool parameter that selects a state: when it is set to `value`, `state` plays.
struct ParameterState {
    std::string parameter;
    bool value = true;
    std::string state;
};

template <>
struct FieldCodec<StateLook> {
    static void Read(const Json& j, StateLook& out, LoadContext& ctx);
};
template <>
struct FieldCodec<ParameterState> {
    static void Read(const Json& j, ParameterState& out, LoadContext& ctx);
};

class Animator : public Component {
public:
    std::vector<std::string> states;      // content: the states this animator can play
    std::vector<std::string> parameters;  // content: its bool parameters
    std::string defaultState;
    std::vector<StateLook> looks;
    std::vector<ParameterState> transitions;
    static void Describe(TypeBuilder<Animator>& b);
    const StateLook* CurrentLook() const;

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
