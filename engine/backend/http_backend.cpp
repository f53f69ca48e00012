// The HTTP client of a zephrana-server (its API is server/API.md), requests made one at a
// time on a thread of its own. The session token lives only in this object's memory.
// Built as a module of its own (zephrana-http.so) that the game loads only when a server
// address is chosen: see http_module.cpp.
//
// Nothing the server sends is trusted: an answer is read only if every field has the
// type and range the API gives it, a body over 4 MiB or a page with more rows than were
// asked is refused, and a request that has not been answered within 8 s is cut off like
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

#include "engine/backend/clients.h"
#include "engine/backend/request_worker.h"
#include "engine/backend/retry.h"
#include "platform/json.h"

namespace zeph {

namespace {

// The longest answer read: the largest user data a player may hold (32 values of 64 KiB,
// escaped) fits with room to spare; a leaderboard page is a few kilobytes.
constexpr size_t kMaxBody = 4u << 20;
// One try of a request, from its connection to the last byte of its answer.
constexpr int kTryDeadlineMs = 8000;

BackendError Failure(std::string code, std::string message) {
    std::string report = "error: " + code + "\nmessage: " + message;
    return BackendError{std::move(code), std::move(message), std::move(report)};
}

// An answer that is not what the API says: the request fails with this as its reason.
struct BadAnswer : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const Json& Member(const Json& j, const char* name) {
    auto it = j.find(name);
    if (it == j.end()) throw BadAnswer(std::string("\"") + name + "\" is missing");
    return *it;
}

std::string Text(const Json& j, const char* name) {
    const Json& v = Member(j, name);
    if (!v.is_string()) throw BadAnswer(std::string("\"") + name + "\" is not a text");
    return v.get<std::string>();
}

std::int64_t Whole(const Json& v, const char* name, std::int64_t low, std::int64_t high) {
    std::int64_t n = 0;
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(high)) throw BadAnswer(std::string("\"") + name + "\" is out of range");
        n = static_cast<std::int64_t>(u);
    } else if (v.is_number_integer()) {
        n = v.get<std::int64_t>();
    } else {
        // A float is refused before any cast: a cast of 1e300 to an integer is undefined.
        throw BadAnswer(std::string("\"") + name + "\" is not a whole number");
    }
    if (n < low || n > high) throw BadAnswer(std::string("\"") + name + "\" is out of range");
    return n;
}

// A token or player identifier goes into a header or is shown: printable ASCII only, so
// that no answer can add a line to a request.
std::string Token(const Json& j, const char* name, size_t longest) {
    std::string t = Text(j, name);
    if (t.empty() || t.size() > longest) throw BadAnswer(std::string("\"") + name + "\" has a length the API never gives");
    for (unsigned char c : t)
        if (c <= 0x20 || c >= 0x7F) throw BadAnswer(std::string("\"") + name + "\" holds a character the API never gives");
    return t;
}

const Json& Object(const Json& j, const char* name) {
    const Json& v = Member(j, name);
    if (!v.is_object()) throw BadAnswer(std::string("\"") + name + "\" is not an object");
    return v;
}

std::vector<PlayerLeaderboardEntry> Entries(const Json& body, int asked) {
    const Json& entries = Member(body, "entries");
    if (!entries.is_array()) throw BadAnswer("\"entries\" is not a list");
    if (entries.size() > static_cast<size_t>(std::max(asked, 0)))
        throw BadAnswer("the page has " + std::to_string(entries.size()) + " rows where " + std::to_string(asked) +
                        " were asked for");
    std::vector<PlayerLeaderboardEntry> out;
    out.reserve(entries.size());
    for (const Json& e : entries) {
        if (!e.is_object()) throw BadAnswer("a leaderboard entry is not an object");
        PlayerLeaderboardEntry entry;
        if (auto it = e.find("displayName"); it != e.end() && !it->is_null()) {
            if (!it->is_string()) throw BadAnswer("\"displayName\" is not a text");
            entry.DisplayName = it->get<std::string>();
        }
        entry.PlayerId = Token(e, "playerId", 64);
        // Below the largest int, so that the place shown (position + 1) is one too.
        entry.Position = static_cast<int>(Whole(Member(e, "position"), "position", 0, std::numeric_limits<int>::max() - 1));
        entry.StatValue = static_cast<std::int32_t>(Whole(Member(e, "value"), "value", std::numeric_limits<std::int32_t>::min(),
                                                          std::numeric_limits<std::int32_t>::max()));
        out.push_back(std::move(entry));
    }
    return out;
}

// Query values are only ever statistic names and numbers, but they are escaped all the same.
std::string Escape(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += static_cast<char>(c);
        else out += {'%', hex[c >> 4], hex[c & 15]};
    }
    return out;
}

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
        Session<GetUserDataResult>("GET", path, "", [](const Json& j) {
            // Only an object is "no data" when empty: a list, null or a missing member is
            // not an answer, and must never make a returning player a new one.
            const Json& data = Object(j, "data");
            std::map<std::string, UserDataRecord> out;
            for (auto& [key, record] : data.items()) {
                if (!record.is_object()) throw BadAnswer("the record \"" + key + "\" is not an object");
                UserDataRecord r;
                r.Value = Text(record, "value");
                if (auto it = record.find("lastUpdatedMs"); it != record.end())
                    r.LastUpdatedMs = Whole(*it, "lastUpdatedMs", 0, std::numeric_limits<std::int64_t>::max());
                out[key] = std::move(r);
            }
            return GetUserDataResult{std::move(out)};
        }, std::move(onResult), std::move(onError));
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
            [](const Json& j) { return UpdateUserTitleDisplayNameResult{Text(j, "displayName")}; },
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

    // A name typed by the player may hold bytes that are not UTF-8: they go as U+FFFD.
    static std::string Dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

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
        Outcome<LoginResult> out = Exchange<LoginResult>("POST", "/v1/login/device", Dump(body), [&](const Json& j) {
            token = Token(j, "sessionToken", 512);
            LoginResult r;
            r.PlayerId = Token(j, "playerId", 64);
            if (auto it = j.find("newlyCreated"); it != j.end()) {
                if (!it->is_boolean()) throw BadAnswer("\"newlyCreated\" is not true or false");
                r.NewlyCreated = it->get<bool>();
            }
            if (profile) r.InfoResultPayload = PlayerProfile{r.PlayerId, std::nullopt};
            return r;
        }, /*session=*/false);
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
        Json j = Json::parse(reply.body, nullptr, false);
        if (reply.status != 200) {
            // The server's own words when it gives them as the API does; else the status.
            auto text = [&](const char* name) -> std::string {
                if (!j.is_object()) return {};
                auto it = j.find(name);
                return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
            };
            BackendError e{text("code"), text("message"), text("report")};
            if (reply.status == 401) e.error = "NotAuthenticated";
            if (e.error.empty() || e.errorMessage.empty()) {
                if (e.error.empty()) e.error = reply.status == 401 ? "NotAuthenticated" : "ServiceUnavailable";
                e.errorMessage = "the game server answered with status " + std::to_string(reply.status);
            }
            e.errorMessage += after;
            if (e.report.empty()) e.report = "error: " + e.error + "\nmessage: " + e.errorMessage;
            return {std::nullopt, e};
        }
        try {
            if (j.is_discarded() || !j.is_object()) throw BadAnswer("it is not a JSON object");
            return {read(j), {}};
        } catch (const std::exception& e) {
            return {std::nullopt,
                    Failure("InvalidResponse", std::string("the game server's answer cannot be read: ") + e.what())};
        }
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
    try {
        return std::make_unique<zeph::HttpBackend>(baseUrl).release();
    } catch (const std::exception& e) {
        *error = e.what();
    } catch (...) {
        *error = "cannot use the backend address " + std::string(baseUrl);
    }
    return nullptr;
}
