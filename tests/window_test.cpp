// Pictures of the game as a person sees it: the executable runs in a (virtual) window
// and writes a screenshot; the rocket, the rival, the ground and the labels must stand
// where the game's state says they are, in the colours the content gives them.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sys/wait.h>

#include "backend/memory_rank_index.h"
#include "backend/service.h"
#include "platform/json.h"
#include "tests/test_support.h"

namespace zeph {
namespace {

struct Rgb {
    float r, g, b;
};

class Picture {
public:
    explicit Picture(const std::string& file) : surface_(IMG_Load(file.c_str())) {
        if (surface_) converted_ = SDL_ConvertSurfaceFormat(surface_, SDL_PIXELFORMAT_RGBA32, 0);
    }
    ~Picture() {
        if (converted_) SDL_FreeSurface(converted_);
        if (surface_) SDL_FreeSurface(surface_);
    }
    bool ok() const { return converted_ != nullptr; }
    int width() const { return converted_->w; }
    int height() const { return converted_->h; }
    Rgb At(int x, int y) const {
        x = std::clamp(x, 0, width() - 1);
        y = std::clamp(y, 0, height() - 1);
        const Uint8* p = static_cast<const Uint8*>(converted_->pixels) + y * converted_->pitch + x * 4;
        return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
    }
    // How many pixels of the box around (x, y) come close to any of `colours`.
    int Matches(int cx, int cy, int half, const std::vector<Rgb>& colours, float tolerance = 0.08f) const {
        int n = 0;
        for (int y = cy - half; y <= cy + half; ++y)
            for (int x = cx - half; x <= cx + half; ++x) {
                Rgb p = At(x, y);
                for (const Rgb& c : colours)
                    if (std::fabs(p.r - c.r) < tolerance && std::fabs(p.g - c.g) < tolerance &&
                        std::fabs(p.b - c.b) < tolerance) {
                        ++n;
                        break;
                    }
            }
        return n;
    }

private:
    SDL_Surface* surface_ = nullptr;
    SDL_Surface* converted_ = nullptr;
};

const Json& Level1() {
    static Json scene = [] {
        std::ifstream in(std::string(ZEPH_SOURCE_CONTENT_DIR) + "/scenes/Level1.json");
        return Json::parse(in);
    }();
    return scene;
}

const Json* FindObject(const Json& list, const std::string& id) {
    for (auto& o : list) {
        if (o.value("id", "") == id) return &o;
        if (auto it = o.find("children"); it != o.end())
            if (const Json* found = FindObject(*it, id)) return found;
    }
    return nullptr;
}

// Every opaque shape colour an object and its children draw with.
std::vector<Rgb> ShapeColours(const std::string& id) {
    std::vector<Rgb> out;
    std::function<void(const Json&)> walk = [&](const Json& o) {
        for (auto& c : o.value("components", Json::array()))
            if (c.value("type", "") == "ShapeRenderer" && c.contains("color")) {
                auto col = c["color"];
                if (col.is_array() && (col.size() < 4 || col[3].get<float>() > 0.9f))
                    out.push_back({col[0].get<float>(), col[1].get<float>(), col[2].get<float>()});
            }
        for (auto& ch : o.value("children", Json::array())) walk(ch);
    };
    if (const Json* o = FindObject(Level1()["objects"], id)) walk(*o);
    return out;
}

// A label's text colour and the pixel its layout centres it on, on a W x H screen.
std::pair<Rgb, std::pair<int, int>> LabelSpot(const std::string& id, int w, int h) {
    for (auto& c : (*FindObject(Level1()["objects"], id))["components"])
        if (c["type"] == "TextLabel") {
            auto col = c.value("color", Json::array({1, 1, 1}));
            auto rect = c.value("rect", Json::object());
            auto anchor = rect.value("anchor", Json::array({0.5, 0.5}));
            auto offset = rect.value("offset", Json::array({0, 0}));
            float s = std::min(w / 1080.0f, h / 1920.0f);
            float x = anchor[0].get<float>() * w + offset[0].get<float>() * s;
            float y = (1 - anchor[1].get<float>()) * h - offset[1].get<float>() * s;
            return {{col[0], col[1], col[2]}, {static_cast<int>(x), static_cast<int>(y)}};
        }
    return {{1, 1, 1}, {w / 2, h / 2}};
}

float CameraSize() {
    for (auto& c : (*FindObject(Level1()["objects"], "camera"))["components"])
        if (c["type"] == "Camera") return c.value("orthographicSize", 22.0f);
    return 22;
}

struct Shot {
    std::unique_ptr<Picture> picture;
    Json report;
    // World to pixels, by the camera the report gives.
    std::pair<int, int> Project(float x, float y) const {
        float ppu = picture->height() / (2 * CameraSize());
        float cx = report["camera"]["position"][0], cy = report["camera"]["position"][1];
        return {static_cast<int>(std::lround(picture->width() / 2.0f + (x - cx) * ppu)),
                static_cast<int>(std::lround(picture->height() / 2.0f - (y - cy) * ppu))};
    }
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (the test command runs these under Xvfb)";
        dir_ = test::MakeTempDir("window");
    }
    void TearDown() override {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    // Runs the windowed game at a fixed frame time and takes its picture at the end.
    Shot Take(const std::string& args, double seconds) {
        static int n = 0;
        auto png = dir_ / ("shot" + std::to_string(n) + ".png");
        auto report = dir_ / ("report" + std::to_string(n++) + ".json");
        const char* wrap = std::getenv("ZEPH_WRAP");
        std::string cmd = std::string(wrap ? wrap : "") + std::string(ZEPH_BINARY) + " --frame-dt 0.0166667 --seconds " + std::to_string(seconds) +
                          " --screenshot " + png.string() + " --report " + report.string() + " --profile " +
                          (dir_ / "profile").string() + " " + args + " 2>/dev/null";
        int st = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << cmd << " gave " << st;
        Shot s;
        s.picture = std::make_unique<Picture>(png.string());
        std::ifstream in(report);
        s.report = Json::parse(in, nullptr, false);
        return s;
    }
    std::filesystem::path dir_;
};

TEST_F(WindowTest, TheLevelShowsRocketGroundAndLabelsWhereTheyAre) {
    // Before the tutorial's first panel comes over the level, 0.7 s in.
    Shot s = Take("--level 0 --seed 1", 0.6);
    ASSERT_TRUE(s.picture->ok());
    ASSERT_TRUE(s.report.is_object());
    float rx = s.report["rocket"]["position"][0], ry = s.report["rocket"]["position"][1];

    auto [px, py] = s.Project(rx, ry);
    EXPECT_GT(s.picture->Matches(px, py, 12, ShapeColours("rocket")), 20) << "rocket at " << px << "," << py;

    // Under the ground line, beside the launch pad, is ground.
    auto [gx, gy] = s.Project(rx + 4, -4);
    EXPECT_GT(s.picture->Matches(gx, gy, 10, ShapeColours("groundLook")), 40) << "ground at " << gx << "," << gy;

    // Far above the rocket is sky, not rocket.
    auto [sx, sy] = s.Project(rx, ry + 12);
    EXPECT_EQ(s.picture->Matches(sx, sy, 6, ShapeColours("rocket"), 0.02f), 0);

    // The score and altitude labels draw their text, in their colours, where content puts them.
    for (const char* label : {"scoreText", "altitudeText"}) {
        auto [colour, at] = LabelSpot(label, s.picture->width(), s.picture->height());
        EXPECT_GT(s.picture->Matches(at.first, at.second, 25, {colour}, 0.12f), 10)
            << label << " at " << at.first << "," << at.second;
    }
}

TEST_F(WindowTest, TheRivalIsDrawnWhereItFlies) {
    // The rival crosses above the pad about four and a half seconds in.
    Shot s = Take("--level 1 --seed 2", 4.4);
    ASSERT_TRUE(s.picture->ok());
    float x = s.report["rival"]["position"][0], y = s.report["rival"]["position"][1];
    auto [px, py] = s.Project(x, y);
    ASSERT_TRUE(px > 0 && px < s.picture->width() && py > 0 && py < s.picture->height())
        << "the rival should be in view at " << x << "," << y;
    EXPECT_GT(s.picture->Matches(px, py, 12, ShapeColours("rival")), 15) << "rival at " << px << "," << py;
    // The two rockets are told apart by colour: the rival draws none of the player's.
    EXPECT_LT(s.picture->Matches(px, py, 6, ShapeColours("rocket"), 0.03f), 5);
}

TEST_F(WindowTest, TheSameRecordedRunDrawsTheSamePicture) {
    // Particles of the engines' bursts and the off-screen pointer's bob move with the clock;
    // at a fixed frame time that clock is the run's, so a picture of a run repeats.
    const std::string args = "--scene Level1 --pilot --level 2 --seed 3";
    Shot a = Take(args, 3);
    Shot b = Take(args, 3);
    ASSERT_TRUE(a.picture->ok() && b.picture->ok());
    ASSERT_EQ(a.picture->width(), b.picture->width());
    ASSERT_EQ(a.picture->height(), b.picture->height());
    int differing = 0;
    for (int y = 0; y < a.picture->height(); ++y)
        for (int x = 0; x < a.picture->width(); ++x) {
            Rgb p = a.picture->At(x, y), q = b.picture->At(x, y);
            if (p.r != q.r || p.g != q.g || p.b != q.b) ++differing;
        }
    EXPECT_EQ(differing, 0);
}

TEST_F(WindowTest, TheDemoFliesWithoutTouchingThePlayersProfile) {
    auto home = dir_ / "config";
    std::filesystem::create_directories(home);
    auto report = dir_ / "demo.json";
    std::string cmd = "XDG_CONFIG_HOME=" + home.string() + " " + ZEPH_BINARY +
                      " --demo --frame-dt 0.0166667 --seconds 6 --report " + report.string() + " 2>/dev/null";
    int st = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << cmd;
    std::ifstream in(report);
    Json r = Json::parse(in, nullptr, false);
    ASSERT_TRUE(r.is_object());
    EXPECT_NE(r["pilot"], "done") << "the pilot is flying the level";
    EXPECT_TRUE(r["rocket"]["startedFlying"]);
    EXPECT_TRUE(std::filesystem::is_empty(home)) << "nothing written to the player's own folder";
}

// The text of `key` in a shipped language table, "\n" pairs turned into line breaks.
std::string TableText(const std::string& language, const std::string& key) {
    std::ifstream in(std::string(ZEPH_SOURCE_CONTENT_DIR) + "/localization/" + language);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t sep = line.find_first_of("=\t");
        if (sep == std::string::npos) continue;
        auto trim = [](std::string s) {
            size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
            return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
        };
        if (trim(line.substr(0, sep)) != key) continue;
        std::string text = trim(line.substr(sep + 1)), out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
                out += '\n';
                ++i;
            } else {
                out += text[i];
            }
        }
        return out;
    }
    return "";
}

// A spot of a screen laid out around the middle of a W x H window: reference pixels from
// the centre (y up) to pixels.
std::pair<int, int> Centred(float x, float y, int w, int h) {
    float s = std::min(w / 1080.0f, h / 1920.0f);
    return {static_cast<int>(w / 2.0f + x * s), static_cast<int>(h / 2.0f - y * s)};
}

const Rgb kCard{0.07f, 0.1f, 0.22f}, kGold{1.0f, 0.74f, 0.22f}, kWhite{1, 1, 1};

TEST_F(WindowTest, TheDemoWearsItsBadgeAndLoadsNoAd) {
    Shot s = Take("--demo", 2.0);
    ASSERT_TRUE(s.picture->ok());
    ASSERT_TRUE(s.report.is_object());
    // The badge under the HUD's bar, on the left: red behind the word.
    auto [bx, by] = Centred(-500, 960 - 256, s.picture->width(), s.picture->height());
    EXPECT_GT(s.picture->Matches(bx, by, 4, {Rgb{0.78f, 0.2f, 0.27f}}, 0.15f), 30) << "badge at " << bx << "," << by;
    EXPECT_FALSE(s.report["ads"]["interstitialLoaded"].get<bool>()) << "no ad ever loads for the demo";
}

TEST_F(WindowTest, TheSettingsInJapaneseShowTheTablesTexts) {
    std::ofstream(dir_ / "open.txt") << "1 press menuButton\n";
    // Level 1: on level 0 the tutorial's first lesson lies over the menu button at 1 s.
    Shot s = Take("--level 1 --system-language 22 --script " + (dir_ / "open.txt").string(), 2.0);
    ASSERT_TRUE(s.picture->ok());
    ASSERT_TRUE(s.report.is_object());
    EXPECT_EQ(s.report["locale"]["current"], "Japanese");
    EXPECT_EQ(s.report["locale"]["stored"], 22);
    EXPECT_EQ(s.report["timeScale"], 0.0);
    EXPECT_EQ(s.report["texts"]["soundText"], TableText("Japanese", "soo"));
    EXPECT_EQ(s.report["texts"]["musicText"], TableText("Japanese", "muon"));
    auto panels = s.report["panels"];
    EXPECT_NE(std::find(panels.begin(), panels.end(), "settingsUI"), panels.end());
    const int w = s.picture->width(), h = s.picture->height();
    // The card, with white writing in its title and in the sound switch, and the gold
    // Back button below.
    auto [cx, cy] = Centred(-400, 0, w, h);
    EXPECT_GT(s.picture->Matches(cx, cy, 6, {kCard}, 0.06f), 60) << "card at " << cx << "," << cy;
    auto [tx, ty] = Centred(0, 640, w, h);
    EXPECT_GT(s.picture->Matches(tx, ty, 22, {kWhite}, 0.1f), 30) << "title at " << tx << "," << ty;
    auto [sx, sy] = Centred(60, 470, w, h);
    EXPECT_GT(s.picture->Matches(sx, sy, 20, {kWhite}, 0.1f), 25) << "sound label at " << sx << "," << sy;
    auto [bx, by] = Centred(-300, -590, w, h);
    EXPECT_GT(s.picture->Matches(bx, by, 8, {kGold}, 0.08f), 200) << "back button at " << bx << "," << by;
}

// A player who has named themselves: the game-over screen comes straight after the
// result (a player still without a name is asked for one there first).
void SeedNamedPlayer(const std::filesystem::path& profile) {
    std::filesystem::create_directories(profile);
    std::ofstream(profile / "device-id") << "window-test-device-01\n";
    backend::ServiceConfig config;
    config.titleIds = {"zephrana"};
    backend::GameService service(config, backend::OpenSqliteStorage((profile / "backend.sqlite").string()),
                                 std::make_unique<backend::MemoryRankIndex>());
    auto login = service.LoginWithDeviceId({"zephrana", "window-test-device-01", true});
    ASSERT_TRUE(login.ok());
    backend::UpdateUserDataRequest save;
    save.data["Character"] = R"({"_playerName":"Ann","_playerLevelNumber":1})";
    ASSERT_TRUE(service.UpdateUserData(login->sessionToken, save).ok());
}

TEST_F(WindowTest, TheGameOverScreenShowsItsBannerAndTheTablesTexts) {
    struct Case {
        const char* what;
        std::string args;
        const char* outcome;
        Rgb banner;
    };
    std::ofstream(dir_ / "crash.txt") << "0 Fire1 1\n0 Fire2 1\n0 Horizontal 1\n0 Horizontal2 1\n";
    const Case cases[] = {
        {"won", "--pilot --level 1 --seed 1", "won", {0.16f, 0.62f, 0.34f}},
        {"lost", "--level 3 --script " + (dir_ / "crash.txt").string(), "lost", {0.76f, 0.22f, 0.22f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // When the result shows, found headless at the same frame time; the picture is
        // taken once the card has grown in.
        auto report = dir_ / "decided.json";
        SeedNamedPlayer(dir_ / "p1");
        std::string cmd = std::string(ZEPH_BINARY) + " --headless --frame-dt 0.0166667 --until gameover " +
                          "--system-language 15 --profile " + (dir_ / "p1").string() + " --report " +
                          report.string() + " " + c.args + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::ifstream in(report);
        Json decided = Json::parse(in, nullptr, false);
        ASSERT_EQ(decided["outcome"], c.outcome);
        double at = decided["gameTime"].get<double>() + 0.6;
        std::filesystem::remove_all(dir_ / "p1");
        std::filesystem::remove_all(dir_ / "profile");
        SeedNamedPlayer(dir_ / "profile");

        Shot s = Take("--system-language 15 " + c.args, at);
        ASSERT_TRUE(s.picture->ok());
        ASSERT_EQ(s.report["outcome"], c.outcome);
        auto panels = s.report["panels"];
        EXPECT_NE(std::find(panels.begin(), panels.end(), "gameOverUI"), panels.end());
        if (std::string(c.outcome) == "won") {
            EXPECT_EQ(s.report["texts"]["winText"],
                      TableText("German", "lev") + " 1 " + TableText("German", "com"));
        }
        const int w = s.picture->width(), h = s.picture->height();
        auto [bx, by] = Centred(-360, 130, w, h);
        EXPECT_GT(s.picture->Matches(bx, by, 8, {c.banner}, 0.08f), 200) << "banner at " << bx << "," << by;
        auto [tx, ty] = Centred(0, std::string(c.outcome) == "won" ? 170 : 130, w, h);
        EXPECT_GT(s.picture->Matches(tx, ty, 24, {kWhite}, 0.1f), 30) << "banner title at " << tx << "," << ty;
        auto [px, py] = Centred(-300, -150, w, h);
        EXPECT_GT(s.picture->Matches(px, py, 8, {kGold}, 0.08f), 200) << "play again at " << px << "," << py;
        EXPECT_TRUE(s.report["buttons"].dump().find("ReloadLevel") != std::string::npos);
    }
}

TEST_F(WindowTest, TheWindowFitsALowScreenInItsPortraitShape) {
    // A screen 720 high: the window (960 tall where there is room) shrinks to the usable
    // height less a title bar, keeping the phone's shape.
    auto png = dir_ / "low.png";
    std::string cmd = "xvfb-run -a -s \"-screen 0 1280x720x24\" " + std::string(ZEPH_BINARY) +
                      " --frame-dt 0.0166667 --seconds 0.2 --profile " + (dir_ / "profile").string() +
                      " --screenshot " + png.string() + " >/dev/null 2>&1";
    int st = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << cmd;
    Picture p(png.string());
    ASSERT_TRUE(p.ok());
    EXPECT_LE(p.height(), 720 - 40);
    EXPECT_GE(p.height(), 600);
    EXPECT_NEAR(static_cast<double>(p.width()) / p.height(), 540.0 / 960.0, 0.01);
}

}  // namespace
}  // namespace zeph
