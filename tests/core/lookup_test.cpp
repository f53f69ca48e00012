// The world's searches by type and its step lists give what a walk over every object in
// order would give: kinds by their base class, the world's order across kinds, components
// added later to older objects, hidden and removed objects left out; and only components
// with a step of their own are stepped, in that same order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/render.h"
#include "tests/test_support.h"

namespace zeph {
namespace {

using test::TempContent;
using test::TestWorld;

struct Marker : Component {
    std::string label;
};
struct RedMarker : Marker {};
struct BlueMarker : Marker {};

std::vector<std::string>* gSteps = nullptr;
struct Stepper : Component {
    std::string label;
    void FixedUpdate() override { gSteps->push_back(label + ".fixed"); }
    void Update() override { gSteps->push_back(label + ".frame"); }
};
struct Quiet : Component {};  // no step of its own

template <class T>
T* Add(GameObject* o, const std::string& label) {
    auto* c = o->AddComponent<T>();
    c->label = label;
    return c;
}

std::vector<std::string> Labels(const std::vector<Marker*>& found) {
    std::vector<std::string> out;
    for (auto* m : found) out.push_back(m->label);
    return out;
}

TEST(LookupTest, SearchesByTypeKeepTheWorldsOrderAcrossKinds) {
    TestWorld t;
    World& w = *t.world;
    GameObject* a = w.CreateObject("a");
    GameObject* b = w.CreateObject("b");
    GameObject* c = w.CreateObject("c");
    Add<RedMarker>(b, "b.red");
    Add<BlueMarker>(a, "a.blue");
    Add<RedMarker>(c, "c.red");
    Add<BlueMarker>(b, "b.blue");
    Add<RedMarker>(a, "a.red");  // added last, to the oldest object: still found first
    GameObject* hidden = w.CreateObject("hidden");
    Add<RedMarker>(hidden, "hidden.red");
    hidden->SetActive(false);

    EXPECT_EQ(Labels(w.FindObjectsOfType<Marker>()),
              (std::vector<std::string>{"a.blue", "a.red", "b.red", "b.blue", "c.red"}));
    EXPECT_EQ(w.FindObjectOfType<Marker>()->label, "a.blue");
    EXPECT_EQ(w.FindObjectOfType<RedMarker>()->label, "a.red");
    ASSERT_EQ(w.FindObjectsOfType<BlueMarker>().size(), 2u);

    // Removed now, or at the frame's end: gone from every search at once.
    w.DestroyImmediate(a);
    w.Destroy(c);
    EXPECT_EQ(Labels(w.FindObjectsOfType<Marker>()), (std::vector<std::string>{"b.red", "b.blue", "c.red"}));
    w.Frame(1.0 / 60);
    EXPECT_EQ(Labels(w.FindObjectsOfType<Marker>()), (std::vector<std::string>{"b.red", "b.blue"}));
    EXPECT_EQ(w.FindObjectOfType<RedMarker>()->label, "b.red");
    hidden->SetActive(true);
    EXPECT_EQ(Labels(w.FindObjectsOfType<Marker>()), (std::vector<std::string>{"b.red", "b.blue", "hidden.red"}));
    // A kind first met after the search was asked for is found too.
    GameObject* d = w.CreateObject("d");
    struct GreenMarker : Marker {};
    Add<GreenMarker>(d, "d.green");
    EXPECT_EQ(w.FindObjectsOfType<Marker>().back()->label, "d.green");
}

TEST(LookupTest, OnlyComponentsWithAStepAreSteppedInTheWorldsOrder) {
    std::vector<std::string> steps;
    gSteps = &steps;
    TestWorld t;
    World& w = *t.world;
    GameObject* a = w.CreateObject("a");
    a->AddComponent<Quiet>();
    GameObject* b = w.CreateObject("b");
    Add<Stepper>(b, "b");
    w.Frame(1.0 / 60);
    // An older object gains its first stepper: it steps before the newer one.
    Add<Stepper>(a, "a");
    steps.clear();
    w.Frame(0.02);
    EXPECT_EQ(steps, (std::vector<std::string>{"a.fixed", "b.fixed", "a.frame", "b.frame"}));
    b->SetActive(false);
    steps.clear();
    w.Frame(0.02);
    EXPECT_EQ(steps, (std::vector<std::string>{"a.fixed", "a.frame"}));
    gSteps = nullptr;
}

// A template is read once: its instances are built with its file gone.
TEST(LookupTest, InstancesOfATemplateNeedNotReadItsFileAgain) {
    TempContent content({{"templates/Spark.json",
                          R"({"version": 1, "root": {"id": "spark", "components": [{"type": "ShapeRenderer", "shape": "circle"}]}})"}});
    TestWorld t(content.root());
    World& w = *t.world;
    ASSERT_NE(w.Instantiate("Spark", {0, 0, 0}, Quat{}), nullptr);
    std::filesystem::remove_all(content.root() / "templates");
    GameObject* again = w.Instantiate("Spark", {1, 2, 0}, Quat{});
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->transform.position(), (Vec3{1, 2, 0}));
    EXPECT_NE(again->GetComponent<ShapeRenderer>(), nullptr);
}

}  // namespace
}  // namespace zeph
