// Ranks in Redis sorted sets, shared by every server process. Per leaderboard one sorted
// set whose members are "<reachedSeq, 20 digits>:<player hex>" scored by minus the value,
// so ZRANK's ascending order is ours (higher value first; on a tie Redis orders members
// as text, which puts the smaller reachedSeq first), and one hash from player to member.
// Updates run as one Lua script each, so that they are atomic and a late or repeated
// update (an older reachedSeq) cannot undo a newer one.
#include <hiredis.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>

#include "backend/rank_index.h"

namespace zeph::backend {
namespace {

// KEYS[1] is the sorted set and KEYS[2] the hash; ARGV holds the player's hex, the score and the
// member. Both members end in the same player, so comparing them as text compares the padded
// reachedSeq, and an equal one (a repeat) also returns 0. The old member must be removed because a
// new reachedSeq makes a different member, and the player would otherwise stand in the set twice.
const char* kApplyScript =
    "local old = redis.call('HGET', KEYS[2], ARGV[1]) "
    "if old then "
    "  if old >= ARGV[3] then return 0 end "
    "  redis.call('ZREM', KEYS[1], old) "
    "end "
    "redis.call('ZADD', KEYS[1], ARGV[2], ARGV[3]) "
    "redis.call('HSET', KEYS[2], ARGV[1], ARGV[3]) "
    "return 1";

// Reads check the board's "built" key first: a Redis that restarted empty (or was
// flushed) has lost it, and its answers would be wrong until the board is loaded again.
const char* kFindScript =
    "if redis.call('EXISTS', KEYS[3]) == 0 then return redis.error_reply('ZEPH_UNBUILT') end "
    "local m = redis.call('HGET', KEYS[2], ARGV[1]) "
    "if not m then return false end "
    "return {redis.call('ZRANK', KEYS[1], m), redis.call('ZSCORE', KEYS[1], m)}";

const char* kRangeScript =
    "if redis.call('EXISTS', KEYS[2]) == 0 then return redis.error_reply('ZEPH_UNBUILT') end "
    "return redis.call('ZRANGE', KEYS[1], ARGV[1], ARGV[2], 'WITHSCORES')";

const char* kSizeScript =
    "if redis.call('EXISTS', KEYS[2]) == 0 then return redis.error_reply('ZEPH_UNBUILT') end "
    "return redis.call('ZCARD', KEYS[1])";

struct ReplyFree {
    void operator()(redisReply* r) const { freeReplyObject(r); }
};
using Reply = std::unique_ptr<redisReply, ReplyFree>;

std::string PlayerHex(PlayerId p) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(p));
    return buf;
}

// Zero padding makes text order equal numeric order for a reachedSeq that is not negative: 7
// becomes "00000000000000000007" and sorts before 12. Unpadded, "12" would sort before "7" and the
// tie would go to the later player.
std::string Member(const StoredStatistic& s) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%020lld:%016llX", static_cast<long long>(s.reachedSeq),
                  static_cast<unsigned long long>(s.playerId));
    return buf;
}

PlayerId PlayerOfMember(const std::string& m) {
    auto colon = m.find(':');
    if (colon == std::string::npos) throw std::runtime_error("redis: a rank member of an unknown form");
    return static_cast<PlayerId>(std::stoull(m.substr(colon + 1), nullptr, 16));
}

// Undoes the negation made in Apply: a value of 50 is stored with score -50 and comes back as 50.
// Both negations run in 64 bits, so the smallest int32 value survives as well.
std::int32_t ValueOfScore(const std::string& score) { return static_cast<std::int32_t>(-std::stoll(score)); }

class RedisRankIndex final : public RankIndex {
public:
    explicit RedisRankIndex(const std::string& url) {
        // redis://host:port[/db][?prefix=NAME]
        std::string rest = url.substr(8);
        if (auto q = rest.find('?'); q != std::string::npos) {
            std::string query = rest.substr(q + 1);
            rest.resize(q);
            std::size_t at = 0;
            while (at <= query.size()) {
                auto amp = query.find('&', at);
                std::string pair = query.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
                auto eq = pair.find('=');
                std::string k = pair.substr(0, eq), v = eq == std::string::npos ? "" : pair.substr(eq + 1);
                if (k == "prefix") prefix_ = v;
                else if (k == "timeout_ms") timeoutMs_ = std::stoi(v);
                else if (!k.empty()) throw std::invalid_argument("unknown Redis URL setting: " + k);
                if (amp == std::string::npos) break;
                at = amp + 1;
            }
            if (timeoutMs_ < 1 || timeoutMs_ > 60000) throw std::invalid_argument("timeout_ms must be 1 to 60000");
        }
        if (auto slash = rest.find('/'); slash != std::string::npos) {
            std::string db = rest.substr(slash + 1);
            rest.resize(slash);
            if (!db.empty()) db_ = std::stoi(db);
        }
        auto colon = rest.rfind(':');
        host_ = colon == std::string::npos ? rest : rest.substr(0, colon);
        port_ = colon == std::string::npos ? 6379 : std::stoi(rest.substr(colon + 1));
        if (host_.empty()) host_ = "127.0.0.1";
        for (char c : prefix_)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-')
                throw std::invalid_argument("the Redis key prefix may hold only letters, digits, - and _");
        // Fail at start-up, not at the first request.
        Release(Acquire(), true);
    }
    ~RedisRankIndex() override {
        for (auto* c : idle_) redisFree(c);
    }

    void Apply(const std::string& board, const std::vector<StoredStatistic>& stats) override {
        if (stats.empty()) return;
        std::string zset = ZKey(board), hash = HKey(board);
        WithContext([&](redisContext* c) {
            // Pipelined: one round trip for a whole batch of a start-up rebuild.
            std::vector<std::string> args;
            for (const auto& s : stats) {
                std::string player = PlayerHex(s.playerId), score = std::to_string(-static_cast<long long>(s.value)),
                            member = Member(s);
                const char* argv[] = {"EVAL", kApplyScript, "2", zset.c_str(), hash.c_str(),
                                      player.c_str(), score.c_str(), member.c_str()};
                // hiredis copies the arguments into the context's output buffer, so this
                // iteration's strings may die before anything is sent.
                if (redisAppendCommandArgv(c, 8, argv, nullptr) != REDIS_OK) Fail(c);
            }
            // The first redisGetReply sends the buffered commands. One reply must be read for
            // each, or the connection's next user would receive a leftover.
            for (std::size_t i = 0; i < stats.size(); ++i) {
                void* raw = nullptr;
                if (redisGetReply(c, &raw) != REDIS_OK) Fail(c);
                Reply r(static_cast<redisReply*>(raw));
                // An error leaves the batch's other updates in place. Applying the batch again is
                // harmless, since the script skips what the index already holds.
                if (r->type == REDIS_REPLY_ERROR) throw std::runtime_error("redis: " + std::string(r->str, r->len));
            }
            // WithContext keeps the result in a variable, so the function it runs cannot return
            // void.
            return 0;
        });
    }

    std::optional<RankedEntry> Find(const std::string& board, PlayerId player) override {
        std::string zset = ZKey(board), hash = HKey(board), built = BKey(board), p = PlayerHex(player);
        return WithContext([&](redisContext* c) -> std::optional<RankedEntry> {
            const char* argv[] = {"EVAL", kFindScript, "3", zset.c_str(), hash.c_str(), built.c_str(), p.c_str()};
            Reply r = Command(c, 7, argv);
            if (r->type == REDIS_REPLY_NIL) return std::nullopt;
            if (r->type != REDIS_REPLY_ARRAY || r->elements != 2 || r->element[0]->type != REDIS_REPLY_INTEGER)
                return std::nullopt;
            return RankedEntry{player, r->element[0]->integer,
                               ValueOfScore(std::string(r->element[1]->str, r->element[1]->len))};
        });
    }

    std::vector<RankedEntry> Range(const std::string& board, std::int64_t start, int count) override {
        std::vector<RankedEntry> out;
        if (start < 0 || count <= 0) return out;
        std::string zset = ZKey(board), built = BKey(board), from = std::to_string(start),
                    to = std::to_string(start + count - 1);
        return WithContext([&](redisContext* c) {
            const char* argv[] = {"EVAL", kRangeScript, "2", zset.c_str(), built.c_str(), from.c_str(), to.c_str()};
            Reply r = Command(c, 7, argv);
            if (r->type != REDIS_REPLY_ARRAY) throw std::runtime_error("redis: ZRANGE gave no list");
            for (std::size_t i = 0; i + 1 < r->elements; i += 2) {
                std::string member(r->element[i]->str, r->element[i]->len);
                std::string score(r->element[i + 1]->str, r->element[i + 1]->len);
                out.push_back(RankedEntry{PlayerOfMember(member), start + static_cast<std::int64_t>(i / 2),
                                          ValueOfScore(score)});
            }
            return out;
        });
    }

    std::int64_t Size(const std::string& board) override {
        std::string zset = ZKey(board), built = BKey(board);
        return WithContext([&](redisContext* c) {
            const char* argv[] = {"EVAL", kSizeScript, "2", zset.c_str(), built.c_str()};
            Reply r = Command(c, 5, argv);
            return static_cast<std::int64_t>(r->type == REDIS_REPLY_INTEGER ? r->integer : 0);
        });
    }

    void MarkBuilt(const std::string& board) override {
        std::string built = BKey(board);
        WithContext([&](redisContext* c) {
            const char* argv[] = {"SET", built.c_str(), "1"};
            Command(c, 3, argv);
            return 0;
        });
    }

    bool Shared() const override { return true; }

private:
    // Both keys of a board share one hash tag, so a Redis Cluster keeps them on one node.
    std::string ZKey(const std::string& board) const { return prefix_ + ":{" + board + "}:rank"; }
    std::string HKey(const std::string& board) const { return prefix_ + ":{" + board + "}:member"; }
    std::string BKey(const std::string& board) const { return prefix_ + ":{" + board + "}:built"; }

    [[noreturn]] static void Fail(redisContext* c) {
        throw std::runtime_error(std::string("redis: ") + (c->errstr[0] ? c->errstr : "connection failed"));
    }

    static Reply Command(redisContext* c, int argc, const char** argv) {
        Reply r(static_cast<redisReply*>(redisCommandArgv(c, argc, argv, nullptr)));
        if (!r) Fail(c);
        if (r->type == REDIS_REPLY_ERROR) {
            std::string e(r->str, r->len);
            if (e.find("ZEPH_UNBUILT") != std::string::npos)
                throw RankIndexStale("the rank store holds a board that was not loaded (restarted empty?)");
            throw std::runtime_error("redis: " + e);
        }
        return r;
    }

    redisContext* Acquire(bool* reused = nullptr) {
        {
            std::unique_lock lock(mu_);
            // Right after a failure to connect, calls fail at once for a moment instead of
            // each waiting out its own timeout.
            if (std::chrono::steady_clock::now() < downUntil_)
                throw std::runtime_error("redis: unavailable (" + lastFailure_ + ")");
            cv_.wait(lock, [&] { return !idle_.empty() || open_ < kMaxConnections; });
            if (!idle_.empty()) {
                redisContext* c = idle_.back();
                idle_.pop_back();
                if (reused) *reused = true;
                return c;
            }
            ++open_;
        }
        timeval timeout{timeoutMs_ / 1000, (timeoutMs_ % 1000) * 1000};
        redisContext* c = redisConnectWithTimeout(host_.c_str(), port_, timeout);
        if (!c || c->err) {
            std::string why = c ? c->errstr : "out of memory";
            if (c) redisFree(c);
            {
                std::lock_guard lock(mu_);
                lastFailure_ = "cannot connect to " + host_ + ":" + std::to_string(port_) + ": " + why;
                downUntil_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRetryMs);
            }
            Release(nullptr, false);
            throw std::runtime_error("redis: cannot connect to " + host_ + ":" + std::to_string(port_) + ": " + why);
        }
        redisSetTimeout(c, timeout);
        if (db_ != 0) {
            std::string db = std::to_string(db_);
            const char* argv[] = {"SELECT", db.c_str()};
            try {
                Command(c, 2, argv);
            } catch (...) {
                redisFree(c);
                Release(nullptr, false);
                throw;
            }
        }
        return c;
    }

    void DropIdle() {
        std::lock_guard lock(mu_);
        for (auto* idle : idle_) redisFree(idle);
        open_ -= static_cast<int>(idle_.size());
        idle_.clear();
        cv_.notify_all();
    }

    // open_ counts idle and borrowed connections alike. Returning a usable one leaves it
    // unchanged; a closed or never opened one lowers it. Either way there is room for one waiter.
    void Release(redisContext* c, bool healthy) {
        std::lock_guard lock(mu_);
        if (c && healthy && !c->err) idle_.push_back(c);
        else {
            if (c) redisFree(c);
            --open_;
        }
        cv_.notify_one();
    }

    template <typename F>
    auto WithContext(F&& f) -> decltype(f(nullptr)) {
        for (int attempt = 0;; ++attempt) {
            bool reused = false;
            redisContext* c = Acquire(&reused);
            try {
                auto result = f(c);
                Release(c, true);
                return result;
            } catch (const RankIndexStale&) {
                Release(c, true);
                throw;
            } catch (...) {
                // A connection that failed mid-pipeline may hold unread replies: drop it.
                // One kept from before a Redis restart fails at its first use: the call is
                // tried once more on a new one (every command here may run twice).
                bool broken = c->err != 0;
                std::string why = broken ? c->errstr : "";
                Release(c, false);
                if (reused && broken && attempt == 0) {
                    // The other idle connections are from the same Redis as this one: none
                    // of them is worth trying.
                    DropIdle();
                    continue;
                }
                if (broken) {
                    // A Redis that stopped answering (frozen, overloaded, cut off): the next
                    // calls fail at once for a moment instead of each waiting out its timeout
                    // on a worker that logins and saves need.
                    std::lock_guard lock(mu_);
                    lastFailure_ = why;
                    downUntil_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRetryMs);
                }
                throw;
            }
        }
    }

    static constexpr int kMaxConnections = 16;
    static constexpr int kRetryMs = 500;
    int timeoutMs_ = 500;  // connect and each command; ?timeout_ms= in the URL
    std::chrono::steady_clock::time_point downUntil_{};
    std::string lastFailure_;
    std::string host_, prefix_ = "zeph";
    int port_ = 6379, db_ = 0;
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<redisContext*> idle_;
    int open_ = 0;
};

}  // namespace

std::unique_ptr<RankIndex> MakeRedisRankIndex(const std::string& url) { return std::make_unique<RedisRankIndex>(url); }

}  // namespace zeph::backend
