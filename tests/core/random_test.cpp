#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <set>
#include <vector>

#include "platform/random.h"

namespace zeph {
namespace {

TEST(Random, IntRangeExcludesUpperEndAndReachesEveryValue) {
    struct Case { int min, max; std::set<int> values; };
    const std::vector<Case> cases{
        {0, 3, {0, 1, 2}},
        {-2, 2, {-2, -1, 0, 1}},
        {5, 5, {5}},   // empty range gives its lower end
        {7, 3, {7}},   // so does a reversed one
        {INT_MAX - 1, INT_MAX, {INT_MAX - 1}},
    };
    Random rng(42);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "[" << c.min << ", " << c.max << ")");
        std::set<int> seen;
        for (int i = 0; i < 2000; ++i) seen.insert(rng.Range(c.min, c.max));
        EXPECT_EQ(seen, c.values);
    }
    // The widest range still stays inside int and uses both halves.
    bool negative = false, positive = false;
    for (int i = 0; i < 200; ++i) {
        int v = rng.Range(INT_MIN, INT_MAX);
        EXPECT_LT(v, INT_MAX);
        negative |= v < 0;
        positive |= v > 0;
    }
    EXPECT_TRUE(negative && positive);
}

TEST(Random, FloatRangeIncludesBothEnds) {
    Random rng(7);
    float lo = 1, hi = 0;
    for (int i = 0; i < 20000; ++i) {
        float v = rng.Value();
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_LT(lo, 0.01f);
    EXPECT_GT(hi, 0.99f);

    // Two adjacent floats: every draw is one end or the other, and both come up. Reversed
    // ends mean the same range.
    const float a = 1.0f, b = std::nextafter(1.0f, 2.0f);
    for (auto [first, second] : {std::pair{a, b}, std::pair{b, a}}) {
        std::set<float> seen;
        for (int i = 0; i < 200; ++i) seen.insert(rng.Range(first, second));
        EXPECT_EQ(seen, (std::set<float>{a, b}));
    }
    EXPECT_EQ(rng.Range(-3.5f, -3.5f), -3.5f);
}

TEST(Random, SameSeedReplaysSameSequence) {
    auto draw = [](Random& r) {
        std::vector<float> out;
        for (int i = 0; i < 50; ++i) {
            out.push_back(static_cast<float>(r.Range(0, 1000)));
            out.push_back(r.Range(-10.0f, 10.0f));
        }
        return out;
    };
    Random a(123456789), b(123456789);
    EXPECT_EQ(draw(a), draw(b));
    EXPECT_EQ(a.SeedValue(), 123456789u);

    // Reseeding rewinds, and seeds that differ only in the high bits give different runs.
    Random c(5);
    std::vector<float> low = draw(c);
    c.Seed(5 + (uint64_t{1} << 40));
    EXPECT_NE(draw(c), low);
    c.Seed(5);
    EXPECT_EQ(draw(c), low);
}

}  // namespace
}  // namespace zeph
