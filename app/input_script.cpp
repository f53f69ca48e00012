#include "app/input_script.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "platform/input.h"

namespace zeph {

bool InputScript::IsAxis(const std::string& n) {
    return n == "Horizontal" || n == "Vertical" || n == "Horizontal2" || n == "Vertical2";
}

bool InputScript::IsButton(const std::string& n) { return n == "Fire1" || n == "Fire2"; }

InputScript InputScript::Parse(const std::string& text, const std::string& sourceName) {
    InputScript script;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& what) {
        throw InputScriptError(sourceName + ":" + std::to_string(number) + ": " + what + " in \"" + line + "\"");
    };
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        std::istringstream fields(line);
        std::string atText, name, valueText, extra;
        if (!(fields >> atText >> name >> valueText)) fail("expected SECONDS NAME VALUE");
        if (fields >> extra) fail("unexpected text after the value");
        char* end = nullptr;
        double at = std::strtod(atText.c_str(), &end);
        if (*end || !std::isfinite(at) || at < 0) fail("the time must be a number of seconds, 0 or more");
        float value = std::strtof(valueText.c_str(), &end);
        if (*end || !std::isfinite(value)) fail("the value must be a number");
        bool button = IsButton(name);
        if (!button && !IsAxis(name))
            fail("unknown name '" + name + "' (axes: Horizontal Vertical Horizontal2 Vertical2; buttons: Fire1 Fire2)");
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
    std::ifstream in(path, std::ios::binary);
    if (!in) throw InputScriptError(path + ": cannot be read");
    std::stringstream ss;
    ss << in.rdbuf();
    return Parse(ss.str(), path);
}

void InputScript::Apply(double runTime, Input& input) {
    while (next_ < changes_.size() && changes_[next_].at <= runTime + 1e-9) {
        const Change& c = changes_[next_++];
        if (c.button)
            input.SetButton(c.name, c.value == 1);
        else
            input.SetAxis(c.name, c.value);
    }
}

}  // namespace zeph
