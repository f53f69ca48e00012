/*
 * Tracks which named state an animator is in and since when, and reads the looks and parameter
 * rules that go with it from JSON. Setting a bool parameter to a new value looks for a matching
 * transition and plays its state, while Play can also be called directly. Both check names against
 * the declared lists first. The current look and the time spent in the state are worked out on
 * request from the stored name and start time, so nothing here runs each frame.
 */
#include "platform/animation.h"

#include <algorithm>

#include "platform/world.h"

namespace zeph {

void Animator::Describe(TypeBuilder<Animator>& b) {
    b.Field("states", &Animator::states)
        .Field("parameters", &Animator::parameters)
        .Field("defaultState", &Animator::defaultState)
        .Field("looks", &Animator::looks)
        .Field("transitions", &Animator::transitions);
}

namespace {

// A missing key leaves the member as it was, so its default survives. The key is on the context's
// path while the value is read, so that an error inside can name the member.
template <class T>
void ReadMember(const Json& j, const char* key, T& out, LoadContext& ctx) {
    auto it = j.find(key);
    if (it == j.end()) return;
    ctx.PushPath(std::string(".") + key);
    FieldCodec<T>::Read(*it, out, ctx);
    ctx.PopPath();
}

void CheckMembers(const Json& j, std::initializer_list<const char*> keys, const char* what, LoadContext& ctx) {
    if (!j.is_object()) ctx.Fail(std::string("expected an object for ") + what + ", got " + JsonTypeName(j));
    for (auto& [key, value] : j.items()) {
        bool known = false;
        // The key is a std::string, so this compares text and not pointers.
        for (const char* k : keys) known = known || key == k;
        if (!known) ctx.Fail("unknown key '" + key + "' in " + what);
    }
}

}  // namespace

void FieldCodec<StateLook>::Read(const Json& j, StateLook& out, LoadContext& ctx) {
    CheckMembers(j, {"state", "effect", "period", "amount", "tint"}, "a state look", ctx);
    ReadMember(j, "state", out.state, ctx);
    ReadMember(j, "effect", out.effect, ctx);
    ReadMember(j, "period", out.period, ctx);
    ReadMember(j, "amount", out.amount, ctx);
    ReadMember(j, "tint", out.tint, ctx);
    static const char* kEffects[] = {"none", "blink", "pulse", "scaleIn", "bob", "tint", "fadeOut"};
    // Runs after the reads and whether or not the key was present, so the default effect has to be
    // in the list too. A new effect must be added both to the list and to the message.
    if (std::find(std::begin(kEffects), std::end(kEffects), out.effect) == std::end(kEffects))
        ctx.Fail("unknown effect '" + out.effect + "' (none, blink, pulse, scaleIn, bob, tint, fadeOut)");
}

void FieldCodec<ParameterState>::Read(const Json& j, ParameterState& out, LoadContext& ctx) {
    CheckMembers(j, {"parameter", "value", "state"}, "a parameter's state", ctx);
    ReadMember(j, "parameter", out.parameter, ctx);
    ReadMember(j, "value", out.value, ctx);
    ReadMember(j, "state", out.state, ctx);
}

// The first look listed for the state wins, and null means the state has none. The pointer leads
// into looks and is good only while that vector is unchanged.
const StateLook* Animator::CurrentLook() const {
    for (auto& l : looks)
        if (l.state == current_) return &l;
    return nullptr;
}

// An unknown name is logged as a warning, and the callers then return with nothing changed.
bool Animator::Knows(const std::vector<std::string>& list, const std::string& name, const char* what) const {
    if (std::find(list.begin(), list.end(), name) != list.end()) return true;
    world().log().Warning(std::string("animator on '") + gameObject().name + "' has no " + what + " '" + name + "'");
    return false;
}

// Playing the state that is already current restarts its clock.
void Animator::Play(const std::string& state) {
    if (!Knows(states, state, "state")) return;
    current_ = state;
    startedAt_ = world().time.realtimeSinceStartup;
}

void Animator::SetBool(const std::string& parameter, bool value) {
    if (!Knows(parameters, parameter, "parameter")) return;
    // Has to be read before the new value is stored. A parameter that was never set reads as
    // false, so a first SetBool to false is no change and starts no transition.
    bool changed = GetBool(parameter) != value;
    bools_[parameter] = value;
    if (!changed) return;
    for (auto& t : transitions)
        if (t.parameter == parameter && t.value == value) {
            // Only the first matching transition is taken; a later one for the same parameter and
            // value has no effect.
            Play(t.state);
            break;
        }
}

bool Animator::GetBool(const std::string& parameter) const {
    auto it = bools_.find(parameter);
    return it != bools_.end() && it->second;
}

double Animator::stateTime() const { return world().time.realtimeSinceStartup - startedAt_; }

// Each enabling goes back to the default state and restarts the clock, but the parameters keep
// their values. One that is still true must go false before setting it to true counts as a change
// again.
void Animator::OnEnable() {
    current_ = defaultState;
    startedAt_ = world().time.realtimeSinceStartup;
}

void RegisterAnimationComponents(ComponentRegistry& registry) { registry.Add<Animator>("Animator"); }

}  // namespace zeph
