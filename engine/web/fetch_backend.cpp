// The HTTP client of a zephrana-server in the browser (?backend=URL): the browser's fetch
// does the requests, one at a time in the order they were made, as the desktop's client
// does, so that a save is on the server before the read that follows it. Its answers come
// back on the page's thread and reach the game through the main loop. The server must
// allow the page's origin (its CORS setting). The session token lives only in this object.
// Its answers are read exactly as the desktop client reads them (answers.h): nothing the
// server sends is trusted.
#include <emscripten/fetch.h>

#include <cctype>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>

#include "engine/backend/answers.h"
#include "engine/backend/clients.h"
#include "platform/json.h"

namespace zeph {

namespace {

using namespace answers;

class FetchBackend final : public BackendClient {
public:
    explicit FetchBackend(std::string baseUrl) : baseUrl_(std::move(baseUrl)) {
        while (!baseUrl_.empty() && baseUrl_.back() == '/') baseUrl_.pop_back();
        if (baseUrl_.rfind("http://", 0) != 0 && baseUrl_.rfind("https://", 0) != 0)
            throw std::invalid_argument("the backend address must start with http:// or https://: " + baseUrl_);
        if (baseUrl_.find_first_of(" \t\r\n") != std::string::npos)
            throw std::invalid_argument("cannot use the backend address " + baseUrl_);
    }
    // A request under way finds no client when it ends: its answer is dropped.
    ~FetchBackend() override {
        if (current_) current_.release()->owner = nullptr;  // freed by its callback
    }

    std::string Describe() const override { return baseUrl_; }
    // The page's thread cannot wait for its own callbacks: only says whether all is done.
    bool WaitIdle(double) override { return !current_ && queue_.empty(); }

    void LoginWithAndroidDeviceID(const LoginWithAndroidDeviceIDRequest& request, ResultHandler<LoginResult> onResult,
                                  ErrorHandler onError) override {
        Json body{{"titleId", request.TitleId}, {"deviceId", request.AndroidDeviceId},
                  {"createAccount", request.CreateAccount}};
        const bool profile = request.InfoRequestParameters && request.InfoRequestParameters->GetPlayerProfile;
        Perform<LoginResult>(
            "POST", "/v1/login/device", Dump(body),
            [this, profile](const Json& j) { return ReadLogin(j, profile, token_); },
            std::move(onResult), std::move(onError));
    }

    void GetUserData(const GetUserDataRequest& request, ResultHandler<GetUserDataResult> onResult,
                     ErrorHandler onError) override {
        std::string path = "/v1/players/me/data";
        if (!request.Keys.empty()) {
            std::string keys;
            for (auto& k : request.Keys) keys += (keys.empty() ? "" : ",") + k;
            path += "?keys=" + Escape(keys);
        }
        Perform<GetUserDataResult>(
            "GET", path, "",
            ReadUserData,
            std::move(onResult), std::move(onError));
    }

    void UpdateUserData(const UpdateUserDataRequest& request, ResultHandler<UpdateUserDataResult> onResult,
                        ErrorHandler onError) override {
        Json body{{"data", request.Data}};
        Perform<UpdateUserDataResult>(
            "PATCH", "/v1/players/me/data", Dump(body), [](const Json&) { return UpdateUserDataResult{}; },
            std::move(onResult), std::move(onError));
    }

    void UpdateUserTitleDisplayName(const UpdateUserTitleDisplayNameRequest& request,
                                    ResultHandler<UpdateUserTitleDisplayNameResult> onResult,
                                    ErrorHandler onError) override {
        Json body{{"displayName", request.DisplayName}};
        Perform<UpdateUserTitleDisplayNameResult>(
            "PUT", "/v1/players/me/display-name", Dump(body),
            ReadDisplayName,
            std::move(onResult), std::move(onError));
    }

    void UpdatePlayerStatistics(const UpdatePlayerStatisticsRequest& request,
                                ResultHandler<UpdatePlayerStatisticsResult> onResult, ErrorHandler onError) override {
        Json stats = Json::array();
        for (auto& s : request.Statistics) stats.push_back({{"name", s.StatisticName}, {"value", s.Value}});
        Perform<UpdatePlayerStatisticsResult>(
            "POST", "/v1/players/me/statistics", Dump(Json{{"statistics", stats}}),
            [](const Json&) { return UpdatePlayerStatisticsResult{}; }, std::move(onResult), std::move(onError));
    }

    void GetLeaderboard(const GetLeaderboardRequest& request, ResultHandler<GetLeaderboardResult> onResult,
                        ErrorHandler onError) override {
        std::string path = "/v1/leaderboards/" + Escape(request.StatisticName) +
                           "?startPosition=" + std::to_string(request.StartPosition) +
                           "&maxResultsCount=" + std::to_string(request.MaxResultsCount);
        const int asked = request.MaxResultsCount;
        Perform<GetLeaderboardResult>(
            "GET", path, "", [asked](const Json& j) { return GetLeaderboardResult{Entries(j, asked)}; },
            std::move(onResult), std::move(onError));
    }

    void GetLeaderboardAroundPlayer(const GetLeaderboardAroundPlayerRequest& request,
                                    ResultHandler<GetLeaderboardAroundPlayerResult> onResult,
                                    ErrorHandler onError) override {
        std::string path = "/v1/leaderboards/" + Escape(request.StatisticName) +
                           "/around/me?maxResultsCount=" + std::to_string(request.MaxResultsCount);
        const int asked = request.MaxResultsCount;
        Perform<GetLeaderboardAroundPlayerResult>(
            "GET", path, "", [asked](const Json& j) { return GetLeaderboardAroundPlayerResult{Entries(j, asked)}; },
            std::move(onResult), std::move(onError));
    }

private:
    // One request: what to send, and what to do with the status and body that come back.
    struct Request {
        FetchBackend* owner = nullptr;
        std::string method, url, body;
        std::function<void(int status, const std::string& body)> done;
        // Kept alive while the fetch reads them.
        std::string authorization;
        std::vector<const char*> headers;
    };

    template <class R, class Read>
    void Perform(std::string method, std::string path, std::string body, Read read, ResultHandler<R> onResult,
                 ErrorHandler onError) {
        auto r = std::make_unique<Request>();
        r->owner = this;
        r->method = std::move(method);
        r->url = baseUrl_ + path;
        r->body = std::move(body);
        r->done = [this, read, onResult, onError](int status, const std::string& text) mutable {
            auto fail = [&](BackendError e) {
                Deliver([onError, e = std::move(e)] {
                    if (onError) onError(e);
                });
            };
            if (status == 0) {
                fail(Failure("ServiceUnavailable", "cannot reach the game server at " + baseUrl_));
                return;
            }
            if (std::optional<BackendError> e = TooLong(text.size())) {
                fail(std::move(*e));
                return;
            }
            if (status != 200) {
                fail(Refusal(status, text, ""));
                return;
            }
            BackendError error;
            std::optional<R> value = ReadBody<R>(text, read, error);
            if (!value) {
                fail(std::move(error));
                return;
            }
            Deliver([onResult, value = std::move(*value)] {
                if (onResult) onResult(value);
            });
        };
        queue_.push_back(std::move(r));
        Next();
    }

    void Next() {
        if (current_ || queue_.empty()) return;
        current_ = std::move(queue_.front());
        queue_.pop_front();
        Request& r = *current_;
        // The token as it is now: a login just answered has set it.
        r.headers = {"Content-Type", "application/json", "Accept", "application/json"};
        if (!token_.empty()) {
            r.authorization = "Bearer " + token_;
            r.headers.push_back("Authorization");
            r.headers.push_back(r.authorization.c_str());
        }
        r.headers.push_back(nullptr);
        emscripten_fetch_attr_t attr;
        emscripten_fetch_attr_init(&attr);
        std::snprintf(attr.requestMethod, sizeof attr.requestMethod, "%s", r.method.c_str());
        attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
        attr.requestHeaders = r.headers.data();
        if (!r.body.empty()) {
            attr.requestData = r.body.data();
            attr.requestDataSize = r.body.size();
        }
        // No request may hold the queue for long: a server that does not answer is an
        // error within seconds.
        attr.timeoutMSecs = 10000;
        attr.userData = current_.get();
        attr.onsuccess = Finished;
        attr.onerror = Finished;
        emscripten_fetch(&attr, r.url.c_str());
    }

    static void Finished(emscripten_fetch_t* fetch) {
        auto* r = static_cast<Request*>(fetch->userData);
        const int status = fetch->status;
        const std::string body(fetch->data ? fetch->data : "", fetch->data ? static_cast<size_t>(fetch->numBytes) : 0);
        emscripten_fetch_close(fetch);
        FetchBackend* self = r->owner;
        if (!self) {
            delete r;  // its client went first
            return;
        }
        std::unique_ptr<Request> done = std::move(self->current_);
        done->done(status, body);
        self->Next();
    }

    std::string baseUrl_;
    std::string token_;
    std::unique_ptr<Request> current_;
    std::deque<std::unique_ptr<Request>> queue_;
};

}  // namespace

std::unique_ptr<BackendClient> OpenHttpBackend(const std::string& baseUrl) {
    return std::make_unique<FetchBackend>(baseUrl);
}

}  // namespace zeph
