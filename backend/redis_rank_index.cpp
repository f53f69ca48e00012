// Ranks in Redis sorted sets, shared by every server process. Per leaderboard one sorted
// set whose members are "<reachedSeq, 20 digits>:<player hex>" scored by minus the value,
// so ZRANK's ascending order is ours (higher value first; on a tie Redis orders members
// as text, which puts the smaller reachedSeq first), and one hash from player to member.
// Updates run as one Lua script each, so that they are atomic and a late or repeated
// update (an older reachedSeq) cannot undo a newer one.
#include <hiredis.h>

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

// Lua's false arrives as a nil reply, which Find reads as a player without a rank. Reading rank
// and score in one script keeps another process's Apply from replacing the member between the two
// reads.
const char* kFindScript =
    "local m = redis.call('HGET', KEYS[2], ARGV[1]) "
    "if not m then return false end "
    "return {redis.call('ZRANK', KEYS[1], m), redis.call('ZSCORE', KEYS[1], m)}";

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

// Each operation borrows one pooled connection through WithContext for its whole duration, so
// threads never use the same hiredis context at once.
class RedisRankIndex final : public RankIndex {
public:
    explicit RedisRankIndex(const std::string& url) {
        // redis://host:port[/db][?prefix=NAME]
        std::string rest = url.substr(8);
        if (auto q = rest.find("?prefix="); q != std::string::npos) {
            prefix_ = rest.substr(q + 8);
            rest.resize(q);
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
        // A brace in the prefix would change which part of a key Redis takes as its hash tag. An
        // empty prefix passes.
        for (char c : prefix_)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-')
                throw std::invalid_argument("the Redis key prefix may hold only letters, digits, - and _");
        // Fail at start-up, not at the first request.
        Release(Acquire(), true);
    }
    ~RedisRankIndex() override {
        // Only idle connections are freed here, so no call may still be running at destruction.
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
        std::string zset = ZKey(board), hash = HKey(board), p = PlayerHex(player);
        return WithContext([&](redisContext* c) -> std::optional<RankedEntry> {
            const char* argv[] = {"EVAL", kFindScript, "2", zset.c_str(), hash.c_str(), p.c_str()};
            Reply r = Command(c, 6, argv);
            if (r->type == REDIS_REPLY_NIL) return std::nullopt;
            // The rank is nil when the hash names a member that the sorted set lacks; the player
            // then counts as unranked.
            if (r->type != REDIS_REPLY_ARRAY || r->elements != 2 || r->element[0]->type != REDIS_REPLY_INTEGER)
                return std::nullopt;
            return RankedEntry{player, r->element[0]->integer,
                               ValueOfScore(std::string(r->element[1]->str, r->element[1]->len))};
        });
    }

    std::vector<RankedEntry> Range(const std::string& board, std::int64_t start, int count) override {
        std::vector<RankedEntry> out;
        if (start < 0 || count <= 0) return out;
        // ZRANGE includes its end: start 10 and count 5 ask for positions 10 to 14.
        std::string zset = ZKey(board), from = std::to_string(start), to = std::to_string(start + count - 1);
        return WithContext([&](redisContext* c) {
            const char* argv[] = {"ZRANGE", zset.c_str(), from.c_str(), to.c_str(), "WITHSCORES"};
            Reply r = Command(c, 5, argv);
            if (r->type != REDIS_REPLY_ARRAY) throw std::runtime_error("redis: ZRANGE gave no list");
            // Members and scores alternate, so the member at i = 4 is the third entry and gets
            // position start + 2.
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
        std::string zset = ZKey(board);
        return WithContext([&](redisContext* c) {
            const char* argv[] = {"ZCARD", zset.c_str()};
            Reply r = Command(c, 2, argv);
            return static_cast<std::int64_t>(r->type == REDIS_REPLY_INTEGER ? r->integer : 0);
        });
    }

    bool Shared() const override { return true; }

private:
    // Both keys of a board share one hash tag, so a Redis Cluster keeps them on one node.
    std::string ZKey(const std::string& board) const { return prefix_ + ":{" + board + "}:rank"; }
    std::string HKey(const std::string& board) const { return prefix_ + ":{" + board + "}:member"; }

    [[noreturn]] static void Fail(redisContext* c) {
        throw std::runtime_error(std::string("redis: ") + (c->errstr[0] ? c->errstr : "connection failed"));
    }

    // A null reply means the connection failed, an error reply that the server refused the
    // command. Both throw, so callers see only other reply types.
    static Reply Command(redisContext* c, int argc, const char** argv) {
        Reply r(static_cast<redisReply*>(redisCommandArgv(c, argc, argv, nullptr)));
        if (!r) Fail(c);
        if (r->type == REDIS_REPLY_ERROR) throw std::runtime_error("redis: " + std::string(r->str, r->len));
        return r;
    }

    redisContext* Acquire() {
        {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [&] { return !idle_.empty() || open_ < kMaxConnections; });
            if (!idle_.empty()) {
                redisContext* c = idle_.back();
                idle_.pop_back();
                return c;
            }
            // The slot is counted before the lock is dropped, so concurrent callers cannot exceed
            // the limit. Connecting happens outside the lock, so a slow server does not block
            // calls that return or reuse connections.
            ++open_;
        }
        timeval timeout{5, 0};
        redisContext* c = redisConnectWithTimeout(host_.c_str(), port_, timeout);
        if (!c || c->err) {
            std::string why = c ? c->errstr : "out of memory";
            if (c) redisFree(c);
            // Gives the reserved slot back; otherwise repeated failures would use up the limit and
            // later callers would wait forever.
            Release(nullptr, false);
            throw std::runtime_error("redis: cannot connect to " + host_ + ":" + std::to_string(port_) + ": " + why);
        }
        redisSetTimeout(c, timeout);
        // The selected database belongs to the connection, so it is set once, before the
        // connection can enter the pool.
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

    // f(nullptr) only names the result type and is never run.
    template <typename F>
    auto WithContext(F&& f) -> decltype(f(nullptr)) {
        redisContext* c = Acquire();
        try {
            auto result = f(c);
            Release(c, true);
            return result;
        } catch (...) {
            // A connection that failed mid-pipeline may hold unread replies: drop it.
            Release(c, false);
            throw;
        }
    }

    static constexpr int kMaxConnections = 16;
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
