// The HTTP client of a zephrana-server (its API is server/API.md), requests made one at a
// time on a thread of its own. The session token lives only in this object's memory.
// Built as a module of its own (zephrana-http.so) that the game loads only when a server
// address is chosen: see http_module.cpp.
#include <httplib.h>

#include <stdexcept>

#include "engine/backend/clients.h"
#include "engine/backend/request_worker.h"
#include "platform/json.h"

namespace zeph {

namespace {

// The report is put together first, while `code` and `message` still hold their text; moving them
// earlier would leave it blank. For code "InvalidResponse" it reads "error: InvalidResponse", then
// a line starting with "message: ".
BackendError Failure(std::string code, std::string message) {
    std::string report = "error: " + code + "\nmessage: " + message;
    return BackendError{std::move(code), std::move(message), std::move(report)};
}

// Either `value` is set, or it is empty and `error` says why. Perform tests `value` alone, so a
// success may leave `error` blank.
template <class R>
struct Answer {
    std::optional<R> value;
    BackendError error;
};

// A field that is missing, null or not a string counts as not given, where `at` would throw and
// spoil the whole answer.
std::optional<std::string> OptionalString(const Json& j, const char* name) {
    auto it = j.find(name);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Everything but the display name is required. A missing field or a wrong type throws, which
// Exchange turns into InvalidResponse, so one bad entry fails the whole page and no partial list
// is delivered.
std::vector<PlayerLeaderboardEntry> Entries(const Json& body) {
    std::vector<PlayerLeaderboardEntry> out;
    for (auto& e : body.at("entries")) {
        PlayerLeaderboardEntry entry;
        entry.DisplayName = OptionalString(e, "displayName");
        entry.PlayerId = e.at("playerId").get<std::string>();
        entry.Position = e.at("position").get<int>();
        entry.StatValue = e.at("value").get<std::int32_t>();
        out.push_back(std::move(entry));
    }
    return out;
}

// Query values are only ever statistic names and numbers, but they are escaped all the same.
std::string Escape(const std::string& s) {
    // Bytes are taken as unsigned, so one above 127 gives an index from 8 to 15 for its high half
    // and not a negative one. A space (0x20) becomes %20 and a comma (0x2C) becomes %2C.
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += static_cast<char>(c);
        else out += {'%', hex[c >> 4], hex[c & 15]};
    }
    return out;
}

// The request methods build path and body on the caller's thread and hand Perform a small reader
// for the answer. The network exchange, the reading and the token are the worker's business; the
// handlers go back through Deliver.
class HttpBackend final : public BackendClient {
public:
    explicit HttpBackend(std::string baseUrl) : baseUrl_(std::move(baseUrl)) {
        while (!baseUrl_.empty() && baseUrl_.back() == '/') baseUrl_.pop_back();
        // rfind with position 0 can match only at the very start, so this is a prefix test. It
        // runs after the trailing slashes are gone, since the request paths bring their own
        // leading slash.
        if (baseUrl_.rfind("http://", 0) != 0 && baseUrl_.rfind("https://", 0) != 0)
            throw std::invalid_argument("the backend address must start with http:// or https://: " + baseUrl_);
        http_ = std::make_unique<httplib::Client>(baseUrl_);
        if (!http_->is_valid()) throw std::invalid_argument("cannot use the backend address " + baseUrl_);
        // No request may hold the game's worker for long: a server that does not answer is
        // an error within seconds, not a hang.
        http_->set_connection_timeout(5, 0);
        // Given as seconds and microseconds, so this is ten seconds.
        http_->set_read_timeout(10, 0);
        http_->set_write_timeout(10, 0);
    }
    // Jobs on the worker use http_, token_ and baseUrl_ through a plain `this`, so the worker has
    // to go while those members still exist.
    ~HttpBackend() override { worker_.reset(); }

    std::string Describe() const override { return baseUrl_; }
    bool WaitIdle(double seconds) override { return worker_->WaitIdle(seconds); }

    void LoginWithAndroidDeviceID(const LoginWithAndroidDeviceIDRequest& request, ResultHandler<LoginResult> onResult,
                                  ErrorHandler onError) override {
        Json body{{"titleId", request.TitleId}, {"deviceId", request.AndroidDeviceId},
                  {"createAccount", request.CreateAccount}};
        // Worked out here so that the job carries one flag and not a copy of the request.
        const bool profile = request.InfoRequestParameters && request.InfoRequestParameters->GetPlayerProfile;
        Perform<LoginResult>(
            "POST", "/v1/login/device", body.dump(),
            [this, profile](const Json& j) {
                // Runs on the worker, and every later request sends this token. An answer without
                // it throws and is reported as InvalidResponse.
                token_ = j.at("sessionToken").get<std::string>();
                LoginResult r;
                r.PlayerId = j.at("playerId").get<std::string>();
                r.NewlyCreated = j.value("newlyCreated", false);
                // The payload holds the player's identifier alone; no display name is read from
                // the login answer.
                if (profile) r.InfoResultPayload = PlayerProfile{r.PlayerId, std::nullopt};
                return r;
            },
            std::move(onResult), std::move(onError));
    }

    void GetUserData(const GetUserDataRequest& request, ResultHandler<GetUserDataResult> onResult,
                     ErrorHandler onError) override {
        std::string path = "/v1/players/me/data";
        // With no keys the query is left out altogether, so the server is not sent an empty list.
        if (!request.Keys.empty()) {
            std::string keys;
            // The list is joined first and escaped as a whole: "coins" and "level" become
            // "coins,level" and are sent as ?keys=coins%2Clevel.
            for (auto& k : request.Keys) keys += (keys.empty() ? "" : ",") + k;
            path += "?keys=" + Escape(keys);
        }
        Perform<GetUserDataResult>(
            "GET", path, "",
            [](const Json& j) {
                std::map<std::string, UserDataRecord> data;
                // Each record must have a string value, or the whole answer is refused. A missing
                // time stamp is read as 0.
                for (auto& [key, record] : j.at("data").items())
                    data[key] = {record.at("value").get<std::string>(), record.value("lastUpdatedMs", std::int64_t{0})};
                return GetUserDataResult{std::move(data)};
            },
            std::move(onResult), std::move(onError));
    }

    void UpdateUserData(const UpdateUserDataRequest& request, ResultHandler<UpdateUserDataResult> onResult,
                        ErrorHandler onError) override {
        Json body{{"data", request.Data}};
        // The reader ignores the body, yet Exchange still wants a JSON object in it: a 200 with an
        // empty body is reported as InvalidResponse.
        Perform<UpdateUserDataResult>(
            "PATCH", "/v1/players/me/data", body.dump(), [](const Json&) { return UpdateUserDataResult{}; },
            std::move(onResult), std::move(onError));
    }

    void UpdateUserTitleDisplayName(const UpdateUserTitleDisplayNameRequest& request,
                                    ResultHandler<UpdateUserTitleDisplayNameResult> onResult,
                                    ErrorHandler onError) override {
        Json body{{"displayName", request.DisplayName}};
        Perform<UpdateUserTitleDisplayNameResult>(
            "PUT", "/v1/players/me/display-name", body.dump(),
            [](const Json& j) { return UpdateUserTitleDisplayNameResult{j.at("displayName").get<std::string>()}; },
            std::move(onResult), std::move(onError));
    }

    void UpdatePlayerStatistics(const UpdatePlayerStatisticsRequest& request,
                                ResultHandler<UpdatePlayerStatisticsResult> onResult, ErrorHandler onError) override {
        // Made an array explicitly because a default Json is null: with no statistics the body
        // then holds an empty list. One statistic "wins" of 3 gives
        // {"statistics":[{"name":"wins","value":3}]}.
        Json stats = Json::array();
        for (auto& s : request.Statistics) stats.push_back({{"name", s.StatisticName}, {"value", s.Value}});
        Perform<UpdatePlayerStatisticsResult>(
            "POST", "/v1/players/me/statistics", Json{{"statistics", stats}}.dump(),
            [](const Json&) { return UpdatePlayerStatisticsResult{}; }, std::move(onResult), std::move(onError));
    }

    void GetLeaderboard(const GetLeaderboardRequest& request, ResultHandler<GetLeaderboardResult> onResult,
                        ErrorHandler onError) override {
        // The name is a path segment, so a slash in it must be escaped or it would change the
        // route. "best time" from position 0 with 10 results gives
        // /v1/leaderboards/best%20time?startPosition=0&maxResultsCount=10.
        std::string path = "/v1/leaderboards/" + Escape(request.StatisticName) +
                           "?startPosition=" + std::to_string(request.StartPosition) +
                           "&maxResultsCount=" + std::to_string(request.MaxResultsCount);
        Perform<GetLeaderboardResult>(
            "GET", path, "", [](const Json& j) { return GetLeaderboardResult{Entries(j)}; }, std::move(onResult),
            std::move(onError));
    }

    void GetLeaderboardAroundPlayer(const GetLeaderboardAroundPlayerRequest& request,
                                    ResultHandler<GetLeaderboardAroundPlayerResult> onResult,
                                    ErrorHandler onError) override {
        // "me" stands for the player of the session, whom the server can tell only from the token
        // in the header.
        std::string path = "/v1/leaderboards/" + Escape(request.StatisticName) +
                           "/around/me?maxResultsCount=" + std::to_string(request.MaxResultsCount);
        Perform<GetLeaderboardAroundPlayerResult>(
            "GET", path, "", [](const Json& j) { return GetLeaderboardAroundPlayerResult{Entries(j)}; },
            std::move(onResult), std::move(onError));
    }

private:
    // One request on the worker; `read` turns a 200 body into the result (on the worker,
    // where alone the token is touched).
    template <class R, class Read>
    void Perform(std::string method, std::string path, std::string body, Read read, ResultHandler<R> onResult,
                 ErrorHandler onError) {
        // Everything is copied into the job, handlers included, as the parameters are gone by the
        // time it runs.
        worker_->Run([=, this] {
            Answer<R> a = Exchange<R>(method, path, body, read);
            if (a.value) {
                // The handler may be empty, when the caller does not care for the outcome; that is
                // tested on the main loop, just before the call.
                Deliver([onResult, value = std::move(*a.value)] {
                    if (onResult) onResult(value);
                });
            } else {
                Deliver([onError, error = std::move(a.error)] {
                    if (onError) onError(error);
                });
            }
        });
    }

    // Sends one request and sorts the outcome: no answer at all, an answer other than 200, a 200
    // that cannot be read, or a result. Must run on the worker, since it reads the token and
    // `read` may replace it.
    template <class R, class Read>
    Answer<R> Exchange(const std::string& method, const std::string& path, const std::string& body, Read& read) {
        httplib::Headers headers;
        // Before the first login there is no token, and the header is left out rather than sent
        // with an empty one.
        if (!token_.empty()) headers.emplace("Authorization", "Bearer " + token_);
        auto send = [&]() -> httplib::Result {
            if (method == "GET") return http_->Get(path.c_str(), headers);
            if (method == "POST") return http_->Post(path.c_str(), headers, body, "application/json");
            if (method == "PATCH") return http_->Patch(path.c_str(), headers, body, "application/json");
            // PUT is what remains for any method not named above, so a new method needs a line of
            // its own before this one.
            return http_->Put(path.c_str(), headers, body, "application/json");
        };
        httplib::Result res = send();
        // No HTTP answer came, for instance because the connection was refused or timed out, so
        // there is no status or body to look at.
        if (!res)
            return {std::nullopt, Failure("ServiceUnavailable", "cannot reach the game server at " + baseUrl_ + " (" +
                                                                    httplib::to_string(res.error()) + ")")};
        // Parsing with exceptions off gives a discarded value for text that is not JSON. It is not
        // an object, so both branches below can test for it without a try.
        Json j = Json::parse(res->body, nullptr, false);
        if (res->status != 200) {
            // An error in the server's own form keeps its code and message. Anything else, such as
            // a proxy's HTML page with status 502, becomes ServiceUnavailable with the status in
            // the message.
            if (j.is_object() && j.contains("code") && j.contains("message")) {
                BackendError e{j.value("code", ""), j.value("message", ""), j.value("report", "")};
                if (e.report.empty()) e.report = "error: " + e.error + "\nmessage: " + e.errorMessage;
                return {std::nullopt, e};
            }
            return {std::nullopt, Failure("ServiceUnavailable", "the game server answered with status " +
                                                                    std::to_string(res->status))};
        }
        // Covers the reader too: a missing field or a wrong type in a 200 answer throws there and
        // ends as InvalidResponse.
        try {
            if (j.is_discarded() || !j.is_object()) throw std::runtime_error("not a JSON object");
            return {read(j), {}};
        } catch (const std::exception& e) {
            return {std::nullopt, Failure("InvalidResponse", std::string("the game server's answer cannot be read: ") + e.what())};
        }
    }

    // Not changed once the constructor is done, so Describe and the worker can both read it
    // without a lock.
    std::string baseUrl_;
    std::unique_ptr<httplib::Client> http_;
    std::string token_;
    std::unique_ptr<RequestWorker> worker_ = std::make_unique<RequestWorker>();
};

}  // namespace

}  // namespace zeph

// The module's one entry point: the client, or null and why not (no exception crosses
// the module's edge).
extern "C" __attribute__((visibility("default"))) zeph::BackendClient* zeph_open_http_backend(const char* baseUrl,
                                                                                           std::string* error) {
    // On success ownership passes to the caller as a raw pointer, which OpenHttpBackend puts
    // straight back into a unique_ptr. On failure `error` is written, so it must not be null.
    try {
        return std::make_unique<zeph::HttpBackend>(baseUrl).release();
    } catch (const std::exception& e) {
        *error = e.what();
    } catch (...) {
        *error = "cannot use the backend address " + std::string(baseUrl);
    }
    return nullptr;
}
