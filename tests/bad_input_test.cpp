// Input that used to crash, abort or hang the game, run through the executable: each
// ends in its clear error (exit 2 for the command line, 3 for content) naming what is
// wrong, or the game plays on.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>

#include "platform/json.h"
#include "tests/test_support.h"

namespace zeph {
namespace {

namespace fs = std::filesystem;

// Runs the built game as a child process against damaged content, out-of-range arguments and odd
// profile files, then judges it only by exit status and printed text. Each test walks a table or
// list of cases: it prepares a temporary folder, calls RunGameBinary, looks for message fragments
// in the output and removes the folder. Content cases go through ContentCopy, which gives each
// case a root of its own to damage before the game starts. Folders that are still links there must
// be swapped for copies before anything in them is changed.
struct Outcome {
    int status;
    std::string out;  // standard output and error together
};

// The arguments are pasted into a shell command line as they stand. A row may therefore quote a
// value with a space in it, and the paths passed in must hold nothing the shell would split or
// expand.
Outcome RunGameBinary(const std::string& args) {
    // A hang is a failure of its own, reported as status 124 by timeout.
    std::string cmd = "timeout 120 " + std::string(ZEPH_BINARY) + " " + args + " 2>&1";
    // Status -1 stays when the shell cannot be started. No case expects it, so that shows up as a
    // failed check and not as a pass.
    Outcome r{-1, {}};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    // The pipe is drained to its end before this wait. Waiting first could block for good once the
    // child had filled the pipe and was waiting for a reader.
    int st = pclose(p);
    // A death by signal becomes 128 plus the signal number, the same sum shells use, so an abort
    // (signal 6) reads as 134 and cannot be mistaken for exit 1, 2 or 3.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

// The shipped content, its scenes and templates copied so a case may break them; the
// large folders are linked.
class ContentCopy {
public:
    // The three copies come first because the loop after them links only folders whose name is not
    // yet in the root. In the other order scenes and templates would be links, and a case would
    // damage the shipped files.
    ContentCopy() : root_(test::MakeTempDir("badcontent")) {
        const fs::path shipped = ZEPH_SOURCE_CONTENT_DIR;
        fs::copy_file(shipped / "project.json", root_ / "project.json");
        fs::copy(shipped / "scenes", root_ / "scenes", fs::copy_options::recursive);
        fs::copy(shipped / "templates", root_ / "templates", fs::copy_options::recursive);
        // Only top-level folders are linked. A loose file beside project.json is left out of the
        // copy.
        for (auto& e : fs::directory_iterator(shipped))
            if (e.is_directory() && !fs::exists(root_ / e.path().filename()))
                fs::create_directory_symlink(e.path(), root_ / e.path().filename());
    }
    // remove_all deletes a symbolic link itself and does not follow it, so the shipped folders
    // behind the links survive.
    ~ContentCopy() { fs::remove_all(root_); }
    const fs::path& root() const { return root_; }

    // Sets `field` on the first component of `type` of the object `id` (in a scene), or
    // of the root (in a template, with an empty id).
    void Set(const std::string& file, const std::string& id, const std::string& type,
             const std::string& field, const Json& value) {
        // Finds the component inside the parsed tree and changes it there; Edit then writes the
        // whole document back. The component must already exist, though the field may be new.
        Edit(file, [&](Json& doc) {
            // Held in a std::function so that the lambda can call itself by name. The search goes
            // depth first, an object before its children, and gives a pointer into the document,
            // so the assignment below changes the tree and not a copy.
            std::function<Json*(Json&)> find = [&](Json& o) -> Json* {
                // An empty id matches every object, so the outermost one carrying the component
                // wins. An object with the right id but no such component does not end the search;
                // its children are still tried.
                if (o.value("id", "") == id || id.empty())
                    for (auto& c : o["components"])
                        if (c["type"] == type) return &c;
                if (o.contains("children"))
                    for (auto& ch : o["children"])
                        if (Json* hit = find(ch)) return hit;
                return nullptr;
            };
            // A template has a single "root" object, while a scene has a list under "objects" that
            // is tried in order until one of its trees holds a match.
            Json* c = nullptr;
            if (doc.contains("root")) c = find(doc["root"]);
            else
                for (auto& o : doc["objects"])
                    if ((c = find(o))) break;
            // A failed assertion returns from this lambda only: the test is marked as failed, Edit
            // writes the document back unchanged, and the case still runs.
            ASSERT_NE(c, nullptr) << file << " " << id << " " << type;
            (*c)[field] = value;
        });
    }
    // Parses the file, lets the callback change the tree and writes it out again through the JSON
    // library. It needs valid JSON to start from and a tree shallow enough for that library's
    // writer; other damage goes through Write.
    void Edit(const std::string& file, const std::function<void(Json&)>& change) {
        // The stream is a temporary that closes at the end of this statement, before Write opens
        // the same file and empties it.
        Json doc = Json::parse(std::ifstream(root_ / file));
        change(doc);
        Write(file, doc.dump());
    }
    // Replaces the whole file. A path below a linked folder would lead to the shipped file, so
    // only copied parts may be written.
    void Write(const std::string& file, const std::string& text) { std::ofstream(root_ / file) << text; }
    // The services' settings copied in place of the link to the shipped ones.
    void OwnServices() {
        // Removes the link, not what it points to. Were it left in place, the copy would go
        // through it into the shipped folder. This must run before any change under services.
        fs::remove(root_ / "services");
        fs::copy(fs::path(ZEPH_SOURCE_CONTENT_DIR) / "services", root_ / "services", fs::copy_options::recursive);
    }

private:
    fs::path root_;
};

// Reads the bytes unchanged, so two readings can be compared exactly. A file that cannot be opened
// gives an empty string.
std::string WholeFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The one line that names a content error.
std::string ContentErrorLine(const std::string& out) {
    // Cuts from the marker up to the line's end, leaving out other output that may differ between
    // runs. If the last line has no newline, the oversized count is clamped by substr and the rest
    // of the text is taken. Without a marker the whole output comes back in brackets, to be shown
    // by the failed comparison.
    size_t at = out.find("zephrana: content error: ");
    if (at == std::string::npos) return "(no content error in: " + out + ")";
    return out.substr(at, out.find('\n', at) - at);
}

// One row of the table: a name for the failure trace, the damage done to a new copy, and the text
// the error must hold.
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
             // Built from the inside out: each pass wraps the text so far in one more object, so
             // the first gives {"children":[{"id":"n"}]} and the last is 20000 levels above the
             // innermost object, far past the limit of 64.
             std::string deep = R"({"id":"n"})";
             for (int i = 0; i < 20000; ++i) deep = R"({"children":[)" + deep + "]}";
             // Spliced in as text: a JSON library's own writer recurses as deep as this.
             std::ifstream in(c.root() / "scenes/Level1.json");
             // The extra brackets around the first iterator stop the line from being read as a
             // function declaration.
             std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
             // Goes in just after the first '[' that follows "objects", making the deep object the
             // first in the list. The added comma relies on the list already holding at least one
             // object.
             text.insert(text.find('[', text.find("\"objects\"")) + 1, deep + ",");
             c.Write("scenes/Level1.json", text);
         },
         {"Level1.json", "nest more than 64 deep"}},
        {"a scene of 30000 objects", [](ContentCopy& c) {
             // The objects are empty and lie side by side, so the limit on their number is met and
             // not the one on depth. A tree this flat is no trouble for Edit.
             c.Edit("scenes/Level1.json", [](Json& d) {
                 for (int i = 0; i < 30000; ++i) d["objects"].push_back(Json::object());
             });
         },
         {"Level1.json", "more than 20000 objects"}},
        {"no project.json", [](ContentCopy& c) { fs::remove(c.root() / "project.json"); },
         {"project.json: missing"}},
        {"a folder in place of a scene", [](ContentCopy& c) {
             // The file has to go first, since a folder cannot be created over an existing file.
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
        {"a version nested 30000 deep", [](ContentCopy& c) {
             // Quoted whole in the message, it was written out a frame per level.
             c.Write("templates/Cloud3.json", R"({"version":)" + std::string(30000, '[') + "1" + std::string(30000, ']') +
                                                   R"(,"root":{}})");
         },
         {"Cloud3.json: version [[...]] is not one this build reads"}},
        {"a null nested 30000 deep on a template instance's field", [](ContentCopy& c) {
             std::ifstream in(c.root() / "templates/GroundDetailTile.json");
             std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
             const std::string blade = "[null, null, [null, 0.302]]";
             // The text must match the template to the very space. If it is not found, replace
             // throws on the npos position, so a reformatted template fails the test loudly and is
             // not run undamaged.
             text.replace(text.find(blade), blade.size(), std::string(30000, '[') + "null" + std::string(30000, ']'));
             c.Write("templates/GroundDetailTile.json", text);
         },
         {"GroundDetailTile.json: object #", "component 'ShapeRenderer', field 'points': lists nest more than 8 deep"}},
        {"a grass tuft's collider that crosses itself", [](ContentCopy& c) {
             c.Edit("templates/GrassTuft.json", [](Json& d) {
                 // The points run (-0.2, 0), (0.2, 0.001), (-0.2, 0.002) and so on. The closing
                 // edge also crosses the others, yet the expected message is about the count: 1000
                 // is over the 128 allowed, and that has to be reported first.
                 Json points = Json::array();
                 // A thousand corners zigzagging across each other, as a mutation made them.
                 for (int i = 0; i < 1000; ++i) points.push_back({(i % 2 ? 1.0 : -1.0) * 0.2, i * 0.001});
                 d["root"]["components"].push_back({{"type", "PolygonCollider2D"}, {"points", points}});
             });
         },
         {"GrassTuft.json: ", "component 'PolygonCollider2D', field 'points': an outline takes at most 128 points, got 1000"}},
        {"a grass tuft's collider that is a bow tie", [](ContentCopy& c) {
             c.Edit("templates/GrassTuft.json", [](Json& d) {
                 // The edge from (0,0) to (0.3,0.3) and the edge from (0.3,0) to (0,0.3) meet at
                 // (0.15,0.15). Four points are well within the count limit, so only the crossing
                 // can be reported. The component is added through Edit because Set changes only
                 // existing ones.
                 d["root"]["components"].push_back(
                     {{"type", "PolygonCollider2D"}, {"points", Json::parse("[[0,0],[0.3,0.3],[0.3,0],[0,0.3]]")}});
             });
         },
         {"GrassTuft.json: ", "component 'PolygonCollider2D', field 'points': the outline crosses itself"}},
        {"gravity past a float's reach", [](ContentCopy& c) {
             // 1e38 still fits in a float, whose largest value is about 3.4e38, so a plain
             // overflow check would let it through; the accepted range has to be narrower.
             c.Edit("project.json", [](Json& d) { d["physics2d"]["gravity"] = {0, 1e38}; });
         },
         {"project.json: \"physics2d\": \"gravity\" must be a list of two numbers"}},
        {"a physics step too short for the solver", [](ContentCopy& c) {
             // As a float this is a tiny number but not zero, so testing for a positive step would
             // not be enough to refuse it.
             c.Edit("project.json", [](Json& d) { d["fixedDeltaTime"] = 1e-45; });
         },
         {"project.json: \"fixedDeltaTime\" must be a number of seconds from 0.0001 to 0.5"}},
        {"the ad card broken where only an interstitial reaches it", [](ContentCopy& c) {
             c.Set("templates/AdCard.json", "", "AdCard", "countdownText", "nowhere");
         },
         {"AdCard.json: object 'adCard', component 'AdCard', field 'countdownText': no object with id 'nowhere'"}},
        {"the ad card naming no template", [](ContentCopy& c) {
             // Needed before the edit: services is a link until now, and the change would land in
             // the shipped ads.json.
             c.OwnServices();
             c.Edit("services/ads.json", [](Json& d) { d["card"] = "NoSuchCard"; });
         },
         {"services/ads.json: field 'card': no template named 'NoSuchCard'"}},
        {"a misspelt ads setting", [](ContentCopy& c) {
             // The key is misspelt on purpose. An unknown setting has to be an error, or a typing
             // slip would quietly leave the default in force.
             c.OwnServices();
             c.Edit("services/ads.json", [](Json& d) { d["interstitalSeconds"] = 3; });
         },
         {"services/ads.json: unknown setting 'interstitalSeconds'"}},
        {"the ads settings in a link loop", [](ContentCopy& c) {
             c.OwnServices();
             // The real file makes way for a link that points to itself. Following it can only end
             // in the system's error about too many levels of symbolic links, whose words the
             // expected text picks up.
             fs::remove(c.root() / "services/ads.json");
             fs::create_symlink(c.root() / "services/ads.json", c.root() / "services/ads.json");
         },
         {"services/ads.json: cannot be read", "symbolic links"}},
        {"the review settings in a link loop", [](ContentCopy& c) {
             c.OwnServices();
             fs::remove(c.root() / "services/review.json");
             fs::create_symlink(c.root() / "services/review.json", c.root() / "services/review.json");
         },
         {"services/review.json: cannot be read", "symbolic links"}},
        {"templates in a link loop", [](ContentCopy& c) {
             // Here the folder itself is the loop, so listing it fails before any single template
             // can be named.
             fs::remove_all(c.root() / "templates");
             fs::create_directory_symlink(c.root() / "templates", c.root() / "templates");
         },
         {"templates/", "cannot be read", "symbolic links"}},
    };
    auto profile = test::MakeTempDir("badprofile");
    for (const ContentCase& bc : cases) {
        SCOPED_TRACE(bc.name);
        // Made anew for each case and removed at the end of the pass, so one case's damage cannot
        // show up in the next.
        ContentCopy content;
        bc.breakIt(content);
        // The message names the file by the path a person can open.
        std::vector<std::string> expected = bc.expected;
        // Joins the content root to the front of the whole fragment: "services/ads.json: field
        // 'card'" becomes the full path followed by the same words. Fragments that start with a
        // bare file name stay as they are and match the tail of whatever path is printed.
        for (std::string& frag : expected)
            if (frag.starts_with("services/") || frag.starts_with("project.json")) frag = (content.root() / frag).string();
        Outcome r = RunGameBinary("--headless --seconds 1 --profile " + profile.string() + " --content " + content.root().string());
        // A soft check, so the second run below still happens and both outputs are reported.
        EXPECT_EQ(r.status, 3) << r.out;
        for (const std::string& frag : expected) EXPECT_NE(r.out.find(frag), std::string::npos) << r.out;
        // Started in the level, its scene and templates are read ahead on another thread
        // (after the login they are not): the error must be the very same.
        Outcome direct = RunGameBinary("--headless --seconds 1 --scene Level1 --profile " + profile.string() +
                                       " --content " + content.root().string());
        EXPECT_EQ(direct.status, 3) << direct.out;
        // Only the error lines are compared, because the two runs start in different places and
        // may print other things around them.
        EXPECT_EQ(ContentErrorLine(direct.out), ContentErrorLine(r.out));
    }
    fs::remove_all(profile);
}

TEST(BadInput, CommandLineNumbersOutsideTheirRangeAreRefused) {
    auto profile = test::MakeTempDir("badprofile");
    // Every row runs headless, and that is what makes the --screenshot and --demo rows fail. The
    // row's own flags are added at the end.
    const std::string run = "--headless --profile " + profile.string() + " ";
    // The single quotes in some rows are for the shell, which strips them and hands the game the
    // value with its space. 18446744073709551616 is 2 to the power of 64, one more than the
    // largest seed, and the accepted values further down include that largest one.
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
        // Read by CLI11 itself, a space passed on one side only and "0x10" was sixteen.
        {"--level ' 5' --seconds 1", "--level: must be a whole number from 0 to 1000, not ' 5'"},
        {"--level '5 ' --seconds 1", "--level: must be a whole number from 0 to 1000, not '5 '"},
        {"--system-language 0x10 --seconds 1", "--system-language: must be a whole number from 0 to 42, not '0x10'"},
        {"--system-language 43 --seconds 1", "--system-language"},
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
    // A file name of 300 characters is over the usual limit of 255, so the system gives an error
    // other than "not found". It has to end in status 3 like other content trouble, not in the
    // status 2 of a bad argument.
    EXPECT_EQ(longPath.status, 3) << longPath.out;
    EXPECT_NE(longPath.out.find("content error: "), std::string::npos) << longPath.out;
    fs::remove_all(profile);
}

// Reads the numbers back from the report that "--report -" prints, so what is checked is the value
// the game took and not just that it accepted the text.
TEST(BadInput, WholeNumbersOnTheCommandLineReadAsDecimal) {
    auto profile = test::MakeTempDir("badprofile");
    // "010" is ten, not eight as C reads it.
    Outcome r = RunGameBinary("--headless --seconds 0.05 --scene Level1 --level 010 --seed 010 --report - --profile " +
                              profile.string());
    ASSERT_EQ(r.status, 0) << r.out;
    // The comma belongs to the match: without it 100 would pass for 10.
    EXPECT_NE(r.out.find("\"level\": 10,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"seed\": 10,"), std::string::npos) << r.out;
    fs::remove_all(profile);
}

// What a profile may hold in place of its files: a named pipe (which blocked the start
// at open, for ever), a device (read whole) or a folder.
enum class Odd { Pipe, Device, Folder };

// Clears whatever has the name, then puts the odd thing there. The folder above it must already
// exist.
void PutInPlace(const fs::path& file, Odd odd) {
    fs::remove_all(file);
    // Nobody opens the other end, so a plain open for reading would wait without end; the timeout
    // in RunGameBinary turns that into status 124.
    if (odd == Odd::Pipe) ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    // Reading /dev/zero has no end, so a reader that wants the whole file would go on until memory
    // or time ran out.
    if (odd == Odd::Device) fs::create_symlink("/dev/zero", file);
    if (odd == Odd::Folder) fs::create_directory(file);
}

TEST(BadInput, ProfileFilesThatAreNotFilesNeverHoldTheStart) {
    struct Case {
        const char* file;
        Odd odd;
        int status;
        // An empty string is found in any output, so the analytics rows check only the status and
        // the login.
        const char* expected;  // in the output
    } cases[] = {
        {"device-id", Odd::Pipe, 0, "cannot be used; it was moved to"},
        {"device-id", Odd::Device, 0, "cannot be used; it was moved to"},
        {"backend.json", Odd::Pipe, 2, "backend.json: cannot be read (is not a regular file)"},
        {"backend.json", Odd::Device, 2, "backend.json: cannot be read (is not a regular file)"},
        {"backend.json", Odd::Folder, 2, "backend.json: cannot be read (is a folder, not a file)"},
        {"zephrana.log", Odd::Pipe, 0, "zephrana.log (is not a regular file)"},
        {"analytics.jsonl", Odd::Pipe, 0, ""},
        {"analytics.jsonl", Odd::Device, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + std::string(c.odd == Odd::Pipe ? " as a pipe" : c.odd == Odd::Device ? " as a device" : " as a folder"));
        auto profile = test::MakeTempDir("badprofile");
        PutInPlace(profile / c.file, c.odd);
        Outcome r = RunGameBinary("--headless --seconds 2 --report - --profile " + profile.string());
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
        // Status 0 alone could hide a game that ran without getting anywhere. The report must also
        // show that the login went through to its data; runs that were refused are not asked for
        // this.
        if (c.status == 0) EXPECT_NE(r.out.find("\"loginState\": \"dataApplied\""), std::string::npos) << r.out;
        fs::remove_all(profile);
    }
}

TEST(BadInput, ASaveDatabaseThatWillNotOpenIsAFailureNamingItAndIsLeftAsItWas) {
    struct Case {
        const char* what;
        // Receives the path where the database should be and puts something unusable there; the
        // profile folder around it exists already.
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"not a database", [](const fs::path& db) { std::ofstream(db) << std::string(8192, 'x'); }},
        {"a folder", [](const fs::path& db) { fs::create_directory(db); }},
        {"a database cut short", [](const fs::path& db) {
             // The first page of a real database, the rest gone.
             const fs::path whole = db.parent_path() / "whole";
             // Lets the game make a genuine database in a second profile inside the first, so the
             // bytes taken below follow the layout this build writes.
             ASSERT_EQ(RunGameBinary("--headless --seconds 1 --profile " + whole.string()).status, 0);
             std::ifstream in(whole / "backend.sqlite", std::ios::binary);
             std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
             // Keeps the 100 bytes of the SQLite file header and fills up to 4096 with 0x55. The
             // file still introduces itself as a database, but what follows the header is no use,
             // unlike the first case, where even the header is wrong.
             std::ofstream(db, std::ios::binary) << bytes.substr(0, 100) + std::string(3996, '\x55');
             // Removed so that the profile under test holds nothing but the damaged database.
             fs::remove_all(whole);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto profile = test::MakeTempDir("badprofile");
        const fs::path db = profile / "backend.sqlite";
        c.make(db);
        // Taken before the game runs, for the comparison at the end. A folder has no bytes to
        // compare and gives an empty string that is not used.
        const std::string before = fs::is_regular_file(db) ? WholeFile(db) : "";
        Outcome r = RunGameBinary("--headless --seconds 1 --profile " + profile.string());
        // Status 1 sets this apart from a bad argument (2) and bad content (3): the command was
        // right, but the saves cannot be used.
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("cannot open the game's save database " + db.string()), std::string::npos) << r.out;
        // The failure must not be worded as a mistake on the command line, which would send the
        // player looking in the wrong place.
        EXPECT_EQ(r.out.find("bad arguments"), std::string::npos) << r.out;
        if (fs::is_regular_file(db)) EXPECT_EQ(WholeFile(db), before) << "the saves are left for a person to mend";
        fs::remove_all(profile);
    }
}

// Unlike the save database, preferences can be done without: the game says it cannot read them,
// plays on and ends with status 0.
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
        // The warning is required as well, so that the loss of the settings does not go
        // unmentioned.
        EXPECT_NE(r.out.find("prefs: cannot read"), std::string::npos) << r.out;
        fs::remove_all(profile);
    }
}

}  // namespace
}  // namespace zeph
