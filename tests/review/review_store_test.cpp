// The desktop's stand-in for the store's in-app review: answers later, on the main loop,
// with a token or an error code, as its settings say.
#include <gtest/gtest.h>

#include "platform/review.h"
#include "tests/test_support.h"

namespace zeph {
namespace {

using test::TempContent;
using test::TestWorld;

// The delays are fixed at 0.5 s for a request and 1 s for a launch; the run times in the test
// below are chosen around them.
std::string ReviewFile(const std::string& outcome) {
    return R"({"version":1,"storeHost":"store.example","outcome":")" + outcome +
           R"(","requestSeconds":0.5,"launchSeconds":1})";
}

TEST(ReviewStoreTest, RequestAndLaunchAnswerLaterWithATokenOrAnError) {
    struct Case {
        const char* outcome;
        ReviewErrorCode request, launch;
    };
    // With "fail" the request itself is refused, so the launch that follows carries an empty info
    // and gets InvalidRequest. With "failLaunch" the request yields a token and the error comes
    // only at the launch.
    for (Case c : {Case{"succeed", ReviewErrorCode::NoError, ReviewErrorCode::NoError},
                   Case{"fail", ReviewErrorCode::PlayStoreNotFound, ReviewErrorCode::InvalidRequest},
                   Case{"failLaunch", ReviewErrorCode::NoError, ReviewErrorCode::PlayStoreNotFound}}) {
        SCOPED_TRACE(c.outcome);
        TempContent content({{"services/review.json", ReviewFile(c.outcome)}});
        TestWorld t(content.root());
        ReviewService& store = t.world->review();
        EXPECT_EQ(store.storeHost(), "store.example");
        auto client = store.CreateReviewManager();
        // The callback captures these by reference and runs inside a later Run, so they have to
        // outlive the request.
        bool answered = false;
        ReviewErrorCode got{};
        ReviewInfo info;
        client->RequestReviewFlow([&](ReviewErrorCode code, ReviewInfo i) {
            answered = true;
            got = code;
            info = i;
        });
        EXPECT_FALSE(answered);
        // After 0.4 s the answer is still due; the further 0.2 s brings the total to 0.6 s, past
        // the 0.5 s delay.
        t.Run(0.4);
        EXPECT_FALSE(answered);
        t.Run(0.2);
        ASSERT_TRUE(answered);
        EXPECT_EQ(got, c.request);
        EXPECT_EQ(info.empty(), c.request != ReviewErrorCode::NoError);

        bool launched = false;
        client->LaunchReviewFlow(info, [&](ReviewErrorCode code) {
            launched = true;
            got = code;
        });
        t.Run(1.1);
        ASSERT_TRUE(launched);
        EXPECT_EQ(got, c.launch);
        // Both calls are recorded in order whatever their outcome, a refused request included.
        ASSERT_EQ(store.records().size(), 2u);
        EXPECT_EQ(store.records()[0].kind, "request");
        EXPECT_EQ(store.records()[1].kind, "launch");
    }
}

TEST(ReviewStoreTest, AHostThatIsNotAHostNameIsAContentError) {
    for (const char* host : {"evil.example/path?x=", "https://x", "", "a b"}) {
        SCOPED_TRACE(host);
        TempContent content({{"services/review.json", std::string(R"({"version":1,"storeHost":")") + host + "\"}"}});
        // Building the world is what must throw. The message has to name the field, so a content
        // error about something else does not pass.
        try {
            TestWorld t(content.root());
            ADD_FAILURE() << "accepted";
        } catch (const ContentError& e) {
            EXPECT_NE(std::string(e.what()).find("storeHost"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace zeph
