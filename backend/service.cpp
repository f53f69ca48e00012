/*
 * Carries each game request from its arguments to storage and the rank index and turns the outcome
 * into a Result, so storage and rank-store exceptions do not reach the caller. A request first
 * resolves its session token through Authenticate or Own, then has its arguments checked, and only
 * then runs its work as a callable inside Guard, which maps exceptions to errors. Storage is the
 * source of truth; the rank index is derived from it by LoadRanks and kept up by the statistics
 * writes. The requests share ranksReady_: clearing it makes the next call that needs the boards
 * rebuild them from storage before it reads or writes them.
 */
#include "backend/service.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "backend/crypto.h"
#include "backend/validate.h"

namespace zeph::backend {

std::string FormatPlayerId(PlayerId id) {
    // 16 hex digits and the terminating zero. The padding fixes the width that ParsePlayerId
    // insists on: 255 becomes "00000000000000FF".
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(id));
    return buf;
}

// The inverse of FormatPlayerId, but lower-case digits are accepted too, so one player can be
// spelled in several ways. Compare the parsed numbers, not the texts.
std::optional<PlayerId> ParsePlayerId(const std::string& text) {
    // Exactly 16 digits are 64 bits, so the accumulation below cannot overflow and needs no check
    // of its own.
    if (text.size() != 16) return std::nullopt;
    unsigned long long v = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else return std::nullopt;
        v = v * 16 + static_cast<unsigned long long>(d);
    }
    // Zero is not an identifier, and the top bit must be clear: "7FFFFFFFFFFFFFFF" is the largest
    // text accepted, "8000000000000000" is refused.
    if (v == 0 || v > 0x7FFFFFFFFFFFFFFFull) return std::nullopt;
    return static_cast<PlayerId>(v);
}

namespace {

// Stamps the request name on a copy of the error, replacing one already there. That is how an
// error from Authenticate ends up carrying the name of the request that called it.
Error Named(Error e, const char* request) {
    e.request = request;
    return e;
}

// Device identifiers are credentials: anyone who has one logs in as its player. The
// database keeps only this hash, bound to the title, and keyed by a secret the database
// does not hold, so a copy of the database cannot be searched for a known device. Without
// a key (the game's own local store) the hash is the unkeyed one of old.
std::string LegacyDeviceHash(const std::string& title, const std::string& device) {
    // The newline keeps the two parts apart: without it, title "ab" with device "c" would hash
    // like title "a" with device "bc". The constructor refuses titles that contain one.
    return Sha256Hex(title + '\n' + device);
}

}  // namespace

GameService::GameService(ServiceConfig config, std::unique_ptr<Storage> storage, std::unique_ptr<RankIndex> ranks)
    : config_(std::move(config)), storage_(std::move(storage)), ranks_(std::move(ranks)) {
    // Leaderboards are named "title/statistic": a title must not hold the separator.
    for (const auto& t : config_.titleIds) {
        // The length test comes first and the loop can only turn ok to false, so one bad character
        // anywhere refuses the title.
        bool ok = !t.empty() && t.size() <= 64;
        for (char c : t)
            ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.');
        if (!ok) throw std::invalid_argument("a title identifier must be 1 to 64 letters, digits, - _ or .");
    }
    // This runs outside Guard, so a failure to read storage leaves the constructor as an exception
    // and no service is created.
    if (config_.loadRanksAtStart) LoadRanks();
}

// Builds the declared boards from storage unless they are already up. It throws on failure, so
// callers either run inside Guard or handle the exception themselves.
void GameService::LoadRanks() {
    // The usual path, taken without the mutex. The acquire pairs with the release store at the end
    // of the build, so a thread that sees true also sees the finished index.
    if (ranksReady_.load(std::memory_order_acquire)) return;
    // A shared index being rebuilt by another request answers 503 meanwhile rather than
    // holding a worker for the whole rebuild; this process's own index is built once,
    // before anything is served from it.
    std::unique_lock lock(ranksMu_, std::defer_lock);
    if (ranks_->Shared()) {
        if (!lock.try_lock()) throw RankIndexStale("the leaderboards are being rebuilt");
    } else {
        lock.lock();
    }
    // Looked at again under the lock: a thread that waited while another one built the index must
    // not build it a second time.
    if (ranksReady_.load(std::memory_order_acquire)) return;
    if (config_.log && ranks_->Shared()) config_.log("building the leaderboards in the rank store from storage");
    // Only the declared boards: values of names no longer declared stay in storage, unread.
    std::vector<std::pair<std::string, std::string>> boards;
    // Every title gets every statistic: two titles and three statistics make six boards, including
    // those that hold no value yet.
    for (const auto& title : config_.titleIds)
        for (const auto& stat : config_.statistics) boards.emplace_back(title, stat);
    BuildRankIndex(*storage_, *ranks_, boards);
    // Boards are marked only after the whole build has succeeded. If the build throws, none is
    // marked here and ranksReady_ stays false, so a later call starts over.
    for (const auto& [title, stat] : boards) ranks_->MarkBuilt(BoardName(title, stat));
    ranksReady_.store(true, std::memory_order_release);
    if (config_.log && ranks_->Shared()) config_.log("the leaderboards are built");
}

GameService::~GameService() = default;

// Login computes a session's expiry from this clock and Authenticate compares against it, so a
// configured clock governs both.
std::int64_t GameService::Now() const {
    if (config_.clock) return config_.clock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Storage and rank-store failures become one error; the message says what failed, never
// with what data.
template <typename F>
auto GameService::Guard(const char* request, F&& f, bool usesRanks) -> decltype(f()) {
    // Only a stale rank index goes round again. On attempt 0 the flag is cleared and the loop
    // repeats, so LoadRanks rebuilds and f runs anew; on attempt 1 the caller gets the error. A
    // callable that uses the ranks must therefore stand being run twice. The specific exception
    // types are caught before std::exception because the first matching handler wins.
    for (int attempt = 0;; ++attempt) {
        try {
            // Every use of the rank index is inside a guarded call: it is loaded before any.
            if (usesRanks) LoadRanks();
            return f();
        } catch (const RankIndexStale& e) {
            // An emptied rank store (restarted, flushed): rebuilt from storage, then asked
            // again, once; meanwhile (another request rebuilding) a 503.
            ranksReady_.store(false, std::memory_order_release);
            if (config_.log) config_.log(std::string(request) + ": " + e.what());
            if (attempt == 0) continue;
            return Named(MakeError(ErrorCode::StorageUnavailable, "the leaderboards are being rebuilt; try again shortly"),
                         request);
        } catch (const StorageError& e) {
            // The detail (a host, a port, a database's words) is for the operator's log only.
            if (config_.log) config_.log(std::string(request) + ": storage failed: " + e.what());
            return Named(MakeError(ErrorCode::StorageUnavailable, "storage is unavailable; try again later"), request);
        } catch (const std::exception& e) {
            if (config_.log) config_.log(std::string(request) + ": the rank store failed: " + e.what());
            return Named(MakeError(ErrorCode::StorageUnavailable, "the service is unavailable; try again later"), request);
        }
    }
}

// Maps exceptions as Guard does, for the queued write, whose failure arrives as an exception_ptr
// after the call has returned. Nothing is retried here. The pointer must not be null, so the
// completion callback tests it first.
Error GameService::Failure(std::exception_ptr error, const char* request) {
    try {
        std::rethrow_exception(error);
    } catch (const StorageError& e) {
        if (config_.log) config_.log(std::string(request) + ": storage failed: " + e.what());
        return Named(MakeError(ErrorCode::StorageUnavailable, "storage is unavailable; try again later"), request);
    } catch (const std::exception& e) {
        if (config_.log) config_.log(std::string(request) + ": the rank store failed: " + e.what());
        return Named(MakeError(ErrorCode::StorageUnavailable, "the service is unavailable; try again later"), request);
    } catch (...) {
        return Named(MakeError(ErrorCode::Internal, "the service failed"), request);
    }
}

// The title is checked against the configured set before anything is hashed or stored, so the hash
// is made only for a title this service serves.
Result<LoginResult> GameService::LoginWithDeviceId(const LoginRequest& req) {
    const char* name = "LoginWithDeviceId";
    if (req.titleId.empty()) return Named(MakeError(ErrorCode::InvalidRequest, "titleId is missing", "titleId"), name);
    if (!config_.titleIds.count(req.titleId))
        return Named(MakeError(ErrorCode::UnknownTitle, "this service does not serve that title", "titleId"), name);
    if (auto e = CheckDeviceId(req.deviceId)) return Named(*e, name);
    return Guard(name, [&]() -> Result<LoginResult> {
        // Made once, outside the retry loop, so each attempt offers the same token. Storage is
        // given only its SHA-256; the token itself exists nowhere but in the answer.
        std::string token = NewSessionToken();
        std::int64_t now = Now();
        std::int64_t expires = now + config_.sessionTtlMs;
        std::string legacy = LegacyDeviceHash(req.titleId, req.deviceId);
        // With a key, both hashes go to storage, so that an account still stored under the unkeyed
        // one can be found and moved.
        std::string deviceHash = config_.deviceKey.empty() ? legacy : HmacSha256Hex(config_.deviceKey, req.titleId + '\n' + req.deviceId);
        // Without a key the two hashes are equal and there is nothing to move, which the empty
        // string tells storage.
        if (deviceHash == legacy) legacy.clear();
        // Three attempts at most, numbered 0 to 2, each with a fresh random player identifier. The
        // failure of the last one is rethrown to Guard, which logs it and answers
        // StorageUnavailable.
        for (int attempt = 0;; ++attempt) {
            try {
                DeviceLogin login = storage_->LoginDevice(req.titleId, deviceHash, legacy, req.createAccount, NewPlayerId(), now,
                                                          Sha256Hex(token), expires);
                if (!login.found)
                    return Named(MakeError(ErrorCode::AccountNotFound, "no account for this device", "deviceId"), name);
                return LoginResult{FormatPlayerId(login.playerId), token, login.created, expires};
            } catch (const StorageError&) {
                // A clash of random player identifiers, or two first logins of one device
                // racing: both resolve on a second try, anything else fails again.
                if (attempt == 2) throw;
            }
        }
    });
}

Result<Session> GameService::Authenticate(const std::string& token) {
    const char* name = "Authenticate";
    if (token.empty())
        return Named(MakeError(ErrorCode::NotAuthenticated, "a session token is required; log in first"), name);
    // Forged tokens of any shape simply fail the lookup; a cheap check spares the database.
    if (token.size() != 64)
        return Named(MakeError(ErrorCode::NotAuthenticated, "the session token is not valid"), name);
    // Guard is not told to use the ranks, so authentication neither loads the boards nor waits for
    // a rebuild.
    return Guard(name, [&]() -> Result<Session> {
        // Hashed the same way as at login, since the hash is what the session was stored under.
        auto s = storage_->FindSession(Sha256Hex(token));
        if (!s) return Named(MakeError(ErrorCode::NotAuthenticated, "the session token is not valid"), name);
        // The expiry instant itself is already too late: a session opened at 1000 with a lifetime
        // of 500 is good at 1499 and refused at 1500.
        if (s->expiresAtMs <= Now())
            return Named(MakeError(ErrorCode::NotAuthenticated, "the session has expired; log in again"), name);
        return Session{s->playerId, s->titleId};
    });
}

// Returns nothing when the name is declared. The error carries the field but no request name;
// callers add that with Named.
std::optional<Error> GameService::Declared(const std::string& statistic, const std::string& field) const {
    if (config_.statistics.count(statistic)) return std::nullopt;
    return MakeError(ErrorCode::InvalidStatistic, "this title has no statistic of that name", field);
}

// Authenticates, then accepts an empty playerId, "me" or the session's own identifier. Requests
// that name a player go through here, so their later steps can use the session's playerId and
// ignore the text.
Result<Session> GameService::Own(const std::string& token, const std::string& playerId, const char* request) {
    auto s = Authenticate(token);
    if (!s) return Named(s.error(), request);
    if (!playerId.empty() && playerId != "me") {
        auto id = ParsePlayerId(playerId);
        if (!id) return Named(MakeError(ErrorCode::InvalidRequest, "playerId is not a player identifier", "playerId"), request);
        // Compared as numbers, so a player's own identifier in lower case is still accepted.
        if (*id != s->playerId)
            return Named(MakeError(ErrorCode::NotAllowed, "a player may reach only their own data", "playerId"), request);
    }
    return s;
}

Result<UserDataResult> GameService::GetUserData(const std::string& token, const GetUserDataRequest& req) {
    const char* name = "GetUserData";
    auto s = Own(token, req.playerId, name);
    // Own has already put this request's name on the error.
    if (!s) return s.error();
    if (req.keys.size() > kMaxKeysPerPlayer)
        return Named(MakeError(ErrorCode::InvalidRequest, "at most 32 keys may be asked for", "keys"), name);
    // The position goes into the field, so a bad fourth key is reported as "keys[3]".
    for (std::size_t i = 0; i < req.keys.size(); ++i)
        if (auto e = CheckKey(req.keys[i], "keys[" + std::to_string(i) + "]")) return Named(*e, name);
    return Guard(name, [&]() -> Result<UserDataResult> {
        UserDataResult out;
        for (auto& [k, v] : storage_->ReadUserData(s->playerId, req.keys)) {
            UserDataRecord r{std::move(v.value), v.updatedAtMs, std::nullopt, 0};
            // The previous value is given only when it was asked for and one exists. Otherwise the
            // record keeps no value and a time of 0.
            if (req.includePrevious && v.previousValue) {
                r.previousValue = std::move(v.previousValue);
                r.previousUpdatedMs = v.previousUpdatedAtMs;
            }
            out.data.emplace(k, std::move(r));
        }
        return out;
    });
}

// Every key and value is checked before the write, so one bad entry refuses the whole request with
// nothing stored.
Result<Done> GameService::UpdateUserData(const std::string& token, const UpdateUserDataRequest& req) {
    const char* name = "UpdateUserData";
    auto s = Own(token, req.playerId, name);
    if (!s) return s.error();
    if (req.data.empty()) return Named(MakeError(ErrorCode::InvalidRequest, "data holds no key", "data"), name);
    // This bounds the request alone. The player's total is for storage to judge: someone holding
    // 30 keys who sends 3 new ones passes here and is refused by the write.
    if (req.data.size() > kMaxKeysPerPlayer)
        return Named(MakeError(ErrorCode::TooManyKeys, "at most 32 keys may be written", "data"), name);
    for (const auto& [k, v] : req.data) {
        if (auto e = CheckKey(k, "data")) return Named(*e, name);
        if (auto e = CheckValue(v, "data." + k)) return Named(*e, name);
    }
    return Guard(name, [&]() -> Result<Done> {
        // There is no default case: an outcome that is not handled here drops to the Internal
        // error below instead of passing for a success.
        switch (storage_->WriteUserData(s->playerId, req.data, Now(), kMaxKeysPerPlayer)) {
            case WriteOutcome::Written: return Done{};
            case WriteOutcome::TooManyKeys:
                return Named(MakeError(ErrorCode::TooManyKeys, "a player may hold at most 32 keys", "data"), name);
            case WriteOutcome::NoSuchPlayer:
                return Named(MakeError(ErrorCode::PlayerNotFound, "the session's player no longer exists"), name);
        }
        return Named(MakeError(ErrorCode::Internal, "unexpected write outcome"), name);
    });
}

Result<std::string> GameService::UpdateDisplayName(const std::string& token, const std::string& displayName) {
    const char* name = "UpdateDisplayName";
    auto s = Authenticate(token);
    if (!s) return Named(s.error(), name);
    // The normalized form is both stored and returned, so the caller learns the name as others
    // will see it.
    auto n = NormalizeDisplayName(displayName);
    if (!n) return Named(n.error(), name);
    return Guard(name, [&]() -> Result<std::string> {
        if (!storage_->SetDisplayName(s->playerId, n.value()))
            return Named(MakeError(ErrorCode::PlayerNotFound, "the session's player no longer exists"), name);
        return n.value();
    });
}

// Checks a whole batch before any of it is written. The values come out in the order of the
// request, and the index updates rely on that order to match each stored result to its name.
Result<GameService::StatisticsWrite> GameService::CheckStatistics(const Session& s,
                                                                  const std::vector<StatisticUpdate>& stats) {
    const char* name = "UpdateStatistics";
    if (stats.empty())
        return Named(MakeError(ErrorCode::InvalidRequest, "statistics holds no entry", "statistics"), name);
    if (stats.size() > kMaxStatisticsPerUpdate)
        return Named(MakeError(ErrorCode::InvalidRequest, "at most 25 statistics per update", "statistics"), name);
    StatisticsWrite w{s, {}};
    std::set<std::string> seen;
    for (std::size_t i = 0; i < stats.size(); ++i) {
        std::string field = "statistics[" + std::to_string(i) + "].name";
        if (auto e = CheckStatisticName(stats[i].name, field)) return Named(*e, name);
        if (auto e = Declared(stats[i].name, field)) return Named(*e, name);
        // Each name may occur once, so a batch never holds two values for one board. With Score
        // sent twice, the second is refused as "statistics[1].name".
        if (!seen.insert(stats[i].name).second)
            return Named(MakeError(ErrorCode::InvalidStatistic, "a statistic is named twice", field), name);
        w.values.emplace_back(stats[i].name, stats[i].value);
    }
    return w;
}

// Answers through done on every path, the refusals included. The session is taken as already
// authenticated; no token is looked at here.
void GameService::UpdateStatisticsLater(const Session& session, const std::vector<StatisticUpdate>& stats,
                                        std::function<void(Result<Done>)> done) {
    const char* name = "UpdateStatistics";
    // Only where the storage queues writes and the index lives here (its updates follow
    // the commits in the storage's own order); elsewhere the call is made in place.
    if (!storage_->WritesLater() || ranks_->Shared()) return done(UpdateStatisticsOf(session, stats));
    auto w = CheckStatistics(session, stats);
    if (!w) return done(w.error());
    // Guard cannot wrap a write that finishes later, so the index is loaded here first and its
    // exceptions are turned into an answer at once.
    try {
        LoadRanks();
    } catch (...) {
        return done(Failure(std::current_exception(), name));
    }
    // Shared, because the index callback may run after this function has returned and still needs
    // the names to find each board.
    auto values = std::make_shared<std::vector<std::pair<std::string, std::int32_t>>>(std::move(w->values));
    const std::string title = w->session.titleId;
    // The first callback carries the stored values into the rank index, the second reports the
    // outcome. Both use this object, so it must outlive the queued write.
    storage_->WriteStatisticsLater(
        w->session.playerId, title, *values, Now(),
        [this, values, title](const std::vector<StoredStatistic>& stored) {
            for (std::size_t i = 0; i < stored.size(); ++i)
                ranks_->Apply(BoardName(title, (*values)[i].first), {stored[i]});
        },
        [this, done = std::move(done), name](std::exception_ptr error) {
            // A null pointer means the write succeeded.
            if (error) return done(Failure(error, name));
            done(Done{});
        });
}

Result<Done> GameService::UpdateStatistics(const std::string& token, const std::vector<StatisticUpdate>& stats) {
    auto s = Authenticate(token);
    if (!s) return Named(s.error(), "UpdateStatistics");
    return UpdateStatisticsOf(s.value(), stats);
}

// The synchronous write, also used by UpdateStatisticsLater when the write cannot be queued.
Result<Done> GameService::UpdateStatisticsOf(const Session& session, const std::vector<StatisticUpdate>& stats) {
    const char* name = "UpdateStatistics";
    auto w = CheckStatistics(session, stats);
    if (!w) return w.error();
    // These refer into w, which outlives the callable because Guard runs it before returning.
    const Session* s = &w->session;
    const auto& values = w->values;
    return Guard(
        name,
        [&]() -> Result<Done> {
            const std::string title = s->titleId;
            // Entry i of the stored results belongs to entry i of the values. Each goes to its own
            // board, so Apply is called once per statistic.
            auto apply = [&](const std::vector<StoredStatistic>& stored) {
                for (std::size_t i = 0; i < stored.size(); ++i)
                    ranks_->Apply(BoardName(title, values[i].first), {stored[i]});
            };
            // The two kinds of index differ in when they are updated: this process's own through
            // the callback handed to storage, a shared one after the write has returned.
            if (!ranks_->Shared()) {
                // This process's index follows the commits in their order.
                storage_->WriteStatistics(s->playerId, title, values, Now(), apply);
                return Done{};
            }
            // A shared index orders updates by their tie counters itself: it is called with
            // no lock held, so a stalled rank store stalls only the requests that need it.
            auto stored = storage_->WriteStatistics(s->playerId, title, values, Now(), nullptr);
            try {
                apply(stored);
            } catch (...) {
                // The value is committed but the rank store missed it: rebuild before the
                // boards are served again.
                ranksReady_.store(false, std::memory_order_release);
                // Guard decides what follows. A stale index is rebuilt and the write is run again
                // with the same values; any other failure is answered as an error although the
                // values are already committed.
                throw;
            }
            return Done{};
        },
        true);
}

// Turns ranked rows into answer rows in the same order. It reads storage and may throw, so call it
// inside Guard.
Result<LeaderboardResult> GameService::Entries(const std::vector<RankedEntry>& ranked) {
    std::vector<PlayerId> ids;
    ids.reserve(ranked.size());
    for (const auto& r : ranked) ids.push_back(r.playerId);
    // One lookup for the whole page instead of one per row.
    auto names = storage_->DisplayNames(ids);
    LeaderboardResult out;
    for (const auto& r : ranked) {
        LeaderboardEntry e;
        e.playerId = FormatPlayerId(r.playerId);
        e.position = r.position;
        e.value = r.value;
        // A player with no name in the lookup keeps an empty displayName and still appears in the
        // list.
        if (auto it = names.find(r.playerId); it != names.end()) e.displayName = it->second;
        out.entries.push_back(std::move(e));
    }
    return out;
}

Result<LeaderboardResult> GameService::GetLeaderboard(const std::string& token, const std::string& statistic,
                                                      std::int64_t start, int maxResults) {
    const char* name = "GetLeaderboard";
    auto s = Authenticate(token);
    if (!s) return Named(s.error(), name);
    if (auto e = CheckStatisticName(statistic, "statisticName")) return Named(*e, name);
    if (auto e = Declared(statistic, "statisticName")) return Named(*e, name);
    if (start < 0) return Named(MakeError(ErrorCode::InvalidRequest, "startPosition must be 0 or more", "startPosition"), name);
    if (maxResults < 1 || maxResults > kLeaderboardMax)
        return Named(MakeError(ErrorCode::InvalidRequest, "maxResultsCount must be 1 to 100", "maxResultsCount"), name);
    return Guard(
        name,
        [&]() -> Result<LeaderboardResult> {
            // The title comes from the session, so a player sees only the boards of the title they
            // logged in to.
            auto r = Entries(ranks_->Range(BoardName(s->titleId, statistic), start, maxResults));
            if (!r) return Named(r.error(), name);
            return r;
        },
        true);
}

Result<LeaderboardResult> GameService::GetLeaderboardAroundPlayer(const std::string& token, const std::string& statistic,
                                                                  int maxResults, const std::string& playerId) {
    const char* name = "GetLeaderboardAroundPlayer";
    auto s = Own(token, playerId, name);
    if (!s) return s.error();
    if (auto e = CheckStatisticName(statistic, "statisticName")) return Named(*e, name);
    if (auto e = Declared(statistic, "statisticName")) return Named(*e, name);
    if (maxResults < 1 || maxResults > kLeaderboardMax)
        return Named(MakeError(ErrorCode::InvalidRequest, "maxResultsCount must be 1 to 100", "maxResultsCount"), name);
    return Guard(name, [&]() -> Result<LeaderboardResult> {
        std::string board = BoardName(s->titleId, statistic);
        auto me = ranks_->Find(board, s->playerId);
        // A player without a value on this board gets an empty list, not an error.
        if (!me) return LeaderboardResult{};
        std::int64_t size = ranks_->Size(board);
        // Positions are zero-based. For position 10 and 5 results the window is 8 to 12; with 4
        // results it is 9 to 12, the odd place going after the player.
        std::int64_t start = me->position - (maxResults - 1) / 2;
        // Near the bottom the window slides up to stay full: with 12 entries, position 10 and 5
        // results, start moves from 8 to 7.
        if (start + maxResults > size) start = size - maxResults;
        // This must come last, since the step above can go negative: a board of 3 with 5 results
        // gives -2, which becomes 0.
        if (start < 0) start = 0;
        auto ranked = ranks_->Range(board, start, maxResults);
        // A shared index may move between the two reads; the player's own entry is the
        // one the caller relies on, so make sure it is there as found.
        bool hasMe = false;
        for (const auto& r : ranked) hasMe = hasMe || r.playerId == s->playerId;
        // The window is dropped for the single entry found earlier, so the answer holds the player
        // even if the board moved under them.
        if (!hasMe) ranked = {*me};
        return Entries(ranked);
    }, true);
}

}  // namespace zeph::backend
