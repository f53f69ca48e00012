// The answers both HTTP clients read (the desktop's and the browser's, which cannot run
// here): each broken answer is refused with its member named, and nothing of it is used.
#include <gtest/gtest.h>

#include "engine/backend/answers.h"

namespace zeph {
namespace {

using namespace answers;

// Runs one reader through ReadBody and gives back the refusal's message, or an empty text when the
// body was accepted.
std::string Why(const std::function<void(const Json&)>& read, const std::string& body) {
    BackendError error;
    // The readers under test return nothing here, so a dummy 0 gives ReadBody<int> its result.
    auto run = [&](const Json& j) {
        read(j);
        return 0;
    };
    return ReadBody<int>(body, run, error) ? std::string() : error.errorMessage;
}

TEST(SharedAnswers, BrokenAnswersAreRefusedNamingWhatIsWrong) {
    // Two rows are asked for, so the case with three must be refused.
    auto page = [](const Json& j) { Entries(j, 2); };
    auto data = [](const Json& j) { ReadUserData(j); };
    auto login = [](const Json& j) {
        std::string token;
        ReadLogin(j, false, token);
    };
    struct Case {
        std::function<void(const Json&)> read;
        std::string body, named;
    } cases[] = {
        {data, R"({"data": []})", "\"data\" is not an object"},
        {data, R"({"data": null})", "\"data\" is not an object"},
        {data, R"({})", "\"data\" is missing"},
        {data, R"({"data": {"Character": {"value": 4}}})", "\"value\" is not a text"},
        {data, R"({"data": {"Character": {"value": "x", "lastUpdatedMs": 1.5}}})", "\"lastUpdatedMs\" is not a whole"},
        {page, R"({"entries": [{"playerId": "A", "position": 1e300, "value": 1}]})", "\"position\" is not a whole"},
        {page, R"({"entries": [{"playerId": "A", "position": 2147483647, "value": 1}]})", "\"position\" is out of range"},
        {page, R"({"entries": [{"playerId": "A", "position": 0, "value": 4294967296}]})", "\"value\" is out of range"},
        {page, R"({"entries": [{},{},{}]})", "3 rows where 2 were asked"},
        {page, R"({"entries": {}})", "\"entries\" is not a list"},
        {page, R"({"entries": [{"playerId": "A", "position": 0, "value": 1, "displayName": 5}]})", "\"displayName\" is not a text"},
        {login, R"({"sessionToken": "a\r\nX: y", "playerId": "P"})", "\"sessionToken\" holds a character"},
        {login, R"({"sessionToken": 7, "playerId": "P"})", "\"sessionToken\" is not a text"},
        {login, R"({"sessionToken": "t", "playerId": null})", "\"playerId\" is not a text"},
        {data, "<html>busy</html>", "it is not a JSON object"},
    };
    // Only a fragment is looked for, so the wording around it may change.
    for (const Case& c : cases) EXPECT_NE(Why(c.read, c.body).find(c.named), std::string::npos) << c.body << ": " << Why(c.read, c.body);
    // What the API gives is read.
    EXPECT_EQ(Why(data, R"({"data": {}})"), "");
    // These are the edges that pass: a position one below the refused 2147483647, and the lowest
    // 32-bit value.
    EXPECT_EQ(Why(page, R"({"entries": [{"playerId": "A", "position": 2147483646, "value": -2147483648}]})"), "");
}

TEST(SharedAnswers, ErrorBodiesAreReadOnlyAsObjectsWithTexts) {
    EXPECT_EQ(Refusal(429, R"({"code": "TooManyRequests", "message": "slow down"})", "").error, "TooManyRequests");
    // Both members have the wrong type, so the error name and message come from the status, with
    // the third argument added at the end.
    BackendError odd = Refusal(500, R"({"code": 5, "message": ["x"]})", " (4 tries)");
    EXPECT_EQ(odd.error, "ServiceUnavailable");
    EXPECT_EQ(odd.errorMessage, "the game server answered with status 500 (4 tries)");
    EXPECT_EQ(Refusal(401, "<html>", "").error, "NotAuthenticated");
    // The limit itself is still allowed; one byte more is refused.
    EXPECT_FALSE(TooLong(kMaxAnswerBody));
    ASSERT_TRUE(TooLong(kMaxAnswerBody + 1));
    EXPECT_EQ(TooLong(kMaxAnswerBody + 1)->error, "InvalidResponse");
}

}  // namespace
}  // namespace zeph
