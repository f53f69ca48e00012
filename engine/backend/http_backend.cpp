// The HTTP client of a zephrana-server (its API is server/API.md), requests made one at a
// time on a thread of its own. The session token lives only in this object's memory.
// Built as a module of its own (zephrana-http.so) that the game loads only when a server
// address is chosen: see http_module.cpp.
//
// Nothing the server sends is trusted: its answers are read as the browser's client reads
// them (answers.h: types and ranges checked, a body over 4 MiB or a page with more rows
// than were asked refused), and a request that has not been answered within 8 s is cut off like
// a refused connection. Whatever comes back, the game gets an error it can log, never an
// exception. A session that expired is renewed by logging the same device in again, once,
// and the request is sent again; a busy or unreachable server is waited out (retry.h).
#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "engine/backend/answers.h"
#include "engine/backend/clients.h"
#include "engine/backend/request_worker.h"
#include "engine/backend/retry.h"
#include "platform/json.h"

namespace zeph {

namespace {

using namespace answers;

constexpr size_t kMaxBody = kMaxAnswerBody;
// One try of a request, from its connection to the last byte of its answer.
constexpr int kTryDeadlineMs = 8000;

// Cuts off the one try under way once its time is up, from a thread of its own: the
// client's own timeouts bound each read, and a server sending a byte now and then would
// otherwise hold a request as long as it liked.
class Watchdog {
public:
    explicit Watchdog(httplib::Client& http) : http_(http), thread_([this] { Loop(); }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void Arm(int ms) {
        std::lock_guard lock(mutex_);
        deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        armed_ = true;
        fired_ = false;
        wake_.notify_all();
    }
    // True when the try was cut off. After this returns no cut can come for it.
    bool Disarm() {
        std::lock_guard lock(mutex_);
        armed_ = false;
        return fired_;
    }
    // The client is closing: cut whatever is under way now.
    void CutNow() {
        std::lock_guard lock(mutex_);
        if (armed_) deadline_ = std::chrono::steady_clock::now();
        wake_.notify_all();
    }

private:
    void Loop() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (!armed_) {
                wake_.wait(lock);
                continue;
            }
            if (wake_.wait_until(lock, deadline_) == std::cv_status::timeout ||
                std::chrono::steady_clock::now() >= deadline_) {
                if (armed_ && std::chrono::steady_clock::now() >= deadline_) {
                    fired_ = true;
                    armed_ = false;
                    http_.stop();
                }
            }
        }
    }

    httplib::Client& http_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::chrono::steady_clock::time_point deadline_;
    bool armed_ = false, fired_ = false, stopping_ = false;
    std::thread thread_;
};

// What one try brought back.
struct Reply {
    int status = 0;  // 0: no answer
    std::string body;
    double retryAfter = -1;  // seconds, when the server said
    std::string failure;     // why there was no answer
};

class HttpBackend final : public BackendClient {
public:
    explicit HttpBackend(std::string baseUrl) : baseUrl_(std::move(baseUrl)) {
        while (!baseUrl_.empty() && baseUrl_.back() == '/') baseUrl_.pop_back();
        if (baseUrl_.rfind("http://", 0) != 0 && baseUrl_.rfind("https://", 0) != 0)
            throw std::invalid_argument("the backend address must start with http:// or https://: " + baseUrl_);
        http_ = std::make_unique<httplib::Client>(baseUrl_);
        if (!http_->is_valid()) throw std::invalid_argument("cannot use the backend address " + baseUrl_);
        // No request may hold the game's worker for long: a server that does not answer is
        // an error within seconds, not a hang.
        http_->set_connection_timeout(3, 0);
        http_->set_read_timeout(5, 0);
        http_->set_write_timeout(5, 0);
        watchdog_ = std::make_unique<Watchdog>(*http_);
    }
    ~HttpBackend() override {
        // Closing: no wait for a busy server, no new try, and the one under way cut off.
        // What could not go stays with the game, which sends it at the next start.
        pause_.Close();
        watchdog_->CutNow();
        worker_.reset();
        watchdog_.reset();
    }

    std::string Describe() const override { return baseUrl_; }
    bool WaitIdle(double seconds) override { return worker_->WaitIdle(seconds); }

    void LoginWithAndroidDeviceID(const LoginWithAndroidDeviceIDRequest& request, ResultHandler<LoginResult> onResult,
                                  ErrorHandler onError) override {
        Perform<LoginResult>(
            [this, request]() -> Outcome<LoginResult> {
                Outcome<LoginResult> out = Login(request);
                // The device is remembered for the renewals of its session.
                if (out.value) login_ = request;
                return out;
            },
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
        Session<GetUserDataResult>("GET", path, "", ReadUserData, std::move(onResult), std::move(onError));
    }

    void UpdateUserData(const UpdateUserDataRequest& request, ResultHandler<UpdateUserDataResult> onResult,
                        ErrorHandler onError) override {
        Json body{{"data", request.Data}};
        Session<UpdateUserDataResult>(
            "PATCH", "/v1/players/me/data", Dump(body), [](const Json&) { return UpdateUserDataResult{}; },
            std::move(onResult), std::move(onError));
    }

    void UpdateUserTitleDisplayName(const UpdateUserTitleDisplayNameRequest& request,
                                    ResultHandler<UpdateUserTitleDisplayNameResult> onResult,
                                    ErrorHandler onError) override {
        Json body{{"displayName", request.DisplayName}};
        Session<UpdateUserTitleDisplayNameResult>(
            "PUT", "/v1/players/me/display-name", Dump(body),
            ReadDisplayName,
            std::move(onResult), std::move(onError));
    }

    void UpdatePlayerStatistics(const UpdatePlayerStatisticsRequest& request,
                                ResultHandler<UpdatePlayerStatisticsResult> onResult, ErrorHandler onError) override {
        Json stats = Json::array();
        for (auto& s : request.Statistics) stats.push_back({{"name", s.StatisticName}, {"value", s.Value}});
        Session<UpdatePlayerStatisticsResult>(
            "POST", "/v1/players/me/statistics", Dump(Json{{"statistics", stats}}),
            [](const Json&) { return UpdatePlayerStatisticsResult{}; }, std::move(onResult), std::move(onError));
    }

    void GetLeaderboard(const GetLeaderboardRequest& request, ResultHandler<GetLeaderboardResult> onResult,
                        ErrorHandler onError) override {
        std::string path = "/v1/leaderboards/" + Escape(request.StatisticName) +
                           "?startPosition=" + std::to_string(request.StartPosition) +
                           "&maxResultsCount=" + std::to_string(request.MaxResultsCount);
        const int asked = request.MaxResultsCount;
        Session<GetLeaderboardResult>(
            "GET", path, "", [asked](const Json& j) { return GetLeaderboardResult{Entries(j, asked)}; },
            std::move(onResult), std::move(onError));
    }

    void GetLeaderboardAroundPlayer(const GetLeaderboardAroundPlayerRequest& request,
                                    ResultHandler<GetLeaderboardAroundPlayerResult> onResult,
                                    ErrorHandler onError) override {
        std::string path = "/v1/leaderboards/" + Escape(request.StatisticName) +
                           "/around/me?maxResultsCount=" + std::to_string(request.MaxResultsCount);
        const int asked = request.MaxResultsCount;
        Session<GetLeaderboardAroundPlayerResult>(
            "GET", path, "", [asked](const Json& j) { return GetLeaderboardAroundPlayerResult{Entries(j, asked)}; },
            std::move(onResult), std::move(onError));
    }

private:
    template <class R>
    struct Outcome {
        std::optional<R> value;
        BackendError error;
    };

    // Runs `work` on the worker and posts the one matching handler to the main loop. A
    // fault of ours or of the library is an error of the request, never the game's end.
    template <class R, class Work>
    void Perform(Work work, ResultHandler<R> onResult, ErrorHandler onError) {
        worker_->Run([this, work = std::move(work), onResult = std::move(onResult), onError = std::move(onError)] {
            Outcome<R> a;
            try {
                a = work();
            } catch (const std::exception& e) {
                a = {std::nullopt, Failure("Internal", std::string("the request failed: ") + e.what())};
            } catch (...) {
                a = {std::nullopt, Failure("Internal", "the request failed")};
            }
            if (a.value) {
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

    // A request of the logged-in player: renewed once by a fresh login when the server
    // no longer knows the session.
    template <class R, class Read>
    void Session(std::string method, std::string path, std::string body, Read read, ResultHandler<R> onResult,
                 ErrorHandler onError) {
        Perform<R>(
            [this, method = std::move(method), path = std::move(path), body = std::move(body), read]() -> Outcome<R> {
                Outcome<R> first = Exchange<R>(method, path, body, read);
                if (first.value || first.error.error != "NotAuthenticated" || !login_) return first;
                Outcome<LoginResult> again = Login(*login_);
                if (!again.value) return {std::nullopt, again.error};
                if (again.value->PlayerId != playerId_) {
                    // Never expected of a device's login; nothing is sent into another account.
                    return {std::nullopt, Failure("NotAuthenticated", "the session could not be renewed for the same player")};
                }
                return Exchange<R>(method, path, body, read);
            },
            std::move(onResult), std::move(onError));
    }

    Outcome<LoginResult> Login(const LoginWithAndroidDeviceIDRequest& request) {
        Json body{{"titleId", request.TitleId}, {"deviceId", request.AndroidDeviceId},
                  {"createAccount", request.CreateAccount}};
        const bool profile = request.InfoRequestParameters && request.InfoRequestParameters->GetPlayerProfile;
        std::string token;
        Outcome<LoginResult> out = Exchange<LoginResult>("POST", "/v1/login/device", Dump(body),
            [&](const Json& j) { return ReadLogin(j, profile, token); }, /*session=*/false);
        if (out.value) {
            token_ = token;
            playerId_ = out.value->PlayerId;
        }
        return out;
    }

    // One request with its tries: a busy or unreachable server is waited out (retry.h);
    // any other answer is final.
    template <class R, class Read>
    Outcome<R> Exchange(const std::string& method, const std::string& path, const std::string& body, Read&& read,
                        bool session = true) {
        Backoff backoff;
        for (;;) {
            Reply reply = pause_.closing() ? Reply{0, {}, -1, "the game is closing"} : Try(method, path, body, session);
            const bool busy = reply.status == 0 || reply.status == 429 || reply.status == 503;
            if (busy && !pause_.closing()) {
                if (std::optional<double> wait = backoff.Next(reply.retryAfter)) {
                    WaitingScope waiting(*this);
                    if (pause_.For(*wait)) continue;
                }
            }
            return Read_<R>(reply, read, backoff.tries());
        }
    }

    Reply Try(const std::string& method, const std::string& path, const std::string& body, bool session) {
        httplib::Request req;
        req.method = method;
        req.path = path;
        if (session && !token_.empty()) req.headers.emplace("Authorization", "Bearer " + token_);
        if (method != "GET") {
            req.headers.emplace("Content-Type", "application/json");
            req.body = body;
        }
        Reply reply;
        bool tooLong = false;
        req.content_receiver = [&](const char* data, size_t length, uint64_t, uint64_t) {
            if (reply.body.size() + length > kMaxBody) {
                tooLong = true;
                return false;
            }
            reply.body.append(data, length);
            return true;
        };
        watchdog_->Arm(kTryDeadlineMs);
        httplib::Result res = http_->send(req);
        const bool late = watchdog_->Disarm();
        if (tooLong) {
            // Not a busy server: the same request would bring the same answer.
            reply.status = -1;
            reply.failure = "the game server's answer is longer than " + std::to_string(kMaxBody >> 20) + " MiB";
            return reply;
        }
        if (late) {
            reply.failure = "the game server did not answer within " + std::to_string(kTryDeadlineMs / 1000) + " s";
            return reply;
        }
        if (!res) {
            reply.failure = "cannot reach the game server at " + baseUrl_ + " (" + httplib::to_string(res.error()) + ")";
            return reply;
        }
        reply.status = res->status;
        if (res->has_header("Retry-After")) {
            const std::string v = res->get_header_value("Retry-After");
            if (!v.empty() && v.size() <= 4 && std::all_of(v.begin(), v.end(), [](unsigned char c) { return std::isdigit(c); }))
                reply.retryAfter = std::stod(v);
        }
        return reply;
    }

    template <class R, class Read>
    Outcome<R> Read_(const Reply& reply, Read& read, int tries) {
        const std::string after = tries > 1 ? " (" + std::to_string(tries) + " tries)" : "";
        if (reply.status == -1) return {std::nullopt, Failure("InvalidResponse", reply.failure)};
        if (reply.status == 0) return {std::nullopt, Failure("ServiceUnavailable", reply.failure + after)};
        if (reply.status != 200) return {std::nullopt, Refusal(reply.status, reply.body, after)};
        Outcome<R> out;
        out.value = ReadBody<R>(reply.body, read, out.error);
        return out;
    }

    std::string baseUrl_;
    std::unique_ptr<httplib::Client> http_;
    // Touched on the worker only.
    std::string token_, playerId_;
    std::optional<LoginWithAndroidDeviceIDRequest> login_;
    Pause pause_;
    std::unique_ptr<Watchdog> watchdog_;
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
