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
    // Straight into the level: the start-up login's scene change would shift the steps.
    Result r = RunBinary("--headless --scene Level1 --seconds 10 --seed 3 --report - --profile " + profile.string());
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
