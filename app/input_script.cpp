/*
 * Turns a text of timed lines into a list of changes sorted by time and plays them into a run as
 * its clock passes them. Parsing stops at the first bad line, so what is played later has known
 * names and values in range. Playing keeps one position in the list, shared by both forms of
 * Apply, which moves forward and is not reset, so one script object serves one run. Stick and
 * button changes go to Input; the deeds on the screens act on the world's widgets.
 */
#include "app/input_script.h"

#include "ui/ui_manager.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>

#include "engine/core/read_file.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/widgets.h"
#include "platform/world.h"

namespace zeph {

bool InputScript::IsAxis(const std::string& n) {
    return n == "Horizontal" || n == "Vertical" || n == "Horizontal2" || n == "Vertical2";
}

// Compared letter for letter: "fire1" is no button, while FindKey takes "escape" for Escape.
bool InputScript::IsButton(const std::string& n) { return n == "Fire1" || n == "Fire2"; }

namespace {

// SDL's names of the keys the screens answer to, and what each does there.
struct KeyName {
    const char* name;
    UiKey key;
};
constexpr KeyName kKeys[] = {
    {"Escape", UiKey::Back},       {"AC Back", UiKey::Back},     {"Return", UiKey::Accept},
    {"Keypad Enter", UiKey::Accept}, {"Space", UiKey::Accept},   {"Up", UiKey::Up},
    {"Down", UiKey::Down},         {"Left", UiKey::Left},        {"Right", UiKey::Right},
    {"Tab", UiKey::Next},          {"Backspace", UiKey::Backspace}, {"Delete", UiKey::Delete},
    {"Home", UiKey::Home},         {"End", UiKey::End},
};

// Looks a name up without regard to case. The result points into the static table, so it stays
// good; it is null for an unknown name.
const KeyName* FindKey(const std::string& name) {
    for (const KeyName& k : kKeys) {
        std::string a = k.name, b = name;
        if (a.size() != b.size()) continue;
        bool same = true;
        // tolower is undefined for negative values, which a plain char may hold for bytes past
        // 127, hence the casts.
        for (size_t i = 0; i < a.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(a[i])) == std::tolower(static_cast<unsigned char>(b[i]));
        if (same) return &k;
    }
    return nullptr;
}

}  // namespace

bool InputScript::IsKey(const std::string& name) { return FindKey(name) != nullptr; }

InputScript InputScript::Parse(const std::string& text, const std::string& sourceName) {
    InputScript script;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    // Throws, so the code after a check may rely on what the check demands.
    auto fail = [&](const std::string& what) {
        throw InputScriptError(sourceName + ":" + std::to_string(number) + ": " + what + " in \"" + line + "\"");
    };
    while (std::getline(in, line)) {
        // Counted before blank lines and remarks are skipped, so the number matches the one an
        // editor shows.
        ++number;
        // getline leaves the '\r' of Windows line ends in place; without this the text of 'type'
        // would carry it along.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        std::istringstream fields(line);
        std::string atText, name, valueText, extra;
        if (!(fields >> atText >> name)) fail("expected SECONDS NAME VALUE");
        if (name == "blur") {
            // The window loses its focus, as when the player switches to another one.
            char* end = nullptr;
            double at = std::strtod(atText.c_str(), &end);
            // "1.5s" stops strtod at the s, while "nan" and "inf" parse whole but are not finite.
            // A NaN would also break the ordering that the sort below relies on.
            if (*end || !std::isfinite(at) || at < 0) fail("the time must be a number of seconds, 0 or more");
            if (fields >> extra) fail("'blur' takes nothing after it");
            Change c{at, "", 0, false, number};
            // Change takes its kind from the button flag, here Axis, so a deed on the screens has
            // to set its own.
            c.kind = Kind::Blur;
            script.changes_.push_back(c);
            continue;
        }
        if (name == "press" || name == "type" || name == "key") {
            char* end = nullptr;
            double at = std::strtod(atText.c_str(), &end);
            if (*end || !std::isfinite(at) || at < 0) fail("the time must be a number of seconds, 0 or more");
            // The rest of the line after one space, as written (a name may hold spaces).
            size_t word = line.find(name, line.find(atText) + atText.size());
            // For "2 type Ann Lee" the word starts at 2, so the rest begins at 2 + 4 + 1 = 7: "Ann
            // Lee". The min keeps substr from throwing when nothing follows the word.
            std::string rest = line.substr(std::min(line.size(), word + name.size() + 1));
            Change c{at, "", 0, false, number};
            if (name == "type") {
                if (word + name.size() >= line.size()) fail("'type' needs the text to type");
                c.kind = Kind::Type;
                c.name = rest;
            } else {
                // Trimmed at both ends, unlike the text of 'type', where spaces count; inner ones
                // stay, as in "AC Back".
                auto b = rest.find_first_not_of(" \t"), e = rest.find_last_not_of(" \t");
                if (b == std::string::npos) fail("'" + name + "' needs a name");
                c.name = rest.substr(b, e - b + 1);
                c.kind = name == "press" ? Kind::Press : Kind::Key;
                if (c.kind == Kind::Key && !IsKey(c.name))
                    fail("unknown key '" + c.name +
                         "' (Escape, Return, Space, Up, Down, Left, Right, Tab, Backspace, Delete, Home, End)");
            }
            script.changes_.push_back(c);
            continue;
        }
        if (!(fields >> valueText)) fail("expected SECONDS NAME VALUE");
        if (fields >> extra) fail("unexpected text after the value");
        char* end = nullptr;
        double at = std::strtod(atText.c_str(), &end);
        if (*end || !std::isfinite(at) || at < 0) fail("the time must be a number of seconds, 0 or more");
        float value = std::strtof(valueText.c_str(), &end);
        if (*end || !std::isfinite(value)) fail("the value must be a number");
        bool button = IsButton(name);
        if (!button && !IsAxis(name))
            fail("unknown name '" + name +
                 "' (axes: Horizontal Vertical Horizontal2 Vertical2; buttons: Fire1 Fire2; or press, type, key, blur)");
        // Apply holds a button just when the value equals 1, so 0.5 is refused here rather than
        // played as a release.
        if (button && value != 0 && value != 1) fail("a button's value is 0 or 1");
        if (!button && (value < -1 || value > 1)) fail("an axis value lies in -1..1");
        script.changes_.push_back({at, name, value, button, number});
    }
    // Lines may come in any order; changes at one time keep their order in the file.
    std::stable_sort(script.changes_.begin(), script.changes_.end(),
                     [](const Change& a, const Change& b) { return a.at < b.at; });
    return script;
}

InputScript InputScript::Load(const std::string& path) {
    // A script is typed or generated line by line; 16 MiB is hours of changes.
    ReadResult file = ReadSmallFile(path, 16u << 20);
    // Unlike backend.json, a script that is missing is an error.
    if (!file.text) throw InputScriptError(path + ": cannot be read (" + file.error + ")");
    return Parse(*file.text, path);
}

void InputScript::Apply(double runTime, Input& input) {
    // The small slack catches rounding: ten steps of 0.1 add up to 0.9999999999999999, and a
    // change at 1 still falls due on that frame.
    while (next_ < changes_.size() && changes_[next_].at <= runTime + 1e-9) {
        const Change& c = changes_[next_++];
        if (c.kind == Kind::Button) input.SetButton(c.name, c.value == 1);
        else if (c.kind == Kind::Axis) input.SetAxis(c.name, c.value);
    }
}

void InputScript::Apply(double runTime, World& world) {
    Input& input = world.input();
    while (next_ < changes_.size() && changes_[next_].at <= runTime + 1e-9) {
        const Change& c = changes_[next_++];
        switch (c.kind) {
            case Kind::Button: input.SetButton(c.name, c.value == 1); break;
            case Kind::Axis: input.SetAxis(c.name, c.value); break;
            case Kind::Press: {
                Button* b = FindButton(world, c.name);
                if (!b || !b->Press()) {
                    ++missedPresses_;
                    world.log().Warning("script line " + std::to_string(c.line) + ": no shown, enabled button '" +
                                        c.name + "' to press");
                }
                break;
            }
            case Kind::Blur: PauseForFocusLoss(world); break;
            case Kind::Type:
                if (!TypeUiText(world, c.name))
                    world.log().Warning("script line " + std::to_string(c.line) + ": no text field to type into");
                break;
            case Kind::Key: {
                // Parse refused unknown key names, so FindKey does not return null here. Space,
                // Return and Keypad Enter share one UiKey, so the name has to be compared to tell
                // Space apart.
                UiKey key = FindKey(c.name)->key;
                // Space in a text field is a space, as on the keyboard.
                if (key == UiKey::Accept && FindKey(c.name)->name == std::string("Space") && FocusedField(world))
                    TypeUiText(world, " ");
                else
                    HandleUiKey(world, key);
                break;
            }
        }
    }
}

}  // namespace zeph
