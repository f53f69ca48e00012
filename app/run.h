// One run of the game, windowed or headless, from parsed options to an exit status.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace zeph {

class ContentPrefetch;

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
    bool novicePilot = false;          // ... with a person's limits
    bool untilGameOver = false;        // end once the ending is decided
    bool demo = false;                 // attract mode: the pilot flies level after level
    bool frameDtGiven = false;         // a window then steps by the fixed frame time too
    std::filesystem::path screenshot;  // PNG of the window at the end of the run
    std::optional<int> systemLanguage; // replaces the desktop's language number for the run
    std::string review;                // the stand-in store's answer: "succeed", "fail" or "" (content's)
    std::string ads;                   // the stand-in ads SDK: "fill", "nofill", "fail" or "" (content's)
    bool showFps = false;              // the HUD's frame-rate label
    std::string controls;              // "keys", "pad", "touch": named by the lessons until a device is used
    // A reader of the first scene's files, started early so that it is ready when the
    // run knows what to read; null: the run starts its own.
    ContentPrefetch* prefetch = nullptr;
};

enum ExitCode { kExitOk = 0, kExitBadArguments = 2, kExitContentError = 3, kExitFailure = 1 };

int RunGame(const RunOptions& options);
// The end of the process: the read-ahead thread, asleep since the first load, is not woken
// only to end it (a sanitizer's build still ends it and frees what it holds).
void LeaveWithProcess(std::unique_ptr<ContentPrefetch> prefetch);

// Where a run keeps what it writes, as the desktop expects: preferences in the config
// folder ($XDG_CONFIG_HOME/zephrana), the log and the analytics in the state folder
// ($XDG_STATE_HOME/zephrana), saves in the data folder ($XDG_DATA_HOME/zephrana). With
// --profile all three are that folder; a demo's are one throwaway folder.
struct ProfileFolders {
    std::filesystem::path config, state, data;
};
ProfileFolders FoldersFor(const RunOptions& options);
// The content folder: as given, else $ZEPH_CONTENT, else where an install puts it beside
// the executable (../share/zephrana/content from bin/), else content/ beside the
// executable, else, in a development build only, the source tree's. The path returned may
// not exist; the caller names it then.
std::filesystem::path FindContent(const std::filesystem::path& given, const char* argv0);

}  // namespace zeph
