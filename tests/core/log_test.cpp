// The log file as the desktop keeps it: every line time-stamped, set aside at its size
// limit with the last few kept, never growing without end.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/log.h"
#include "tests/test_support.h"

namespace zeph {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

fs::path Aside(const fs::path& file, int n) { return fs::path(file.string() + "." + std::to_string(n)); }

TEST(LogFile, EachLineStartsWithItsTimeStamp) {
    fs::path dir = test::MakeTempDir("log");
    {
        Log log;
        log.SetEcho(false);
        log.Open(dir / "state" / "zephrana.log");
        log.Info("first");
        log.Warning("second");
        log.WriteQuietly(LogLevel::Error, "third");
        EXPECT_TRUE(log.Contains("third")) << "a quiet line is still kept";
        // A backend's report begins with its own "error:" line: marked once, not twice.
        log.Error("error: ServiceUnavailable");
        log.Warning("warning: twice");
    }
    auto lines = Lines(dir / "state" / "zephrana.log");
    ASSERT_EQ(lines.size(), 5u);
    const std::regex stamped(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (.*)$)");
    const std::vector<std::string> texts{"first", "warning: second", "error: third", "error: ServiceUnavailable",
                                         "warning: twice"};
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, stamped)) << lines[i];
        EXPECT_EQ(m[1], texts[i]);
    }
    EXPECT_LE(lines[0].substr(0, 24), lines[2].substr(0, 24)) << "stamps go forward";
    fs::remove_all(dir);
}

TEST(LogFile, RotatesAtItsLimitAndKeepsTheLastFew) {
    fs::path dir = test::MakeTempDir("log");
    fs::path file = dir / "zephrana.log";
    const FileLimit limit{2000, 3};
    const std::string filler(70, 'x');  // with its stamp, about 100 bytes a line
    {
        Log log;
        log.SetEcho(false);
        log.Open(file, limit);
        for (int i = 0; i < 200; ++i) log.Info("line " + std::to_string(i) + " " + filler);
        log.Info("line 200, the last");
    }
    ASSERT_TRUE(fs::exists(file));
    for (int n = 1; n <= 3; ++n) {
        ASSERT_TRUE(fs::exists(Aside(file, n))) << n;
        // Set aside just past the limit, whole lines only.
        EXPECT_GE(fs::file_size(Aside(file, n)), limit.maxBytes) << n;
        EXPECT_LT(fs::file_size(Aside(file, n)), limit.maxBytes + 200) << n;
        EXPECT_EQ(Lines(Aside(file, n)).back().back(), 'x') << n;
    }
    EXPECT_FALSE(fs::exists(Aside(file, 4))) << "older files go";
    EXPECT_LT(fs::file_size(file), limit.maxBytes);
    EXPECT_NE(Lines(file).back().find("line 200, the last"), std::string::npos);
    // The newest of the set-aside files ends where the current one begins.
    auto numberOf = [](const std::string& line) {
        auto at = line.find("line ");
        return std::stoi(line.substr(at + 5));
    };
    EXPECT_EQ(numberOf(Lines(Aside(file, 1)).back()) + 1, numberOf(Lines(file).front()));
    EXPECT_EQ(numberOf(Lines(Aside(file, 2)).back()) + 1, numberOf(Lines(Aside(file, 1)).front()));

    // A file left over the limit by an earlier run is set aside when the next one opens it.
    { std::ofstream(file, std::ios::app) << std::string(3000, 'y') << "\n"; }
    {
        Log log;
        log.SetEcho(false);
        log.Open(file, limit);
        log.Info("a new run");
    }
    EXPECT_EQ(Lines(file).size(), 1u);
    EXPECT_EQ(Lines(Aside(file, 1)).back(), std::string(3000, 'y'));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zeph
