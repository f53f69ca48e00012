#include "backend/memory_rank_index.h"

#include <algorithm>
#include <stdexcept>

namespace zeph::backend {

std::string BoardName(const std::string& titleId, const std::string& statistic) {
    // Titles and statistic names never hold '/', so the pair reads back unambiguously.
    return titleId + "/" + statistic;
}

MemoryRankIndex::Board* MemoryRankIndex::Get(const std::string& board) {
    auto it = boards_.find(board);
    return it == boards_.end() ? nullptr : it->second.get();
}

void MemoryRankIndex::Apply(const std::string& board, const std::vector<StoredStatistic>& stats) {
    std::unique_lock lock(mu_);
    auto& slot = boards_[board];
    if (!slot) slot = std::make_unique<Board>();
    Board& b = *slot;
    for (const auto& s : stats) {
        Key key{s.value, s.reachedSeq, s.playerId};
        auto it = b.byPlayer.find(s.playerId);
        if (it != b.byPlayer.end()) {
            if (it->second.seq > s.reachedSeq) continue;  // older than what we hold
            if (it->second.seq == s.reachedSeq && it->second.value == s.value) continue;
            b.tree.erase(it->second);
            it->second = key;
        } else {
            b.byPlayer.emplace(s.playerId, key);
        }
        b.tree.insert(key);
    }
}

std::optional<RankedEntry> MemoryRankIndex::Find(const std::string& board, PlayerId player) {
    std::shared_lock lock(mu_);
    Board* b = Get(board);
    if (!b) return std::nullopt;
    auto it = b->byPlayer.find(player);
    if (it == b->byPlayer.end()) return std::nullopt;
    return RankedEntry{player, static_cast<std::int64_t>(b->tree.order_of_key(it->second)), it->second.value};
}

std::vector<RankedEntry> MemoryRankIndex::Range(const std::string& board, std::int64_t start, int count) {
    std::shared_lock lock(mu_);
    std::vector<RankedEntry> out;
    Board* b = Get(board);
    if (!b || start < 0 || count <= 0 || start >= static_cast<std::int64_t>(b->tree.size())) return out;
    auto it = b->tree.find_by_order(static_cast<std::size_t>(start));
    for (std::int64_t pos = start; it != b->tree.end() && static_cast<int>(out.size()) < count; ++it, ++pos)
        out.push_back(RankedEntry{it->player, pos, it->value});
    return out;
}

std::int64_t MemoryRankIndex::Size(const std::string& board) {
    std::shared_lock lock(mu_);
    Board* b = Get(board);
    return b ? static_cast<std::int64_t>(b->tree.size()) : 0;
}

std::size_t MemoryRankIndex::ApproximateBytes() const {
    std::shared_lock lock(mu_);
    // A red-black node holds the key, three links, a colour and the subtree count; the
    // hash table a node per player plus its bucket array. Allocator headers add 16 bytes
    // to each allocation on glibc.
    constexpr std::size_t treeNode = sizeof(Key) + 3 * sizeof(void*) + sizeof(void*) + sizeof(std::size_t) + 16;
    constexpr std::size_t hashNode = sizeof(void*) + sizeof(PlayerId) + sizeof(Key) + 16;
    std::size_t total = 0;
    for (const auto& [name, b] : boards_)
        total += b->tree.size() * treeNode + b->byPlayer.size() * hashNode +
                 b->byPlayer.bucket_count() * sizeof(void*);
    return total;
}

std::unique_ptr<RankIndex> MakeMemoryRankIndex() { return std::make_unique<MemoryRankIndex>(); }

std::unique_ptr<RankIndex> OpenRankIndex(const std::string& spec) {
    if (spec == "memory") return MakeMemoryRankIndex();
    if (spec.rfind("redis://", 0) == 0) return MakeRedisRankIndex(spec);
    throw std::invalid_argument("rank store must be \"memory\" or a redis:// URL");
}

void BuildRankIndex(Storage& storage, RankIndex& index) {
    for (const auto& [title, name] : storage.StatisticNames()) {
        std::string board = BoardName(title, name);
        std::vector<StoredStatistic> batch;
        batch.reserve(4096);
        storage.ScanStatistic(title, name, [&](const StoredStatistic& s) {
            batch.push_back(s);
            if (batch.size() == 4096) {
                index.Apply(board, batch);
                batch.clear();
            }
        });
        if (!batch.empty()) index.Apply(board, batch);
    }
}

}  // namespace zeph::backend
