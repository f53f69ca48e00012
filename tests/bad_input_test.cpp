// Input that used to crash, abort or hang the game, run through the executable: each
// ends in its clear error (exit 2 for the command line, 3 for content) naming what is
// wrong, or the game plays on.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sys/wait.h>

#include "platform/json.h"
#include "tests/test_support.h"

namespace zeph {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status;
    std::string out;  // standard output and error together
};

Outcome RunGameBinary(const std::string& args) {
    // A hang is a failure of its own, reported as status 124 by timeout.
    std::string cmd = "timeout 120 " + std::string(ZEPH_BINARY) + " " + args + " 2>&1";
    Outcome r{-1, {}};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

// The shipped content, its scenes and templates copied so a case may break them; the
// large folders are linked.
class ContentCopy {
public:
    ContentCopy() : root_(test::MakeTempDir("badcontent")) {
        const fs::path shipped = ZEPH_SOURCE_CONTENT_DIR;
        fs::copy_file(shipped / "project.json", root_ / "project.json");
        fs::copy(shipped / "scenes", root_ / "scenes", fs::copy_options::recursive);
        fs::copy(shipped / "templates", root_ / "templates", fs::copy_options::recursive);
        for (auto& e : fs::directory_iterator(shipped))
            if (e.is_directory() && !fs::exists(root_ / e.path().filename()))
                fs::create_directory_symlink(e.path(), root_ / e.path().filename());
    }
    ~ContentCopy() { fs::remove_all(root_); }
    const fs::path& root() const { return root_; }

    // Sets `field` on the first component of `type` of the object `id` (in a scene), or
    // of the root (in a template, with an empty id).
    void Set(const std::string& file, const std::string& id, const std::string& type,
             const std::string& field, const Json& value) {
        Edit(file, [&](Json& doc) {
            std::function<Json*(Json&)> find = [&](Json& o) -> Json* {
                if (o.value("id", "") == id || id.empty())
                    for (auto& c : o["components"])
                        if (c["type"] == type) return &c;
                if (o.contains("children"))
                    for (auto& ch : o["children"])
                        if (Json* hit = find(ch)) return hit;
                return nullptr;
            };
            Json* c = nullptr;
            if (doc.contains("root")) c = find(doc["root"]);
            else
                for (auto& o : doc["objects"])
                    if ((c = find(o))) break;
            ASSERT_NE(c, nullptr) << file << " " << id << " " << type;
            (*c)[field] = value;
        });
    }
    void Edit(const std::string& file, const std::function<void(Json&)>& change) {
        Json doc = Json::parse(std::ifstream(root_ / file));
        change(doc);
        Write(file, doc.dump());
    }
    void Write(const std::string& file, const std::string& text) { std::ofstream(root_ / file) << text; }

private:
    fs::path root_;
};

// The one line that names a content error.
std::string ContentErrorLine(const std::string& out) {
    size_t at = out.find("zephrana: content error: ");
    if (at == std::string::npos) return "(no content error in: " + out + ")";
    return out.substr(at, out.find('\n', at) - at);
}

struct ContentCase {
    const char* name;
    std::function<void(ContentCopy&)> breakIt;
    std::vector<std::string> expected;  // every fragment must be in the message
};

TEST(BadInput, BrokenContentIsAContentErrorNamingWhatIsWrong) {
    // Each once aborted inside Box2D, read as an infinity, overflowed the stack or
    // passed start-up to fail later.
    const std::vector<ContentCase> cases = {
        {"negative linear drag", [](ContentCopy& c) { c.Set("scenes/Level1.json", "rocket", "RigidBody2D", "linearDrag", -1); },
         {"Level1.json: object 'rocket', component 'RigidBody2D', field 'linearDrag': -1 is outside 0 to"}},
        {"negative angular drag", [](ContentCopy& c) { c.Set("scenes/Level1.json", "rocket", "RigidBody2D", "angularDrag", -0.5); },
         {"field 'angularDrag': -0.5 is outside"}},
        {"negative friction", [](ContentCopy& c) { c.Set("scenes/Level1.json", "floor", "BoxCollider2D", "friction", -2); },
         {"object 'floor', component 'BoxCollider2D', field 'friction'"}},
        {"mass past a float", [](ContentCopy& c) { c.Set("scenes/Level1.json", "rival", "RigidBody2D", "mass", 1e39); },
         {"object 'rival', component 'RigidBody2D', field 'mass': 1e+39 is too large"}},
        {"shot power past a float", [](ContentCopy& c) { c.Set("templates/Projectile.json", "", "Projectile", "power", 1e39); },
         {"Projectile.json: object 'shot', component 'Projectile', field 'power'"}},
        {"negative shot power past a float", [](ContentCopy& c) { c.Set("templates/Projectile.json", "", "Projectile", "power", -1e39); },
         {"field 'power'"}},
        {"huge circle", [](ContentCopy& c) { c.Set("templates/Projectile.json", "", "CircleCollider2D", "radius", 1e20); },
         {"component 'CircleCollider2D', field 'radius': 1e+20 is outside 0 to"}},
        {"camera offset past a float", [](ContentCopy& c) { c.Set("scenes/Level1.json", "camera", "CameraControl", "offset", Json::array({0, 1e39, -20})); },
         {"object 'camera', component 'CameraControl', field 'offset'"}},
        {"objects nested 20000 deep", [](ContentCopy& c) {
             std::string deep = R"({"id":"n"})";
             for (int i = 0; i < 20000; ++i) deep = R"({"children":[)" + deep + "]}";
             // Spliced in as text: a JSON library's own writer recurses as deep as this.
             std::ifstream in(c.root() / "scenes/Level1.json");
             std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
             text.insert(text.find('[', text.find("\"objects\"")) + 1, deep + ",");
             c.Write("scenes/Level1.json", text);
         },
         {"Level1.json", "nest more than 64 deep"}},
        {"a scene of 30000 objects", [](ContentCopy& c) {
             c.Edit("scenes/Level1.json", [](Json& d) {
                 for (int i = 0; i < 30000; ++i) d["objects"].push_back(Json::object());
             });
         },
         {"Level1.json", "more than 20000 objects"}},
        {"no project.json", [](ContentCopy& c) { fs::remove(c.root() / "project.json"); },
         {"project.json: missing"}},
        {"a folder in place of a scene", [](ContentCopy& c) {
             fs::remove(c.root() / "scenes/Level1.json");
             fs::create_directory(c.root() / "scenes/Level1.json");
         },
         {"Level1.json: cannot be read (is a folder, not a file)"}},
        {"a template broken where only a crash reaches it", [](ContentCopy& c) { c.Set("templates/Explosion.json", "", "Explosion", "power", "strong"); },
         {"Explosion.json", "field 'power': expected a number"}},
        {"a template that is a folder", [](ContentCopy& c) {
             fs::remove(c.root() / "templates/Wreck.json");
             fs::create_directory(c.root() / "templates/Wreck.json");
         },
         {"Wreck.json: cannot be read (is a folder, not a file)"}},
        {"a template that is not JSON", [](ContentCopy& c) { c.Write("templates/Cloud4.json", "{\"version\": 1, \"root\": {"); },
         {"Cloud4.json: not valid JSON (", "parse error"}},
        {"templates in a link loop", [](ContentCopy& c) {
             fs::remove_all(c.root() / "templates");
             fs::create_directory_symlink(c.root() / "templates", c.root() / "templates");
         },
         {"templates/", "cannot be read", "symbolic links"}},
    };
    auto profile = test::MakeTempDir("badprofile");
    for (const ContentCase& bc : cases) {
        SCOPED_TRACE(bc.name);
        ContentCopy content;
        bc.breakIt(content);
        Outcome r = RunGameBinary("--headless --seconds 1 --profile " + profile.string() + " --content " + content.root().string());
        EXPECT_EQ(r.status, 3) << r.out;
        for (const std::string& frag : bc.expected) EXPECT_NE(r.out.find(frag), std::string::npos) << r.out;
        // Started in the level, its scene and templates are read ahead on another thread
        // (after the login they are not): the error must be the very same.
        Outcome direct = RunGameBinary("--headless --seconds 1 --scene Level1 --profile " + profile.string() +
                                       " --content " + content.root().string());
        EXPECT_EQ(direct.status, 3) << direct.out;
        EXPECT_EQ(ContentErrorLine(direct.out), ContentErrorLine(r.out));
    }
    fs::remove_all(profile);
}

TEST(BadInput, CommandLineNumbersOutsideTheirRangeAreRefused) {
    auto profile = test::MakeTempDir("badprofile");
    const std::string run = "--headless --profile " + profile.string() + " ";
    struct Case {
        std::string args;
        const char* expected;
    } cases[] = {
        // Each of these once ran forever or wrapped round.
        {"--frame-dt nan --seconds 1", "--frame-dt: must be a number from 0.0001 to 0.5, not 'nan'"},
        {"--seconds nan", "--seconds: must be a number"},
        {"--seconds 1e300", "--seconds: must be a number"},
        {"--seconds 2e17", "--seconds: must be a number"},
        {"--seconds inf", "--seconds: must be a number"},
        {"--level 1000000 --seconds 1", "--level: must be a whole number from 0 to 1000, not '1000000'"},
        {"--level 2.5 --seconds 1", "--level: must be a whole number from 0 to 1000, not '2.5'"},
        {"--system-language 43 --seconds 1", "--system-language: must be a whole number from 0 to 42, not '43'"},
        {"--controls mouse --seconds 1", "--controls"},
        // The message names only the flag given that needs the window.
        {"--screenshot x.png --seconds 1", "zephrana: --screenshot needs the window; drop --headless"},
        {"--demo --seconds 1", "zephrana: --demo needs the window; drop --headless"},
        {"--seed -1 --seconds 1", "--seed: must be a whole number from 0 to 18446744073709551615, not '-1'"},
        {"--seed 18446744073709551616 --seconds 1", "--seed"},
        {"--script " + profile.string() + " --seconds 1", "is a folder, not a file"},
        {"--script /dev/zero --seconds 1", "is not a regular file"},
    };
    for (auto& c : cases) {
        Outcome r = RunGameBinary(run + c.args);
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.args << "\n" << r.out;
    }
    // The ends of each range are taken.
    for (std::string ok : {"--seed 18446744073709551615 --seconds 0.1", "--level 1000 --seconds 0.05",
                           "--frame-dt 0.5 --seconds 1", "--frame-dt 0.0001 --seconds 0.01"})
        EXPECT_EQ(RunGameBinary(run + ok).status, 0) << ok;
    // A content path too long for the system is a content error, not a crash.
    Outcome longPath = RunGameBinary(run + "--seconds 1 --content /tmp/" + std::string(300, 'a'));
    EXPECT_EQ(longPath.status, 3) << longPath.out;
    EXPECT_NE(longPath.out.find("content error: "), std::string::npos) << longPath.out;
    fs::remove_all(profile);
}

TEST(BadInput, PreferencesThatAreADeviceOrAFolderLeaveTheGamePlaying) {
    for (const char* kind : {"device", "folder"}) {
        SCOPED_TRACE(kind);
        auto profile = test::MakeTempDir("badprofile");
        if (std::string(kind) == "device")
            fs::create_symlink("/dev/zero", profile / "prefs.json");
        else
            fs::create_directory(profile / "prefs.json");
        Outcome r = RunGameBinary("--headless --seconds 1 --report - --profile " + profile.string());
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("prefs: cannot read"), std::string::npos) << r.out;
        fs::remove_all(profile);
    }
}

}  // namespace
}  // namespace zeph
