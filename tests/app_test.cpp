// The executable's contract with tools outside the project: flags, exit status, report.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sys/wait.h>

#include "platform/json.h"
#include "tests/test_support.h"

namespace zeph {
namespace {

struct Result {
    int status;
    std::string out;
};

Result RunBinary(const std::string& args) {
    std::string cmd = std::string(ZEPH_BINARY) + " " + args + " 2>/dev/null";
    Result r{-1, {}};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

TEST(AppTest, HeadlessRunReportsAndExitsZero) {
    auto profile = test::MakeTempDir("profile");
    // Level 1: the tutorial of level 0 would pause the game on its first panel.
    Result r = RunBinary("--headless --seconds 10 --seed 3 --level 1 --report - --profile " + profile.string());
    ASSERT_EQ(r.status, 0) << r.out;
    Json rep = Json::parse(r.out);
    EXPECT_EQ(rep["frames"], 600);
    EXPECT_NEAR(rep["gameTime"].get<double>(), 10.0, 1e-6);
    EXPECT_EQ(rep["scene"], "Level1");
    EXPECT_EQ(rep["seed"], 3);
    EXPECT_EQ(rep["physicsSteps"], 500);
    EXPECT_TRUE(rep["realTime"].is_number());
    EXPECT_TRUE(std::filesystem::exists(profile / "zephrana.log")) << "the log lives in the profile";
    std::filesystem::remove_all(profile);
}

TEST(AppTest, ExitStatusTellsWhatWentWrong) {
    auto profile = test::MakeTempDir("profile");
    test::TempContent broken({{"scenes/Loading.json", R"({"version":1,"objects":[{"id":"a","components":[{"type":"Nope"}]}]})"}});
    const std::string common = " --headless --seconds 1 --profile " + profile.string();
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

}  // namespace
}  // namespace zeph

namespace zeph {
namespace {

TEST(AppTest, SystemLanguageFlagStandsInForTheDesktopsUntilAChoiceIsStored) {
    auto profile = test::MakeTempDir("profile");
    const std::string common = " --headless --seconds 0.1 --report - --profile " + profile.string();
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
        if (c.status != 0) continue;
        Json rep = Json::parse(r.out);
        EXPECT_EQ(rep["locale"]["current"], c.current);
        EXPECT_EQ(rep["locale"]["stored"], c.stored);
    }
    std::filesystem::remove_all(profile);
    auto fresh = test::MakeTempDir("profile");
    Result r = RunBinary("--system-language 22 --headless --seconds 0.1 --report - --profile " + fresh.string());
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(Json::parse(r.out)["locale"]["current"], "Japanese");
    std::filesystem::remove_all(fresh);
}

}  // namespace
}  // namespace zeph
