#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/log.h"
#include "platform/prefs.h"

namespace zeph {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

class PrefsTest : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               ("zeph_prefs_" + std::to_string(::getpid()) + "_" + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        log_.SetEcho(false);
    }
    void TearDown() override {
        log_.Close();
        fs::remove_all(dir_);
    }

    fs::path dir_;
    Log log_;
};

TEST_F(PrefsTest, RoundTripsThroughTheFile) {
    const fs::path file = dir_ / "prefs.json";
    {
        Prefs p(file, &log_);
        p.Load();  // nothing there yet: empty, and no complaint
        EXPECT_FALSE(p.HasKey("sound"));
        p.SetInt("sound", 1);
        p.SetInt("music", 0);
        p.SetInt("locale", -2147483647 - 1);
        p.SetInt("sound", 0);  // a later write replaces the earlier one
        ASSERT_TRUE(p.Save());
    }
    Prefs q(file, &log_);
    q.Load();
    EXPECT_TRUE(q.HasKey("sound"));
    EXPECT_EQ(q.GetInt("sound", 7), 0);
    EXPECT_EQ(q.GetInt("music", 7), 0);
    EXPECT_EQ(q.GetInt("locale"), -2147483647 - 1);
    EXPECT_FALSE(q.HasKey("volume"));
    EXPECT_EQ(q.GetInt("volume"), 0);
    EXPECT_EQ(q.GetInt("volume", 5), 5);
    EXPECT_TRUE(log_.Recent().empty());
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
}

TEST_F(PrefsTest, DeleteAllEmptiesTheStoreAndTheSavedFile) {
    const fs::path file = dir_ / "prefs.json";
    Prefs p(file, &log_);
    p.SetInt("sound", 1);
    ASSERT_TRUE(p.Save());
    p.DeleteAll();
    EXPECT_FALSE(p.HasKey("sound"));
    ASSERT_TRUE(p.Save());

    Prefs q(file, &log_);
    q.Load();
    EXPECT_FALSE(q.HasKey("sound"));
}

TEST_F(PrefsTest, UnreadableContentIsReportedAndTreatedAsEmpty) {
    const fs::path logFile = dir_ / "logs" / "debug.log";
    log_.Open(logFile);
    const std::vector<std::string> bad{
        "",
        "{\"sound\": 1",              // cut off mid-write
        "[1, 2, 3]",                  // valid JSON, wrong shape
        "{\"sound\": 1, \"music\": \"loud\"}",
        "{\"sound\": 1.5}",
        "{\"sound\": true}",
        "{\"sound\": 4294967296}",    // an integer, but not one we could have written
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(bad[i]);
        const fs::path file = dir_ / ("prefs" + std::to_string(i) + ".json");
        WriteAll(file, bad[i]);
        Prefs p(file, &log_);
        p.SetInt("stale", 3);
        p.Load();
        EXPECT_FALSE(p.HasKey("sound"));
        EXPECT_FALSE(p.HasKey("stale"));
        EXPECT_TRUE(log_.Contains(file.string()));
        EXPECT_EQ(log_.Recent().back().rfind("warning: ", 0), 0u) << log_.Recent().back();
        // The file is left for the next save to replace, not deleted.
        EXPECT_EQ(ReadAll(file), bad[i]);
    }
    // The log file received the same lines as the kept ones.
    std::string written = ReadAll(logFile);
    EXPECT_NE(written.find("warning: "), std::string::npos);
    EXPECT_NE(written.find((dir_ / "prefs6.json").string()), std::string::npos);
}

TEST_F(PrefsTest, LeftoverTempFromACrashedSaveIsHarmless) {
    const fs::path file = dir_ / "prefs.json";
    {
        Prefs p(file, &log_);
        p.SetInt("music", 1);
        ASSERT_TRUE(p.Save());
    }
    const std::string before = ReadAll(file);
    WriteAll(file.string() + ".tmp", "{\"music\": 0, \"sou");  // died halfway through

    Prefs q(file, &log_);
    q.Load();
    EXPECT_EQ(q.GetInt("music"), 1);
    EXPECT_EQ(ReadAll(file), before);
    EXPECT_TRUE(log_.Recent().empty());

    // The next save writes over the leftover and cleans it up.
    q.SetInt("sound", 1);
    ASSERT_TRUE(q.Save());
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
    Prefs r(file, &log_);
    r.Load();
    EXPECT_EQ(r.GetInt("music"), 1);
    EXPECT_EQ(r.GetInt("sound"), 1);
}

// A save of what the file already holds is skipped (no write, no flush to wait for), but
// only while the file is the very one this store last read or wrote: replaced by another
// game, edited, or removed, it is written again.
TEST_F(PrefsTest, SavingWhatTheFileHoldsWritesOnlyWhenTheFileChangedMeanwhile) {
    const fs::path file = dir_ / "prefs.json";
    auto identity = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(file.c_str(), &st), 0);
        return std::make_pair(st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec);
    };
    Prefs p(file, &log_);
    p.SetInt("sound", 1);
    p.SetInt("locale", 10);
    ASSERT_TRUE(p.Save());
    const std::string saved = ReadAll(file);
    const auto first = identity();
    ASSERT_TRUE(p.Save());
    EXPECT_EQ(identity(), first) << "an unchanged store left the file alone";

    Prefs q(file, &log_);
    q.Load();
    ASSERT_TRUE(q.Save());
    EXPECT_EQ(identity(), first) << "a store loaded from the file knows it holds the same";

    // Another game replaces the file; this store's values are written back over it.
    {
        Prefs other(file, &log_);
        other.Load();
        other.SetInt("sound", 0);
        ASSERT_TRUE(other.Save());
    }
    ASSERT_TRUE(q.Save());
    EXPECT_EQ(ReadAll(file), saved);

    // Edited by hand in place, to the same size, a moment later: written again. (The
    // moment is set, not waited for: the file system's clock may not have moved yet.)
    std::string edited = saved;
    edited[edited.find("10")] = '9';
    { std::ofstream(file, std::ios::binary | std::ios::trunc) << edited; }
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(1));
    ASSERT_TRUE(q.Save());
    EXPECT_EQ(ReadAll(file), saved);

    // Removed: made again.
    fs::remove(file);
    ASSERT_TRUE(q.Save());
    EXPECT_EQ(ReadAll(file), saved);

    // A file this store did not write itself (other spacing) is rewritten in its form.
    { std::ofstream(file, std::ios::binary | std::ios::trunc) << "{\"locale\": 10, \"sound\": 1}"; }
    Prefs r(file, &log_);
    r.Load();
    ASSERT_TRUE(r.Save());
    EXPECT_EQ(ReadAll(file), saved);
    EXPECT_TRUE(log_.Recent().empty());
}

TEST_F(PrefsTest, SaveCreatesMissingFolders) {
    const fs::path file = dir_ / "not" / "yet" / "prefs.json";
    Prefs p(file, &log_);
    p.SetInt("locale", 4);
    ASSERT_TRUE(p.Save());
    Prefs q(file, &log_);
    q.Load();
    EXPECT_EQ(q.GetInt("locale"), 4);
}

TEST_F(PrefsTest, FailedSaveIsLoggedAndReturnsFalse) {
    // A plain file where the folder should be: no amount of privilege makes that work.
    WriteAll(dir_ / "blocker", "x");
    const fs::path file = dir_ / "blocker" / "prefs.json";
    Prefs p(file, &log_);
    p.SetInt("sound", 1);
    EXPECT_FALSE(p.Save());
    EXPECT_TRUE(log_.Contains("error: "));
    EXPECT_TRUE(log_.Contains(file.string()));
}

// Two games on one profile: every save of each lands whole, and the file is never seen
// empty or half written, whichever save came last.
TEST_F(PrefsTest, GamesSavingTogetherOnOneProfileNeverBreakTheFile) {
    const fs::path file = dir_ / "prefs.json";
    std::atomic<int> failed{0}, brokenReads{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> games;
    for (int g = 0; g < 4; ++g)
        games.emplace_back([&, g] {
            Log quiet;
            quiet.SetEcho(false);
            Prefs p(file, &quiet);
            for (int i = 0; i < 150; ++i) {
                p.SetInt("game" + std::to_string(g), i);
                if (!p.Save()) ++failed;
            }
        });
    std::thread reader([&] {
        while (!done) {
            std::ifstream in(file);
            if (!in) continue;
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (!nlohmann::json::accept(text)) ++brokenReads;
        }
    });
    for (auto& t : games) t.join();
    done = true;
    reader.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(brokenReads, 0);
    Prefs last(file, &log_);
    last.Load();
    EXPECT_TRUE(log_.Recent().empty());
    int whole = 0;
    for (int g = 0; g < 4; ++g) whole += last.GetInt("game" + std::to_string(g), -1) == 149;
    EXPECT_GE(whole, 1) << "the last save holds its own game's final value";
    for (auto& e : fs::directory_iterator(dir_))
        EXPECT_EQ(e.path().filename().string().find("prefs.json."), std::string::npos) << e.path();
}

// A preference file that is a folder or a device is not read (a device such as
// /dev/zero would never end); the game starts with no preferences.
TEST_F(PrefsTest, AFolderOrADeviceInPlaceOfTheFileIsNotRead) {
    for (const char* kind : {"folder", "device"}) {
        SCOPED_TRACE(kind);
        const fs::path file = dir_ / (std::string(kind) + ".json");
        if (std::string(kind) == "folder")
            fs::create_directories(file);
        else
            fs::create_symlink("/dev/zero", file);
        Prefs p(file, &log_);
        p.Load();
        EXPECT_FALSE(p.HasKey("sound"));
        EXPECT_TRUE(log_.Contains(file.string())) << "the warning names the file";
    }
}

}  // namespace
}  // namespace zeph
