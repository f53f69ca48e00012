// Content files: templates with references and overrides build what they say, and every
// broken file is an error that names the file, the object and the field.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include "engine/content/content_store.h"
#include "platform/render.h"
#include "tests/test_support.h"

namespace zeph {
namespace {

using test::TempContent;
using test::TestWorld;

// Test component with a field for each kind of value these tests load: plain numbers, a flag, a
// text, a vector, a colour, a layer mask, a template's name, references to a transform, a
// component and an object, and a list of references. The tests write JSON entries of type Part and
// compare these members after the load. ShapeRenderer and the colliders come in only where a test
// needs lists of points or numeric limits.
struct Part : Component {
    float power = 1;
    int count = 0;
    bool armed = false;
    std::string label;
    Vec3 offset;
    Color tint;
    LayerMask mask;
    Prefab spawn;
    Ref<Transform> nozzle;
    Ref<Part> partner;
    Ref<GameObject> shadow;
    std::vector<Ref<GameObject>> extras;
    // The strings are the JSON keys and also the names the error messages quote, so renaming one
    // breaks both the scene texts and the expected messages below. A key that is not listed here
    // is refused, as the case with 'powr' shows.
    static void Describe(TypeBuilder<Part>& b) {
        b.Field("power", &Part::power)
            .Field("count", &Part::count)
            .Field("armed", &Part::armed)
            .Field("label", &Part::label)
            .Field("offset", &Part::offset)
            .Field("tint", &Part::tint)
            .Field("mask", &Part::mask)
            .Field("spawn", &Part::spawn)
            .Field("nozzle", &Part::nozzle)
            .Field("partner", &Part::partner)
            .Field("shadow", &Part::shadow)
            .Field("extras", &Part::extras);
    }
};

// Each TestWorld here takes this function so that "type":"Part" resolves. Without the registration
// the loads would end in the unknown component type error that the 'Nope' case expects.
void RegisterPart(ComponentRegistry& r) { r.Add<Part>("Part"); }

// Shared by the first test and by the ContentErrors cases, so a change here reaches both. The
// root's scale of 2 and the tip at height 1 put the nozzle 2 units from the root in the world, a
// distance the first test relies on. "nozzle":"tip" is an id inside the template itself.
const char* kEngineTemplate = R"({"version":1,"root":{
    "id":"engine","tag":"Engine","layer":"Rocket","scale":2,
    "components":[{"type":"Part","power":3,"nozzle":"tip","label":"engine"}],
    "children":[{"id":"tip","position":[0,1,0]}]}})";

// One rocket covers the whole path: its Part refers to a placed Engine and to a plain child, the
// placed Engine overrides one template field, and the spawn field later yields a second Engine at
// run time.
TEST(ContentTest, TemplatesResolveTheirOwnIdsAndTakeOverrides) {
    TempContent c({{"templates/Engine.json", kEngineTemplate},
                   {"scenes/S.json", R"({"version":1,"objects":[
        {"id":"rocket","position":[5,1,0],"rotation":90,"components":[
            {"type":"Part","count":7,"armed":true,"offset":[1,2],"tint":"#ff000080",
             "mask":["Rocket","Wall"],"spawn":"Engine","nozzle":"left/tip","partner":"left",
             "shadow":"shadow","extras":["left","shadow"]}],
         "children":[
            {"id":"left","template":"Engine","position":[-1,0,0],
             "components":[{"type":"Part","power":9}]},
            {"id":"shadow","active":false}]}]})"}});
    TestWorld t(c.root(), 1, RegisterPart);
    t.world->LoadSceneNow("S");
    // The scene gives this object an id but no name, so finding it by name also shows that the id
    // stands in for a missing name.
    GameObject* rocket = t.world->FindObjectByName("rocket");
    ASSERT_NE(rocket, nullptr);
    Part* p = rocket->GetComponent<Part>();
    EXPECT_EQ(p->count, 7);
    EXPECT_TRUE(p->armed);
    // The file gives two numbers, [1,2], and the third coordinate comes out as 0.
    EXPECT_EQ(p->offset, (Vec3{1, 2, 0}));
    // The last two hex digits of #ff000080 are the alpha: 0x80 is 128, so 128 / 255, about 0.502.
    EXPECT_NEAR(p->tint.a, 128 / 255.0f, 1e-6);
    // The names Rocket and Wall must arrive as layers 1 and 3. The check that layer 0 is absent
    // rules out a mask that simply holds everything.
    EXPECT_TRUE(p->mask.Contains(1) && p->mask.Contains(3) && !p->mask.Contains(0));
    EXPECT_EQ(p->spawn.name, "Engine");
    // ASSERT stops the test here, because the lines below go through this reference and would
    // crash on an unset one.
    ASSERT_TRUE(p->partner);
    EXPECT_EQ(p->partner->power, 9) << "the scene's entry overrides the template's field";
    EXPECT_EQ(p->partner->label, "engine") << "and keeps the fields it does not name";
    // The placing entry sets no tag, so this one comes from the template's root.
    EXPECT_EQ(p->partner->gameObject().tag, "Engine");
    ASSERT_TRUE(p->partner->nozzle) << "the template resolves its own inner id";
    // Compares addresses, not values: the path left/tip from the scene and the id tip from inside
    // the template must lead to the same Transform of the same instance.
    EXPECT_EQ(p->nozzle.get(), p->partner->nozzle.get()) << "the scene reaches it as left/tip";
    EXPECT_FALSE(p->shadow->activeSelf());
    EXPECT_EQ(p->extras.size(), 2u);

    // The engine sits at (-1,0) in a rocket turned 90 degrees at (5,1): world (5,0).
    Vec3 e = p->partner->transform().position();
    // Turning the local (-1,0) by 90 degrees gives (0,-1), and adding the rocket's (5,1) gives
    // (5,0). The rotation is worked out in floating point, hence the tolerance.
    EXPECT_NEAR(e.x, 5, 1e-5);
    EXPECT_NEAR(e.y, 0, 1e-5);

    // A fresh instance at a pose, with its own references.
    GameObject* made = t.world->Instantiate(p->spawn, {0, 10, 0}, Quat::FromZ(180));
    Part* mp = made->GetComponent<Part>();
    // The template's own 3, not the 9 that the scene's entry gave 'left': an override belongs to
    // its one instance and does not leak into the template.
    EXPECT_EQ(mp->power, 3);
    // The tip's local height of 1 becomes 2 under the root's scale, and the half turn points it
    // down, so it lies at 10 - 2 = 8.
    EXPECT_NEAR(mp->nozzle->position().y, 10 - 2, 1e-5) << "scaled by 2, turned upside down";
    EXPECT_NE(mp->nozzle.get(), p->nozzle.get());
}

// A scene's scenery is built once, at its load; what the game makes while it runs (a
// field's template and the templates inside it) is made from trees kept, with no file.
TEST(ContentTest, TemplatesASceneOnlyPlacesAreLetGoAndThoseTheGameMakesStay) {
    // The three templates differ in how they are reached. Tile is only placed by the scene, Engine
    // is only named by a spawn field, and Nozzle is both placed as 'spare' and nested inside
    // Engine. Dropping 'spare' would lose the case of a placed template that must stay.
    TempContent c({{"templates/Tile.json", R"({"version":1,"root":{"id":"tile","tag":"Tile"}})"},
                   {"templates/Nozzle.json", R"({"version":1,"root":{"id":"nozzle","tag":"Nozzle"}})"},
                   {"templates/Engine.json", R"({"version":1,"root":{"id":"engine","components":[{"type":"Part","power":3}],
                        "children":[{"id":"tip","template":"Nozzle","position":[0,1,0]}]}})"},
                   {"scenes/S.json", R"({"version":1,"objects":[
        {"id":"ground","name":"ground","template":"Tile"},
        {"id":"spare","template":"Nozzle"},
        {"id":"rocket","name":"rocket","components":[{"type":"Part","spawn":"Engine"}]}]})"}});
    TestWorld t(c.root(), 1, RegisterPart);
    World& w = *t.world;
    w.LoadSceneNow("S");
    ContentStore& store = w.content();
    // These three checks have to come before the Instantiate of Tile below, since that call reads
    // the template in again.
    EXPECT_FALSE(store.TemplateLoaded("Tile")) << "placed by the scene only";
    EXPECT_TRUE(store.TemplateLoaded("Engine")) << "a field names it";
    EXPECT_TRUE(store.TemplateLoaded("Nozzle")) << "placed, but also inside a template the game makes";
    ASSERT_NE(w.FindObjectByName("ground"), nullptr);
    EXPECT_EQ(w.FindObjectByName("ground")->tag, "Tile");

    // A placed template let go is read again if something asks for it.
    GameObject* tile = w.Instantiate("Tile", {3, 0, 0}, Quat{});
    // Tile was let go, so making one needs its file. This step therefore has to run before the
    // templates folder is deleted.
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->tag, "Tile");

    // The kept ones need no file, also after the scene loads again.
    w.LoadSceneNow("S");
    // With the folder gone, an Instantiate that succeeds can only have used trees held in memory.
    // Deleting it after the second load also shows that the reload left Engine and Nozzle kept.
    std::filesystem::remove_all(c.root() / "templates");
    // Looked up after the reload, so that the pointer belongs to the scene now loaded and not to
    // the one it replaced.
    Part* p = w.FindObjectByName("rocket")->GetComponent<Part>();
    GameObject* made = w.Instantiate(p->spawn, {0, 10, 0}, Quat{});
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetComponent<Part>()->power, 3);
    // The count is asserted first because the next line takes child 0. That child comes from
    // Nozzle, so the nested template had to be kept as well.
    ASSERT_EQ(made->transform.childCount(), 1);
    EXPECT_EQ(made->transform.GetChild(0)->gameObject().tag, "Nozzle");
}

// The number after @ counts from 0 among the components of the kind the field needs. Object 'a'
// has Parts with counts 1 and 2, so a@1 is the one with count 2, and that one's own partner a@0 is
// the one with count 1.
TEST(ContentTest, AnIndexPicksOneOfSeveralComponentsOfAKind) {
    TempContent c({{"scenes/S.json", R"({"version":1,"objects":[
        {"id":"a","components":[{"type":"Part","count":1},{"type":"Part","count":2,"partner":"a@0"}]},
        {"id":"b","components":[{"type":"Part","partner":"a@1"}]}]})"}});
    TestWorld t(c.root(), 1, RegisterPart);
    t.world->LoadSceneNow("S");
    Part* b = t.world->FindObjectByName("b")->GetComponent<Part>();
    ASSERT_TRUE(b->partner);
    EXPECT_EQ(b->partner->count, 2);
    EXPECT_EQ(b->partner->partner->count, 1);
}

// The references are looked up after the entries are read, so a pending lookup must not depend on
// where the list's elements were when it was noted. Replacing the list by a longer one frees the
// old buffer, and replacing it by an empty one leaves no element at all; the objects 'long' and
// 'short' cover the two.
TEST(ContentTest, AnInstanceMayReplaceATemplatesListOfReferences) {
    // The template's list of one is read first and its lookup waits; the instance's eight
    // then replace the list (a new buffer) before any lookup has run.
    TempContent c({{"templates/Rig.json", R"({"version":1,"root":{"id":"rig",
        "components":[{"type":"Part","extras":["inner"]}],"children":[{"id":"inner"}]}})"},
                   {"scenes/S.json", R"({"version":1,"objects":[
        {"id":"t0"},{"id":"t1"},{"id":"t2"},{"id":"t3"},{"id":"t4"},{"id":"t5"},{"id":"t6"},
        {"id":"rig","name":"long","template":"Rig","components":[{"type":"Part",
            "extras":["t0","t1","t2","t3","t4","t5","t6","rig/inner"]}]},
        {"id":"short","name":"short","template":"Rig","components":[{"type":"Part","extras":[]}]}]})"}});
    TestWorld t(c.root(), 1, RegisterPart);
    t.world->LoadSceneNow("S");
    Part* rig = t.world->FindObjectByName("long")->GetComponent<Part>();
    // The exact size is asserted because the loop and the check of element 7 index the list
    // without bounds checks.
    ASSERT_EQ(rig->extras.size(), 8u);
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(rig->extras[i]) << i;
        EXPECT_EQ(rig->extras[i]->name, "t" + std::to_string(i));
    }
    ASSERT_TRUE(rig->extras[7]);
    // The last entry is written from the scene's side as rig/inner, while the template calls the
    // same object just inner. Mixing it with seven scene objects shows that both kinds of id
    // resolve within one list.
    EXPECT_EQ(rig->extras[7]->name, "inner");
    // The template's waiting lookup of 'inner' was meant for element 0, which no longer exists
    // here; it must neither write there nor bring the element back.
    EXPECT_TRUE(t.world->FindObjectByName("short")->GetComponent<Part>()->extras.empty());
}

// A null in a list on an instance's entry keeps the template's element at that place, down
// into lists of lists: a tuft gives only the height of each blade's tip.
TEST(ContentTest, ANullOnAnInstanceKeepsTheTemplatesElement) {
    // Both instances use the same template but differ in length: 'a' gives as many points as the
    // template's three, 'b' gives four. The Part beside it tests the same rule on a vector, where
    // the entry is shorter than the template's list.
    TempContent c({{"templates/Tuft.json", R"({"version":1,"root":{"components":[
        {"type":"ShapeRenderer","shape":"polygon","points":[[0,-0.05],[0.14,-0.05],[-0.04,0.3]],"order":-3},
        {"type":"Part","offset":[1,2,3],"extras":[]}]}})"},
                   {"scenes/S.json", R"({"version":1,"objects":[
        {"id":"a","name":"a","template":"Tuft","components":[
            {"type":"ShapeRenderer","points":[null,null,[null,0.42]]},
            {"type":"Part","offset":[null,5]}]},
        {"id":"b","name":"b","template":"Tuft","components":[
            {"type":"ShapeRenderer","points":[null,[0.2,0],null,[7,8]]}]}]})"}});
    TestWorld t(c.root(), 1, RegisterPart);
    t.world->LoadSceneNow("S");
    auto* a = t.world->FindObjectByName("a")->GetComponent<ShapeRenderer>();
    ASSERT_EQ(a->points.size(), 3u);
    EXPECT_EQ(a->points[0], (Vec2{0, -0.05f}));
    EXPECT_EQ(a->points[1], (Vec2{0.14f, -0.05f}));
    // The entry's third point is [null,0.42]: the null keeps the template's x of -0.04, and 0.42
    // replaces its y of 0.3.
    EXPECT_EQ(a->points[2], (Vec2{-0.04f, 0.42f})) << "only the tip's height is the instance's";
    EXPECT_EQ(a->order, -3);
    // The template has [1,2,3] and the entry [null,5]. The null keeps the 1, the 5 replaces the 2,
    // and the 3 is not carried over because the entry stops after two numbers, which leaves z at
    // 0.
    EXPECT_EQ(t.world->FindObjectByName("a")->GetComponent<Part>()->offset, (Vec3{1, 5, 0}))
        << "the entry's list is the list: its length is the entry's";
    auto* b = t.world->FindObjectByName("b")->GetComponent<ShapeRenderer>();
    // A fourth point beyond the template's three is accepted because it is written out in full; a
    // null at that place would have nothing to keep.
    ASSERT_EQ(b->points.size(), 4u);
    EXPECT_EQ(b->points[1], (Vec2{0.2f, 0}));
    // The template's own tip height of 0.3, not the 0.42 given by 'a': what one instance overrides
    // does not show up in another.
    EXPECT_EQ(b->points[2], (Vec2{-0.04f, 0.3f}));
    EXPECT_EQ(b->points[3], (Vec2{7, 8}));
}

TEST(ContentTest, ANullWithNothingToKeepNamesWhatIsMissing) {
    struct Case {
        // More than a label: the loop looks for the words "plain" and "another" in it to decide
        // which template the object uses, so rewording a case can change what it tests.
        const char* what;
        std::string entry;
        const char* expected;
    };
    // Wraps the null in 30000 lists, far past the 8 levels the loader accepts. The expected result
    // is an ordinary ContentError about the depth.
    std::string deepNull = "null";
    for (int i = 0; i < 30000; ++i) deepNull = "[" + deepNull + "]";
    const Case cases[] = {
        // Once walked by recursion, a frame per level, past the end of the stack.
        {"a null deep inside lists", R"({"type":"Part","offset":)" + deepNull + "}", "field 'offset': lists nest more than 8 deep"},
        {"past the end of the template's list", R"({"type":"Part","extras":[null]})",
         "field 'extras': null at extras[0] keeps the template's value there, but the template's list has 0 element(s)"},
        {"a field the template leaves out", R"({"type":"Part","tint":[null,1,1]})",
         "field 'tint': null keeps the template's value, but the template does not set 'tint'"},
        {"a list where the template has a number", R"({"type":"Part","offset":[[null],2]})",
         "field 'offset': null at offset[0] keeps the template's value there, but the template has no list there"},
        {"on a plain object, as before", R"({"type":"Part","offset":[null,1]})",
         "field 'offset': expected a list of 2 to 3 numbers, item 0 is null"},
        {"on a template whose root is an instance of another", R"({"type":"Part","offset":[null,1]})",
         "field 'offset': null keeps a template's value only where the template's root writes the component itself"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string what = k.what;
        // "plain" gives an object without a template, and "another" gives Outer, whose root holds
        // no Part entry of its own but is an instance of T. The remaining cases use T, whose Part
        // sets offset and extras but not tint, which is what the case of the left-out field needs.
        const char* instanceOf = what.find("plain") != std::string::npos ? ""
                                 : what.find("another") != std::string::npos ? R"("template":"Outer",)"
                                                                              : R"("template":"T",)";
        TempContent c({{"templates/T.json", R"({"version":1,"root":{"components":[
            {"type":"Part","offset":[1,2,3],"extras":[]}]}})"},
                       {"templates/Outer.json", R"({"version":1,"root":{"template":"T"}})"},
                       {"scenes/S.json", std::string(R"({"version":1,"objects":[{"id":"x",)") + instanceOf +
                                             R"("components":[)" + k.entry + "]}]}"}});
        TestWorld t(c.root(), 1, RegisterPart);
        try {
            t.world->LoadSceneNow("S");
            // ADD_FAILURE and not FAIL, because FAIL would return from the test and the remaining
            // cases would not run.
            ADD_FAILURE() << "loaded";
        } catch (const ContentError& e) {
            EXPECT_NE(std::string(e.what()).find(k.expected), std::string::npos) << e.what();
            // The null stands in the instance's entry, so the message has to point at the scene
            // and its object, not at the template's file.
            EXPECT_NE(std::string(e.what()).find("S.json: object 'x'"), std::string::npos) << e.what();
        }
    }
}

struct BadCase {
    // Becomes the test's name through the lambda at the end of the table, so it has to be unique
    // and made of letters and digits, as gtest requires.
    const char* name;
    const char* scene;
    const char* expected;  // every fragment must be in the message
};

class ContentErrors : public ::testing::TestWithParam<BadCase> {};

// A scene made by code, kept for the life of the test program (BadCase holds pointers).
const char* Made(std::string text) {
    // A deque leaves its existing elements where they are when one is added at the end, so
    // pointers handed out earlier stay valid. A vector would move its strings as it grows, and
    // short texts held inside the string object would move with them.
    static std::deque<std::string> kept;
    return kept.emplace_back(std::move(text)).c_str();
}

// `value` inside `depth` lists.
std::string Nested(int depth, const std::string& value) {
    // Nested(2, "1") gives [[1]]. The brackets are written in one go, which keeps depths such as
    // 30000 cheap.
    return std::string(static_cast<size_t>(depth), '[') + value + std::string(static_cast<size_t>(depth), ']');
}

// Objects each the only child of the one before, `depth` in all.
std::string Chain(int depth) {
    // Starts from the innermost object and wraps it depth - 1 times, so Chain(1) is the single
    // object 'n'. No other object gets an id, so finding 'n' after a load proves that the deepest
    // one was built.
    std::string o = R"({"id":"n"})";
    for (int i = 1; i < depth; ++i) o = R"({"children":[)" + o + "]}";
    return R"({"version":1,"objects":[)" + o + "]}";
}

// A polygon collider on an object 'a' with the outline `points`.
std::string Outline(const std::string& points) {
    // The text in points goes in as raw JSON, so the caller supplies the outer brackets too.
    return R"({"version":1,"objects":[{"id":"a","components":[{"type":"PolygonCollider2D","points":)" + points + "}]}]}";
}

// `n` corners of a circle of radius 5.
std::string Circle(int n) {
    // The corners go round in order, so the outline never crosses itself and the number of points
    // is all that can be wrong with it. At 129 corners neighbours are about 0.24 apart, so the six
    // decimals of to_string do not make two of them coincide.
    std::string out = "[";
    for (int i = 0; i < n; ++i)
        out += (i ? "," : "") + std::string("[") + std::to_string(5 * std::cos(i * 2 * kPi / n)) + "," +
               std::to_string(5 * std::sin(i * 2 * kPi / n)) + "]";
    return out + "]";
}

// Runs once for each BadCase. The Engine template is written for all of them, because
// BadInTemplate places it and must fail on its own bad field rather than on a missing template.
TEST_P(ContentErrors, NameWhatIsWrong) {
    const BadCase& bc = GetParam();
    TempContent c({{"templates/Engine.json", kEngineTemplate}, {"scenes/Bad.json", bc.scene}});
    TestWorld t(c.root(), 1, RegisterPart);
    try {
        t.world->LoadSceneNow("Bad");
        FAIL() << "loaded without an error";
    } catch (const ContentError& e) {
        std::string msg = e.what();
        // Both parts are searched for as substrings, so a case may give just the telling piece of
        // its message, while the file's name is demanded of all of them.
        for (std::string frag : {std::string("Bad.json"), std::string(bc.expected)})
            EXPECT_NE(msg.find(frag), std::string::npos) << msg;
    }
    // Reached after the catch, so it checks the world that a failed load leaves behind. It matters
    // for scenes whose first objects are sound, such as RefLacksComponent, where 'a' has no fault
    // and still must not remain.
    EXPECT_EQ(t.world->ObjectCount(), 0u) << "a broken scene leaves nothing half built";
}

// Several cases sit just past a limit: 129 points against 128, 65 nested objects against 64, layer
// 32 against 31, and a@2 where the indexes are 0 and 1. In JSON 1e3 is a floating-point number, so
// an integer field refuses it although its value is whole. Of the outlines, the first has edges
// that meet at (1,1), the second runs back along its first edge from (4,0) to (2,0), and the third
// puts its point (2,0) on the edge from (0,0) to (4,0).
INSTANTIATE_TEST_SUITE_P(
    Cases, ContentErrors,
    ::testing::Values(
        BadCase{"NotJson", "{ not json", "not valid JSON"},
        BadCase{"NumberPastADouble", R"({"version":1,"objects":[{"id":"a","position":[1e400,0]}]})", "not valid JSON"},
        BadCase{"NoVersion", R"({"objects":[]})", "missing \"version\""},
        BadCase{"FutureVersion", R"({"version":9,"objects":[]})", "version 9"},
        BadCase{"UnknownComponent", R"({"version":1,"objects":[{"id":"a","components":[{"type":"Nope"}]}]})",
                "object 'a', component 'Nope': unknown component type"},
        BadCase{"UnknownField", R"({"version":1,"objects":[{"id":"a","components":[{"type":"Part","powr":1}]}]})",
                "object 'a', component 'Part': unknown field 'powr'"},
        BadCase{"WrongType", R"({"version":1,"objects":[{"id":"a","components":[{"type":"Part","power":"x"}]}]})",
                "field 'power': expected a number, got a text"},
        BadCase{"IntFromFloat", R"({"version":1,"objects":[{"id":"a","components":[{"type":"Part","count":1.5}]}]})",
                "field 'count': expected an integer"},
        BadCase{"DanglingRef", R"({"version":1,"objects":[{"id":"a","components":[{"type":"Part","shadow":"ghost"}]}]})",
                "field 'shadow': no object with id 'ghost'"},
        BadCase{"RefInList", R"({"version":1,"objects":[{"id":"a","components":[{"type":"Part","extras":["a","b"]}]}]})",
                "field 'extras'[1]: no object with id 'b'"},
        BadCase{"RefLacksComponent", R"({"version":1,"objects":[{"id":"a"},{"id":"b","components":[{"type":"Part","partner":"a"}]}]})",
                "object 'b', component 'Part', field 'partner': object 'a' has no component"},
        BadCase{"ComponentIndexTooHigh", R"({"version":1,"objects":[{"id":"a","components":[{"type":"Part"},{"type":"Part","partner":"a@2"}]}]})",
                "object 'a' has 2 component(s) of the kind this field needs, not a number 2"},
        BadCase{"MissingTemplate", R"({"version":1,"objects":[{"id":"a","components":[{"type":"Part","spawn":"Nope"}]}]})",
                "no template named 'Nope'"},
        BadCase{"PointOutOfRange",
                R"({"version":1,"objects":[{"id":"a","components":[{"type":"PolygonCollider2D","points":[[0,0],[1,0],[0,2e5]]}]}]})",
                "object 'a', component 'PolygonCollider2D', field 'points'[2]: 200000 is outside -100000 to 100000"},
        BadCase{"PointNotAPair",
                R"({"version":1,"objects":[{"id":"a","components":[{"type":"PolygonCollider2D","points":[[0,0],[1],[0,2]]}]}]})",
                "field 'points'[1]: expected a list of 2 numbers, got a list of 1"},
        BadCase{"UnknownLayer", R"({"version":1,"objects":[{"id":"a","layer":"Lava"}]})", "no layer named 'Lava'"},
        BadCase{"DuplicateId", R"({"version":1,"objects":[{"id":"a"},{"id":"a"}]})", "id 'a' is used twice"},
        BadCase{"UnknownObjectKey", R"({"version":1,"objects":[{"id":"a","positon":[0,0]}]})", "unknown key 'positon'"},
        BadCase{"ShortVector", R"({"version":1,"objects":[{"id":"a","position":[1]}]})", "position: expected a list of 2 to 3 numbers"},
        // A message quoting the whole value once wrote it out by recursion, as deep as the file nests.
        BadCase{"VersionNestedDeep", Made(R"({"version":)" + Nested(30000, "1") + R"(,"objects":[]})"),
                "version [[...]] is not one this build reads"},
        BadCase{"IntegerPastItsField", R"({"version":1,"objects":[{"id":"a","components":[{"type":"Part","count":1e3}]}]})",
                "field 'count': expected an integer"},
        BadCase{"FloatPastAFloat", R"({"version":1,"objects":[{"id":"a","components":[{"type":"Part","power":3.4028236e38}]}]})",
                "field 'power': 3.4028236e+38 is too large a number"},
        BadCase{"ColourOfFiveNumbers", R"({"version":1,"objects":[{"id":"a","components":[{"type":"Part","tint":[1,1,1,1,1]}]}]})",
                "field 'tint': expected a list of 3 to 4 numbers, got a list of 5"},
        BadCase{"Layer32", R"({"version":1,"objects":[{"id":"a","layer":32}]})", "a number from 0 to 31"},
        BadCase{"MaskOfLayer32", R"({"version":1,"objects":[{"id":"a","components":[{"type":"Part","mask":[0,32]}]}]})",
                "field 'mask': layers are names or numbers from 0 to 31"},
        BadCase{"Objects65Deep", Made(Chain(65)), "objects nest more than 64 deep"},
        BadCase{"OutlineThatCrossesItself", Made(Outline("[[0,0],[2,2],[2,0],[0,2]]")),
                "object 'a', component 'PolygonCollider2D', field 'points': the outline crosses itself: the edge from point 0 meets the edge from point 2"},
        BadCase{"OutlineThatFoldsBack", Made(Outline("[[0,0],[4,0],[2,0],[2,3]]")), "field 'points': the outline crosses itself"},
        BadCase{"OutlineTouchingItself", Made(Outline("[[0,0],[4,0],[4,4],[2,0],[0,4]]")), "field 'points': the outline crosses itself"},
        BadCase{"OutlineOfTooManyPoints", Made(Outline(Circle(129))), "field 'points': an outline takes at most 128 points, got 129"},
        BadCase{"BadInTemplate", R"({"version":1,"objects":[{"id":"a","template":"Engine","components":[{"type":"Part","armed":1}]}]})",
                "field 'armed': expected true or false"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ContentTest, ValuesAtTheEdgesOfTheirLimitsLoad) {
    // Each at the very end of what its check takes: a check one step too strict fails here.
    const std::string scene = R"({"version":1,"objects":[)"
                              R"({"id":"a","layer":31,"components":[{"type":"Part","power":3.4028234663852886e38,"count":2147483647,)"
                              R"("tint":[0,0.5,1,1],"mask":[0,31]}]},)"
                              R"({"id":"b","components":[{"type":"Part","power":-3.4028234663852886e38,"count":-2147483648},)"
                              R"({"type":"CircleCollider2D","radius":1e4},{"type":"RigidBody2D","linearDrag":1e4}]},)"
                              R"({"id":"c","position":[1e6,-1e6,0],"components":[{"type":"PolygonCollider2D","points":)" +
                              Circle(128) + R"(}]}]})";
    TempContent c({{"scenes/S.json", scene}, {"scenes/Deep.json", Chain(64)}});
    TestWorld t(c.root(), 1, RegisterPart);
    ASSERT_NO_THROW(t.world->LoadSceneNow("S"));
    Part* a = t.world->FindObjectByName("a")->GetComponent<Part>();
    // Exact equality is right here, since the double in the file is precisely the largest float
    // and nothing is rounded.
    EXPECT_EQ(a->power, std::numeric_limits<float>::max());
    EXPECT_EQ(a->count, std::numeric_limits<int>::max());
    // Layers 0 and 31 set the lowest and the highest bit: 0x00000001 | 0x80000000.
    EXPECT_EQ(a->mask.value, 0x80000001u);
    EXPECT_EQ(t.world->FindObjectByName("a")->layer, 31);
    // Lets the world run with the extreme values in it, so that accepting them at load is not all
    // that is tested. It comes before the next load so that scene S is the one running.
    t.Run(0.1);
    ASSERT_NO_THROW(t.world->LoadSceneNow("Deep"));
    EXPECT_NE(t.world->FindObjectByName("n"), nullptr);
}

TEST(ContentTest, AMessageQuotesAShortFlatExcerptOfTheValue) {
    // The excerpt goes one level down: inner lists and objects shrink to [...] and {...}, while an
    // empty one is shown as it is. A list stops after four items, which is why 5 and 6 are
    // missing. Text is cut at 40 bytes without splitting a character: after 39 letters the
    // two-byte é would end at byte 41, so it is dropped whole.
    struct Case {
        Json value;
        const char* shown;
    } cases[] = {
        {Json(1.5), "1.5"},
        {Json::parse(Nested(20000, "7")), "[[...]]"},
        {Json::parse("[1,[2],{\"a\":1},\"x\",5,6]"), "[1, [...], {...}, \"x\", ...]"},
        {Json::parse(R"({"k":[[1]],"l":{}})"), R"({"k": [...], "l": {}})"},
        {Json(std::string(100, 'z')), "\"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz...\""},
        {Json(std::string(39, 'a') + "\xC3\xA9" "b"), "\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa...\""},
    };
    for (const Case& k : cases) EXPECT_EQ(JsonExcerpt(k.value), k.shown);
}

// The scene is sound and the fault lies in the template, so the message must name Broken.json and
// the template's object 'r', not S.json and the 'x' that places it.
TEST(ContentTest, ErrorsInsideATemplateNameTheTemplateFile) {
    TempContent c({{"templates/Broken.json", R"({"version":1,"root":{"id":"r","components":[{"type":"Part","nozzle":"nowhere"}]}})"},
                   {"scenes/S.json", R"({"version":1,"objects":[{"id":"x","template":"Broken"}]})"}});
    TestWorld t(c.root(), 1, RegisterPart);
    try {
        t.world->LoadSceneNow("S");
        FAIL();
    } catch (const ContentError& e) {
        EXPECT_NE(std::string(e.what()).find("Broken.json: object 'r', component 'Part', field 'nozzle'"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_THROW(t.world->LoadSceneNow("../S"), ContentError) << "scene names stay inside content";
}

}  // namespace
}  // namespace zeph
