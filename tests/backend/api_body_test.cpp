// The request-body parsers on their own: what each accepts, and the field each refusal names.
#include <gtest/gtest.h>

#include "server/api.h"

namespace zeph::server {
namespace {

using backend::ErrorCode;

TEST(CoreRequestBodies, RefusalsNameTheirField) {
    struct Case {
        BodyKind kind;
        std::string body;
        ErrorCode code;
        std::string field;
    };
    // Ten nested arrays are well-formed JSON, so a syntax error is not what gets this one refused.
    // Nesting depth and a top level that is not an object both report the field body.
    const std::string deep = std::string(10, '[') + std::string(10, ']');
    // The first row in the table has no bytes at all, and the second puts the raw bytes FF FE
    // inside a string, which is not valid UTF-8. An empty key is reported under data, because
    // there is no name to append after the dot. -2147483649 is one below the smallest 32-bit
    // integer, and 1e3 is refused although it equals 1000.
    const std::vector<Case> cases = {
        {BodyKind::Login, "", ErrorCode::InvalidRequest, "body"},
        {BodyKind::Login, "{\"titleId\":\"Z\",\"deviceId\":\"\xFF\xFE\"}", ErrorCode::InvalidRequest, "body"},
        {BodyKind::Login, deep, ErrorCode::InvalidRequest, "body"},
        {BodyKind::Login, "null", ErrorCode::InvalidRequest, "body"},
        {BodyKind::Login, R"({"deviceId":"device-0001"})", ErrorCode::InvalidRequest, "titleId"},
        {BodyKind::Login, R"({"titleId":"Z"})", ErrorCode::InvalidRequest, "deviceId"},
        {BodyKind::Login, R"({"titleId":"Z","deviceId":"bad id here"})", ErrorCode::InvalidDeviceId, "deviceId"},
        {BodyKind::Login, R"({"titleId":"Z","deviceId":"device-0001","createAccount":1})", ErrorCode::InvalidRequest,
         "createAccount"},
        {BodyKind::UpdateUserData, R"({"data":[]})", ErrorCode::InvalidRequest, "data"},
        {BodyKind::UpdateUserData, R"({"data":{}})", ErrorCode::InvalidRequest, "data"},
        {BodyKind::UpdateUserData, R"({"data":{"Character":null}})", ErrorCode::InvalidRequest, "data.Character"},
        {BodyKind::UpdateUserData, R"({"data":{"":"x"}})", ErrorCode::InvalidKey, "data"},
        {BodyKind::UpdateUserData, R"({"data":{"K":"a\u0000b"}})", ErrorCode::InvalidRequest, "data.K"},
        {BodyKind::DisplayName, R"({"displayName":["Ann"]})", ErrorCode::InvalidRequest, "displayName"},
        {BodyKind::DisplayName, R"({"displayName":"\u0007"})", ErrorCode::InvalidDisplayName, "displayName"},
        {BodyKind::Statistics, R"({"statistics":{}})", ErrorCode::InvalidRequest, "statistics"},
        {BodyKind::Statistics, R"({"statistics":[1]})", ErrorCode::InvalidRequest, "statistics[0]"},
        {BodyKind::Statistics, R"({"statistics":[{"value":1}]})", ErrorCode::InvalidRequest, "statistics[0].name"},
        {BodyKind::Statistics, R"({"statistics":[{"name":"Score"}]})", ErrorCode::InvalidRequest, "statistics[0].value"},
        {BodyKind::Statistics, R"({"statistics":[{"name":"Score","value":"1"}]})", ErrorCode::InvalidRequest,
         "statistics[0].value"},
        {BodyKind::Statistics, R"({"statistics":[{"name":"Score","value":-2147483649}]})", ErrorCode::InvalidRequest,
         "statistics[0].value"},
        {BodyKind::Statistics, R"({"statistics":[{"name":"Score","value":1e3}]})", ErrorCode::InvalidRequest,
         "statistics[0].value"},
    };
    for (const auto& c : cases) {
        auto r = ParseRequestBody(c.kind, c.body);
        // This has to be fatal, since the lines below read error(), which has no meaning on a
        // result that succeeded.
        ASSERT_FALSE(r.ok()) << c.body;
        EXPECT_EQ(r.error().code, c.code) << c.body;
        EXPECT_EQ(r.error().field, c.field) << c.body;
        // Every refusal must also turn into JSON text, including the one for the body with invalid
        // UTF-8.
        EXPECT_FALSE(ErrorJson(r.error()).dump().empty());
    }
}

TEST(CoreRequestBodies, WellFormedBodiesGiveTheirValues) {
    // The unknown member x is accepted without complaint, so a client may send fields the parser
    // does not know.
    auto login = ParseRequestBody(BodyKind::Login, R"({"titleId":"Z","deviceId":"device-0001","createAccount":false,"x":1})");
    ASSERT_TRUE(login.ok());
    EXPECT_EQ(login->login.deviceId, "device-0001");
    EXPECT_FALSE(login->login.createAccount);
    // A data value is text that may itself look like JSON. One level of escaping is removed and
    // the inner text is kept as it is. An empty value is allowed, unlike an empty key.
    auto data = ParseRequestBody(BodyKind::UpdateUserData, R"({"data":{"Character":"{\"_score\":1}","PlayerData":""}})");
    ASSERT_TRUE(data.ok());
    EXPECT_EQ(data->data.at("Character"), R"({"_score":1})");
    EXPECT_EQ(data->data.at("PlayerData"), "");
    // Both ends of the 32-bit range are accepted, and the entries keep the order of the request.
    auto stats = ParseRequestBody(BodyKind::Statistics,
                                  R"({"statistics":[{"name":"Score","value":-2147483648},{"name":"B","value":2147483647}]})");
    ASSERT_TRUE(stats.ok());
    EXPECT_EQ(stats->statistics.at(0).value, INT32_MIN);
    EXPECT_EQ(stats->statistics.at(1).value, INT32_MAX);
}

}  // namespace
}  // namespace zeph::server
