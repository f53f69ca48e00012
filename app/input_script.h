// Timed input for headless runs: a plain text file, one change a line,
// "SECONDS NAME VALUE" (run time since the start, an axis or button name, the new value;
// a button is held while its value is 1). Blank lines and lines starting with '#' are
// ignored.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace zeph {

class Input;

class InputScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class InputScript {
public:
    struct Change {
        double at;
        std::string name;
        float value;
        bool button;
        int line;
    };

    // Throws InputScriptError naming the line of the first malformed entry.
    static InputScript Parse(const std::string& text, const std::string& sourceName);
    static InputScript Load(const std::string& path);

    // Applies every change due by `runTime` that was not applied yet.
    void Apply(double runTime, Input& input);
    const std::vector<Change>& changes() const { return changes_; }

    static bool IsAxis(const std::string& name);
    static bool IsButton(const std::string& name);

private:
    std::vector<Change> changes_;
    size_t next_ = 0;
};

}  // namespace zeph
