// The embedded client: the game service core in this process, its work on a thread of its
// own so that answers come later, on the main loop, as they would from a network.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "backend/memory_rank_index.h"
#include "backend/service.h"
#include "engine/backend/clients.h"
#include "engine/backend/request_worker.h"
#include "engine/backend/retry.h"

namespace zeph {

namespace {

namespace be = backend;

// Used by Perform as the last step before delivery. The renewal and busy checks compare the enum
// code, so they must run before this turns it into a name.
BackendError ToClientError(const be::Error& e) {
    return BackendError{be::ErrorCodeName(e.code), e.message, e.Report()};
}

// Keeps the rows in the order the service gave them. A position of 4 stays 4 and is shown as place
// 5; one of 3000000000 is held at 2147483646, whose place still fits an int.
std::vector<PlayerLeaderboardEntry> ToEntries(const be::LeaderboardResult& r) {
    std::vector<PlayerLeaderboardEntry> out;
    for (auto& e : r.entries) {
        // Below the largest int, so that the place shown (position + 1) is one too.
        const auto position = std::clamp<std::int64_t>(static_cast<std::int64_t>(e.position), 0,
                                                       std::numeric_limits<int>::max() - 1);
        out.push_back({e.displayName, e.playerId, static_cast<int>(position), e.value});
    }
    return out;
}

// Each request method wraps its service call in a lambda and hands it to Perform, which queues it
// on the worker, so the caller returns before any work is done. Session state belongs to the
// worker thread; the main loop only receives copies of results through Deliver.
class EmbeddedBackend final : public BackendClient {
public:
    EmbeddedBackend(const std::filesystem::path& database, const std::string& titleId) {
        be::ServiceConfig config;
        config.titleIds = {titleId};
        // The game's first frame does not wait for the leaderboards: they load at the
        // first request, on the worker, as every request is served.
        config.loadRanksAtStart = false;
        // A failure here leaves the constructor, so the destructor body never runs. That is
        // enough, because the worker has no thread before its first request. The rethrow adds the
        // database path to the message.
        try {
            service_ = std::make_unique<be::GameService>(std::move(config), be::OpenSqliteStorage(database.string()),
                                                         std::make_unique<be::MemoryRankIndex>());
        } catch (const std::exception& e) {
            throw std::runtime_error("cannot open the game's save database " + database.string() + ": " + e.what());
        }
    }
    // The worker goes first: requests under way finish while the service still exists
    // (they are quick here), without waiting out a busy database any more.
    ~EmbeddedBackend() override {
        // Must come before the reset below. That reset joins the thread after running every queued
        // job, and an open pause would let each busy job go through its full series of waits
        // first.
        pause_.Close();
        worker_.reset();
    }

    std::string Describe() const override { return "embedded"; }
    // True means that no job is queued or running. Handlers already posted to the main loop may
    // still be waiting their turn there.
    bool WaitIdle(double seconds) override { return worker_->WaitIdle(seconds); }

    void LoginWithAndroidDeviceID(const LoginWithAndroidDeviceIDRequest& request, ResultHandler<LoginResult> onResult,
                                  ErrorHandler onError) override {
        // The request is captured by value because the job runs after this call has returned. With
        // session off, a NotAuthenticated answer to a login is final and does not set off another
        // login.
        Perform(
            [this, request]() -> be::Result<LoginResult> {
                be::LoginRequest r{request.TitleId, request.AndroidDeviceId, request.CreateAccount};
                auto login = service_->LoginWithDeviceId(r);
                if (!login) return login.error();
                // Reached only after a successful login, so a refused one leaves the earlier
                // session and remembered device as they were.
                token_ = login->sessionToken;
                playerId_ = login->playerId;
                // The device is remembered for the renewals of its session.
                login_ = r;
                LoginResult out{login->playerId, login->newlyCreated, std::nullopt};
                if (request.InfoRequestParameters && request.InfoRequestParameters->GetPlayerProfile) {
                    PlayerProfile profile{login->playerId, std::nullopt};
                    // An id that does not parse, or a player with no stored name, leaves
                    // DisplayName empty; the login still succeeds.
                    if (auto id = be::ParsePlayerId(login->playerId)) {
                        auto names = service_->storage().DisplayNames({*id});
                        if (auto it = names.find(*id); it != names.end()) profile.DisplayName = it->second;
                    }
                    out.InfoResultPayload = profile;
                }
                return out;
            },
            std::move(onResult), std::move(onError), /*session=*/false);
    }

    void GetUserData(const GetUserDataRequest& request, ResultHandler<GetUserDataResult> onResult,
                     ErrorHandler onError) override {
        Perform(
            [this, request]() -> be::Result<GetUserDataResult> {
                be::GetUserDataRequest r;
                r.keys = request.Keys;
                // token_ is read when the lambda runs, not captured when the request is made. This
                // is what lets Perform run the same work again after a renewal and have it use the
                // new token.
                auto got = service_->GetUserData(token_, r);
                if (!got) return got.error();
                std::map<std::string, UserDataRecord> data;
                for (auto& [key, record] : got->data) data[key] = {record.value, record.lastUpdatedMs};
                return GetUserDataResult{std::move(data)};
            },
            std::move(onResult), std::move(onError));
    }

    void UpdateUserData(const UpdateUserDataRequest& request, ResultHandler<UpdateUserDataResult> onResult,
                        ErrorHandler onError) override {
        Perform(
            [this, request]() -> be::Result<UpdateUserDataResult> {
                // Built anew on every run, since Tries may call this lambda several times. Moving
                // the data out of the captured request would leave a later try with nothing to
                // send.
                be::UpdateUserDataRequest r;
                r.data = request.Data;
                auto done = service_->UpdateUserData(token_, r);
                if (!done) return done.error();
                return UpdateUserDataResult{};
            },
            std::move(onResult), std::move(onError));
    }

    void UpdateUserTitleDisplayName(const UpdateUserTitleDisplayNameRequest& request,
                                    ResultHandler<UpdateUserTitleDisplayNameResult> onResult,
                                    ErrorHandler onError) override {
        Perform(
            [this, request]() -> be::Result<UpdateUserTitleDisplayNameResult> {
                auto stored = service_->UpdateDisplayName(token_, request.DisplayName);
                if (!stored) return stored.error();
                // Hands back the name the service returned, not the one asked for.
                return UpdateUserTitleDisplayNameResult{stored.value()};
            },
            std::move(onResult), std::move(onError));
    }

    void UpdatePlayerStatistics(const UpdatePlayerStatisticsRequest& request,
                                ResultHandler<UpdatePlayerStatisticsResult> onResult, ErrorHandler onError) override {
        Perform(
            [this, request]() -> be::Result<UpdatePlayerStatisticsResult> {
                std::vector<be::StatisticUpdate> stats;
                for (auto& s : request.Statistics) stats.push_back({s.StatisticName, s.Value});
                // The whole list goes in one call, so the request has a single outcome.
                auto done = service_->UpdateStatistics(token_, stats);
                if (!done) return done.error();
                return UpdatePlayerStatisticsResult{};
            },
            std::move(onResult), std::move(onError));
    }

    void GetLeaderboard(const GetLeaderboardRequest& request, ResultHandler<GetLeaderboardResult> onResult,
                        ErrorHandler onError) override {
        Perform(
            [this, request]() -> be::Result<GetLeaderboardResult> {
                auto page = service_->GetLeaderboard(token_, request.StatisticName, request.StartPosition,
                                                     request.MaxResultsCount);
                if (!page) return page.error();
                return GetLeaderboardResult{ToEntries(page.value())};
            },
            std::move(onResult), std::move(onError));
    }

    void GetLeaderboardAroundPlayer(const GetLeaderboardAroundPlayerRequest& request,
                                    ResultHandler<GetLeaderboardAroundPlayerResult> onResult,
                                    ErrorHandler onError) override {
        Perform(
            [this, request]() -> be::Result<GetLeaderboardAroundPlayerResult> {
                // No player is named in the request: the service finds whom to centre on from the
                // token alone.
                auto around = service_->GetLeaderboardAroundPlayer(token_, request.StatisticName,
                                                                   request.MaxResultsCount);
                if (!around) return around.error();
                return GetLeaderboardAroundPlayerResult{ToEntries(around.value())};
            },
            std::move(onResult), std::move(onError));
    }

private:
    // Runs `work` on the worker (where alone the session token is touched) and posts the
    // matching handler to the main loop. As over a network: a session the service no
    // longer knows is renewed once by logging the same device in again, and a busy
    // database is waited out (retry.h).
    template <class R, class Work>
    void Perform(Work work, ResultHandler<R> onResult, ErrorHandler onError, bool session = true) {
        // Capturing `this` is sound because the destructor joins the worker before any member goes
        // away.
        worker_->Run([this, session, work = std::move(work), onResult = std::move(onResult), onError = std::move(onError)] {
            be::Result<R> r = Tries<R>(work);
            // Without an earlier successful login there is no device to log in again, and the
            // error goes to the caller unchanged.
            if (session && !r.ok() && r.error().code == be::ErrorCode::NotAuthenticated && login_) {
                auto again = Tries<be::LoginResult>([&] { return service_->LoginWithDeviceId(*login_); });
                if (!again.ok()) {
                    r = again.error();
                } else if (again->playerId != playerId_) {
                    // Running the work now could write one player's data into another's account.
                    // token_ is left alone, so later requests meet the same check.
                    r = be::MakeError(be::ErrorCode::NotAuthenticated, "the session could not be renewed for the same player");
                } else {
                    token_ = again->sessionToken;
                    // Not a loop: a second NotAuthenticated is delivered as the error. This call
                    // has a Backoff of its own, so its waits start afresh.
                    r = Tries<R>(work);
                }
            }
            if (r.ok()) {
                // The posted closure holds copies and not `this`, so it does not depend on the
                // client when it runs.
                Deliver([onResult, value = std::move(r.value())] {
                    if (onResult) onResult(value);
                });
            } else {
                Deliver([onError, error = ToClientError(r.error())] {
                    if (onError) onError(error);
                });
            }
        });
    }

    template <class R, class Work>
    be::Result<R> Tries(const Work& work) {
        Backoff backoff;
        for (;;) {
            // Turns exceptions into Internal errors, which are not busy codes and so are not
            // retried. An exception escaping the job would leave the thread's function and end the
            // process.
            be::Result<R> r = [&]() -> be::Result<R> {
                try {
                    return work();
                } catch (const std::exception& e) {
                    return be::MakeError(be::ErrorCode::Internal, e.what());
                } catch (...) {
                    return be::MakeError(be::ErrorCode::Internal, "the request failed");
                }
            }();
            const bool busy = !r.ok() && (r.error().code == be::ErrorCode::StorageUnavailable ||
                                          r.error().code == be::ErrorCode::TooManyRequests);
            if (!busy || pause_.closing()) return r;
            // The -1 says that no particular wait was asked for, as with the HTTP client's default
            // retryAfter. No value back means the tries are used up, and the last busy error is
            // the answer.
            std::optional<double> wait = backoff.Next(-1);
            if (!wait) return r;
            // Lives until the end of this turn of the loop, so it covers the pause but not the
            // next try.
            WaitingScope waiting(*this);
            if (!pause_.For(*wait)) return r;
        }
    }

    std::unique_ptr<be::GameService> service_;
    // Touched on the worker only.
    std::string token_, playerId_;
    // Empty until the first successful login. It holds only what a login needs, so a renewal does
    // not fetch the profile again.
    std::optional<be::LoginRequest> login_;
    Pause pause_;
    // Declared last, so it is also destroyed first by default, ahead of the members its jobs use.
    std::unique_ptr<RequestWorker> worker_ = std::make_unique<RequestWorker>();
};

}  // namespace

// Throws std::runtime_error when the database cannot be opened; it does not return null for that.
std::unique_ptr<BackendClient> OpenEmbeddedBackend(const std::filesystem::path& database, const std::string& titleId) {
    return std::make_unique<EmbeddedBackend>(database, titleId);
}

}  // namespace zeph
