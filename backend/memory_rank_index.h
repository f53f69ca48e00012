// The in-process order-statistic index: one balanced tree per leaderboard whose nodes
// count their subtrees, so a player's position and any page cost O(log n).
#pragma once

#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "backend/rank_index.h"

namespace zeph::backend {

class MemoryRankIndex final : public RankIndex {
public:
    void Apply(const std::string& board, const std::vector<StoredStatistic>& stats) override;
    std::optional<RankedEntry> Find(const std::string& board, PlayerId player) override;
    std::vector<RankedEntry> Range(const std::string& board, std::int64_t start, int count) override;
    std::int64_t Size(const std::string& board) override;
    bool Shared() const override { return false; }

    // Bytes the index's own structures hold (nodes, hash table), for the benchmark note.
    std::size_t ApproximateBytes() const;

private:
    // Sorts in leaderboard order: higher value, then earlier seq.
    struct Key {
        std::int32_t value;
        std::int64_t seq;
        PlayerId player;
        bool operator<(const Key& o) const {
            if (value != o.value) return value > o.value;
            if (seq != o.seq) return seq < o.seq;
            return player < o.player;
        }
    };
    using Tree = __gnu_pbds::tree<Key, __gnu_pbds::null_type, std::less<Key>, __gnu_pbds::rb_tree_tag,
                                  __gnu_pbds::tree_order_statistics_node_update>;
    struct Board {
        Tree tree;
        std::unordered_map<PlayerId, Key> byPlayer;
    };

    Board* Get(const std::string& board);

    mutable std::shared_mutex mu_;
    std::unordered_map<std::string, std::unique_ptr<Board>> boards_;
};

}  // namespace zeph::backend
