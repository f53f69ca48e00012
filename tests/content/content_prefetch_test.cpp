// The first scene's files read ahead on another thread: the load takes them from there,
// builds exactly what it builds from its own reads, and a broken file fails with the
// error the store's own read gives.
#include <gtest/gtest.h>

#include "engine/content/content_prefetch.h"
#include "engine/content/content_store.h"
#include "platform/scene.h"
#include "tests/test_support.h"

namespace zeph {
namespace {

namespace fs = std::filesystem;
using test::TempContent;
using test::TestWorld;

// Every live component in the world's order: its type, its object's name, tag, layer
// and place.
std::vector<std::string> Described(World& world) {
    std::vector<std::string> out;
    world.ForEachComponent([&](Component& c) {
        const GameObject& o = c.gameObject();
        const Vec3 p = o.transform.position();
        out.push_back(std::string(typeid(c).name()) + " " + o.name + " " + o.tag + " " + std::to_string(o.layer) + " " +
                      std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z));
    });
    return out;
}

TEST(ContentPrefetch, TheLevelIsBuiltFromFilesReadAheadAsFromItsOwnReads) {
    const fs::path shipped = ZEPH_SOURCE_CONTENT_DIR;
    std::vector<std::string> plain;
    {
        // One world at a time: the game's singletons belong to the first.
        TestWorld own(shipped);
        own.world->LoadSceneNow("Level1");
        plain = Described(*own.world);
    }
    ContentPrefetch ahead(shipped, "Level1");
    TestWorld read(shipped);
    read.world->content().SetPrefetch(&ahead);
    read.world->LoadSceneNow("Level1");
    // The scene, its scenery and screens, and the templates its fields name.
    EXPECT_GT(ahead.taken(), 20u);
    EXPECT_EQ(Described(*read.world), plain);
    // Taken for that load only: a shot fired later is built from the kept template.
    read.world->Instantiate("Projectile", {}, Quat::Identity(), nullptr);
    EXPECT_GT(ahead.taken(), 20u);
}

TEST(ContentPrefetch, AFileItHasNotMetOrHandedOverIsTheCallersToRead) {
    const fs::path shipped = ZEPH_SOURCE_CONTENT_DIR;
    ContentPrefetch ahead(shipped, "Level1");
    ContentStore store(shipped);
    const fs::path scene = store.ScenePath("Level1");
    std::optional<Json> tree = ahead.Take(scene);
    ASSERT_TRUE(tree);
    EXPECT_EQ(*tree, store.File(scene));
    EXPECT_FALSE(ahead.Take(scene));
    EXPECT_FALSE(ahead.Take(store.ScenePath("Loading")));
    ahead.Finish();
    EXPECT_FALSE(ahead.Take(store.TemplatePath("Cloud3")));
    EXPECT_EQ(ahead.taken(), 1u);

    // A name that is not a plain file name reads nothing.
    ContentPrefetch outside(shipped, "../scenes/Level1");
    EXPECT_FALSE(outside.Take(shipped / "scenes" / ".." / "scenes" / "Level1.json"));
}

TEST(ContentPrefetch, ABrokenFileFailsWithTheStoresOwnError) {
    TempContent content({
        {"scenes/S.json", R"({"version": 1, "objects": [{"id": "a", "template": "Bad"}, {"template": "Late"}]})"},
        {"templates/Bad.json", R"({"version": 1, "root": {"components": [)"},
        {"templates/Late.json", R"({"version": 2, "root": {}})"},
    });
    std::map<std::string, std::string> own;
    for (const char* name : {"Bad", "Late"}) {
        ContentStore store(content.root());
        try {
            store.Template(name);
            ADD_FAILURE() << name << " read without an error";
        } catch (const ContentError& e) {
            own[name] = e.what();
        }
    }
    ContentPrefetch ahead(content.root(), "S");
    ContentStore store(content.root());
    ASSERT_TRUE(ahead.Take(store.ScenePath("S")));
    for (const char* name : {"Bad", "Late"}) {
        SCOPED_TRACE(name);
        try {
            ahead.Take(store.TemplatePath(name));
            ADD_FAILURE() << "taken without an error";
        } catch (const ContentError& e) {
            EXPECT_EQ(e.what(), own[name]);
        }
    }

    // Through a world, the load fails as it does without the read-ahead.
    std::string plainError, aheadError;
    try {
        TestWorld w(content.root());
        w.world->LoadSceneNow("S");
    } catch (const ContentError& e) {
        plainError = e.what();
    }
    try {
        ContentPrefetch again(content.root(), "S");
        TestWorld w(content.root());
        w.world->content().SetPrefetch(&again);
        w.world->LoadSceneNow("S");
    } catch (const ContentError& e) {
        aheadError = e.what();
    }
    EXPECT_NE(plainError.find("Bad.json: not valid JSON"), std::string::npos) << plainError;
    EXPECT_EQ(aheadError, plainError);
}

}  // namespace
}  // namespace zeph
