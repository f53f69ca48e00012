// One run of the game, windowed or headless, from parsed options to an exit status.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zeph {

struct RunOptions {
    bool headless = false;
    double frameDt = 1.0 / 60.0;
    uint64_t seed = 0;
    bool seedGiven = false;
    std::optional<double> seconds;
    std::filesystem::path profile;     // empty: the user's own folders
    std::string report;                // empty: none; "-": standard output
    std::filesystem::path contentRoot;
    // Empty: the first scene, "Loading", which logs in and then loads "Level1".
    std::string scene;
    std::optional<int> level;          // level number to start at
    std::string backend;               // server address, "embedded", or empty (the settings)
    std::filesystem::path script;      // timed input, or empty
    bool pilot = false;                // let the pilot fly
    bool untilGameOver = false;        // end once the ending is decided
    bool demo = false;                 // attract mode: the pilot flies level after level
    bool frameDtGiven = false;         // a window then steps by the fixed frame time too
    std::filesystem::path screenshot;  // PNG of the window at the end of the run
    std::optional<int> systemLanguage; // replaces the desktop's language number for the run
    std::string review;                // the stand-in store's answer: "succeed", "fail" or "" (content's)
    std::string ads;                   // the stand-in ads SDK: "fill", "nofill", "fail" or "" (content's)
};

enum ExitCode { kExitOk = 0, kExitBadArguments = 2, kExitContentError = 3, kExitFailure = 1 };

int RunGame(const RunOptions& options);

// The folder for preferences and logs: the profile if given, else the XDG config home.
std::filesystem::path ConfigFolder(const RunOptions& options);
// The content folder: as given, else $ZEPH_CONTENT, else beside the executable, else the
// source tree's (a build run from its build folder).
std::filesystem::path FindContent(const std::filesystem::path& given, const char* argv0);

}  // namespace zeph
