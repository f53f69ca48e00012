// The executable's contract with tools outside the project: flags, exit status, report.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

#include "platform/json.h"
#include "tests/test_support.h"

namespace zeph {
namespace {

// Starts the game's executable as a separate process and judges it from outside: by exit status,
// by what it prints and by the files it leaves. RunBinary keeps standard output, for tests that
// parse the JSON report or search the help text. Session keeps standard error instead, and points
// the home and XDG folders into a temporary folder of its own. Both pass one unquoted command line
// to the shell, so paths and arguments must hold no spaces or shell characters of their own.
struct Result {
    int status;
    std::string out;
};

Result RunBinary(const std::string& args) {
    // popen captures standard output only; messages on standard error are dropped so that they
    // don't clutter the test's output.
    std::string cmd = std::string(ZEPH_BINARY) + " " + args + " 2>/dev/null";
    Result r{-1, {}};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    // pclose waits for the child, so it comes after the pipe is drained; closing earlier could end
    // a child that is still writing with SIGPIPE.
    int st = pclose(p);
    // A crash shows up as -1, or as 128 plus the signal number if the shell reports it; neither
    // equals a status these tests expect.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

TEST(AppTest, HeadlessRunReportsAndExitsZero) {
    auto profile = test::MakeTempDir("profile");
    // Level 1 straight into the level: the tutorial of level 0 would pause the game on its
    // first panel, and the start-up login's scene change would shift the steps.
    Result r = RunBinary("--headless --scene Level1 --seconds 10 --seed 3 --level 1 --report - --profile " + profile.string());
    ASSERT_EQ(r.status, 0) << r.out;
    Json rep = Json::parse(r.out);
    // Ten seconds give 600 frames, so 60 a second, while the 500 physics steps below make 0.02 s
    // each: the two counts advance independently.
    EXPECT_EQ(rep["frames"], 600);
    EXPECT_NEAR(rep["gameTime"].get<double>(), 10.0, 1e-6);
    EXPECT_EQ(rep["scene"], "Level1");
    EXPECT_EQ(rep["seed"], 3);
    EXPECT_EQ(rep["physicsSteps"], 500);
    // Real time depends on the machine, so only its type is checked.
    EXPECT_TRUE(rep["realTime"].is_number());
    EXPECT_TRUE(std::filesystem::exists(profile / "zephrana.log")) << "the log lives in the profile";
    std::filesystem::remove_all(profile);
}

TEST(AppTest, ExitStatusTellsWhatWentWrong) {
    auto profile = test::MakeTempDir("profile");
    test::TempContent broken({{"scenes/Loading.json", R"({"version":1,"objects":[{"id":"a","components":[{"type":"Nope"}]}]})"}});
    // The leading space lets this be appended straight to a case's own flags.
    const std::string common = " --headless --seconds 1 --profile " + profile.string();
    // Status 2 stands for a refused command line, 3 for a scene or content that cannot be loaded.
    struct Case {
        std::string args;
        int status;
    } cases[] = {
        {"--help", 0},
        {"--version", 0},
        {"--no-such-flag", 2},
        {"--headless --frame-dt abc", 2},
        {"--headless --seconds -1", 2},
        {"--headless --screenshot x.png --seconds 1", 2},
        {"--demo --pilot --seconds 1", 2},
        {"--until sometime --headless", 2},
        {"--scene NoSuchScene" + common, 3},
        {"--content " + broken.root().string() + common, 3},
        {"--frame-dt 0.05" + common, 0},
    };
    for (auto& c : cases) EXPECT_EQ(RunBinary(c.args).status, c.status) << c.args;
    EXPECT_NE(RunBinary("--help").out.find("--report"), std::string::npos);
    std::filesystem::remove_all(profile);
}

// A run as a player's session starts it: the given environment, standard error kept.
struct Session {
    // Nothing is created inside it beforehand, so a test can tell from a subfolder's existence
    // that the program made it.
    std::filesystem::path dir = test::MakeTempDir("session");
    ~Session() { std::filesystem::remove_all(dir); }
    // Builds a prefix for the command. ZEPH_CONTENT is unset so that the developer's own setting
    // cannot leak in, and the trailing space leaves room for another assignment or the program
    // itself.
    std::string Env() const {
        return "env -u ZEPH_CONTENT HOME=" + (dir / "home").string() + " XDG_CONFIG_HOME=" + (dir / "config").string() +
               " XDG_STATE_HOME=" + (dir / "state").string() + " XDG_DATA_HOME=" + (dir / "data").string() + " ";
    }
    // Overwrites err.txt and err, so the checks after a call see the messages of that run alone.
    int Run(const std::string& env, const std::string& args) {
        std::string cmd = env + ZEPH_BINARY + " " + args + " >/dev/null 2>" + (dir / "err.txt").string();
        int st = std::system(cmd.c_str());
        std::ifstream in(dir / "err.txt");
        err.assign(std::istreambuf_iterator<char>(in), {});
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    // Counts occurrences, not lines: a text found twice in one line counts as two.
    int Lines(const std::string& text) const {
        int n = 0;
        for (size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + 1)) ++n;
        return n;
    }
    std::string err;
};

TEST(AppTest, FilesGoWhereTheDesktopExpectsThem) {
    Session s;
    ASSERT_EQ(s.Run(s.Env(), "--headless --pilot --seed 7 --until gameover"), 0) << s.err;
    namespace fs = std::filesystem;
    EXPECT_TRUE(fs::exists(s.dir / "config" / "zephrana" / "prefs.json")) << "preferences in XDG_CONFIG_HOME";
    EXPECT_TRUE(fs::exists(s.dir / "state" / "zephrana" / "zephrana.log")) << "the log in XDG_STATE_HOME";
    EXPECT_TRUE(fs::exists(s.dir / "state" / "zephrana" / "analytics.jsonl")) << "analytics in XDG_STATE_HOME";
    EXPECT_TRUE(fs::exists(s.dir / "data" / "zephrana" / "backend.sqlite")) << "saves in XDG_DATA_HOME";
    EXPECT_FALSE(fs::exists(s.dir / "config" / "zephrana" / "zephrana.log"));
    EXPECT_FALSE(fs::exists(s.dir / "home")) << "nothing beside the XDG folders";

    // Without the variables, their defaults under the home folder.
    Session bare;
    // The XDG variables are removed, not just left alone, because the desktop running the tests
    // may have set them.
    std::string env = "env -u ZEPH_CONTENT -u XDG_CONFIG_HOME -u XDG_STATE_HOME -u XDG_DATA_HOME HOME=" +
                      (bare.dir / "home").string() + " ";
    ASSERT_EQ(bare.Run(env, "--headless --pilot --seed 7 --until gameover"), 0) << bare.err;
    EXPECT_TRUE(fs::exists(bare.dir / "home" / ".config" / "zephrana" / "prefs.json"));
    EXPECT_TRUE(fs::exists(bare.dir / "home" / ".local" / "state" / "zephrana" / "zephrana.log"));

    // --profile keeps everything in its one folder.
    Session one;
    // The XDG folders stay set here, so that a file straying out of the profile would show up in
    // one of them.
    ASSERT_EQ(one.Run(one.Env(), "--headless --pilot --seed 7 --until gameover --profile " + (one.dir / "p").string()), 0);
    for (const char* file : {"prefs.json", "zephrana.log", "analytics.jsonl"})
        EXPECT_TRUE(fs::exists(one.dir / "p" / file)) << file;
    EXPECT_FALSE(fs::exists(one.dir / "config") || fs::exists(one.dir / "state")) << "nothing outside the profile";
}

TEST(AppTest, StartUpFailuresAreSaidOnceAndPlainly) {
    Session s;
    // The first scene, which every run loads.
    test::TempContent broken({{"scenes/Loading.json", R"({"version":1,"objects":[{"id":"a","components":[{"type":"Nope"}]}]})"}});
    EXPECT_EQ(s.Run(s.Env(), "--headless --seconds 1 --content " + broken.root().string()), 3);
    // Exactly one match: the same error printed by two layers would fail here just as silence
    // would.
    EXPECT_EQ(s.Lines("content error"), 1) << s.err;
    EXPECT_EQ(s.Lines("unknown component type"), 1) << s.err;

    const std::string missing = (s.dir / "no-such-folder").string();
    EXPECT_EQ(s.Run(s.Env(), "--headless --seconds 1 --content " + missing), 3);
    EXPECT_EQ(s.Lines("the content folder " + missing + " does not exist"), 1) << s.err;
    // env handles its -u options before its assignments, so this value takes effect although Env()
    // unsets the variable first.
    EXPECT_EQ(s.Run(s.Env() + "ZEPH_CONTENT=" + missing + " ", "--headless --seconds 1"), 3);
    EXPECT_EQ(s.Lines(missing + " does not exist"), 1) << s.err;

    // A damaged sound file: the game's own content with every clip cut short.
    namespace fs = std::filesystem;
    // The clips are damaged in a copy, so the source content stays whole.
    fs::path copy = s.dir / "content";
    fs::copy(ZEPH_SOURCE_CONTENT_DIR, copy, fs::copy_options::recursive);
    for (const auto& entry : fs::directory_iterator(copy / "sounds")) fs::resize_file(entry.path(), 1000);
    EXPECT_EQ(s.Run(s.Env(), "--headless --pilot --seconds 5 --content " + copy.string()), 3);
    // All the clips are cut, yet one report is expected. The checks name the folder and the ending
    // but no file, since which clip is met first is not fixed.
    EXPECT_EQ(s.Lines("content error: " + (copy / "sounds").string()), 1) << s.err;
    EXPECT_EQ(s.Lines(".wav: a damaged sound file"), 1) << s.err;

    // The window with no display: one line, pointing to --headless, status 1.
    EXPECT_EQ(s.Run("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + s.Env(), "--seconds 1"), 1);
    // Newlines are counted over the whole output, which also catches stray text that the searches
    // below would miss.
    EXPECT_EQ(std::count(s.err.begin(), s.err.end(), '\n'), 1) << s.err;
    EXPECT_EQ(s.Lines("no display"), 1) << s.err;
    EXPECT_EQ(s.Lines("--headless"), 1) << s.err;
}

TEST(AppTest, HelpTellsKeysFilesAndExitStatus) {
    std::string help = RunBinary("--help").out;
    // Only fragments are searched for, so the help's wording and layout may change around them.
    for (const char* text : {"W A S D", "F11", "ZEPH_CONTENT", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME",
                             "Exit status", "3 content error", "--profile", "--show-fps", "--controls"})
        EXPECT_NE(help.find(text), std::string::npos) << text;
}

}  // namespace
}  // namespace zeph

namespace zeph {
namespace {

TEST(AppTest, SystemLanguageFlagStandsInForTheDesktopsUntilAChoiceIsStored) {
    // One profile serves all the cases, so their order matters: the third stores the language that
    // the fourth must find.
    auto profile = test::MakeTempDir("profile");
    const std::string common = " --headless --seconds 0.1 --report - --profile " + profile.string();
    // For a refused flag only the status is checked; current and stored are then placeholders.
    struct Case {
        std::string flag;
        int status;
        const char* current;
        int stored;
    } cases[] = {
        {"--system-language 43", 2, nullptr, 0},
        {"--system-language -1", 2, nullptr, 0},
        {"--system-language 23", 0, "English", 23},  // Korean: no table, English shows
        // The first run stored 23; a stored choice wins over the device from then on.
        {"--system-language 22", 0, "English", 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag);
        Result r = RunBinary(c.flag + common);
        ASSERT_EQ(r.status, c.status);
        // A refused run is not expected to print a report, and parsing empty output would throw.
        if (c.status != 0) continue;
        Json rep = Json::parse(r.out);
        EXPECT_EQ(rep["locale"]["current"], c.current);
        EXPECT_EQ(rep["locale"]["stored"], c.stored);
    }
    std::filesystem::remove_all(profile);
    // The counterpart of the last case: the same flag value 22 gives Japanese here, because this
    // profile has no stored choice to override it.
    auto fresh = test::MakeTempDir("profile");
    Result r = RunBinary("--system-language 22 --headless --seconds 0.1 --report - --profile " + fresh.string());
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(Json::parse(r.out)["locale"]["current"], "Japanese");
    std::filesystem::remove_all(fresh);
}

}  // namespace
}  // namespace zeph
