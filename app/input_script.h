// Timed input for headless runs: a plain text file, one change a line,
// "SECONDS NAME VALUE" (run time since the start, an axis or button name, the new value;
// a button is held while its value is 1), or a deed on the screens:
// "SECONDS press NAME" (the shown, enabled button whose object is NAME, else the first
// bound to the handler NAME), "SECONDS type TEXT" (the rest of the line into the focused
// field) and "SECONDS key NAME" (Escape, Return, Up, Down, Left, Right, Tab, Space,
// Backspace, Delete, Home, End). Blank lines and lines starting with '#' are ignored.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace zeph {

class Input;
class World;

class InputScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class InputScript {
public:
    enum class Kind { Axis, Button, Press, Type, Key, Blur };
    struct Change {
        double at;
        std::string name;  // the axis, button, button to press, key; or the text to type
        float value;
        bool button;
        int line;
        Kind kind = button ? Kind::Button : Kind::Axis;
    };

    // Throws InputScriptError naming the line of the first malformed entry.
    static InputScript Parse(const std::string& text, const std::string& sourceName);
    static InputScript Load(const std::string& path);

    // Applies every change due by `runTime` that was not applied yet. A press that finds
    // no button is written to the log and counted.
    void Apply(double runTime, World& world);
    // The sticks and buttons only, for a caller with no screens to press on; the screen
    // lines that fall due are passed over.
    void Apply(double runTime, Input& input);
    const std::vector<Change>& changes() const { return changes_; }
    int missedPresses() const { return missedPresses_; }

    static bool IsAxis(const std::string& name);
    static bool IsButton(const std::string& name);
    static bool IsKey(const std::string& name);

private:
    std::vector<Change> changes_;
    size_t next_ = 0;
    int missedPresses_ = 0;
};

}  // namespace zeph
