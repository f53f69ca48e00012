// The in-process order-statistic index: per leaderboard a treap whose nodes count their
// subtrees, so a player's position, a page, and an update cost O(log n). Nodes live in
// one block-allocated array and link by 32-bit index, and players find their node
// through an open-addressing table: about 70 bytes a player, where a pointer-linked tree
// and a node-based hash map took twice that.
#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "backend/rank_index.h"

namespace zeph::backend {

class MemoryRankIndex final : public RankIndex {
public:
    MemoryRankIndex();
    ~MemoryRankIndex() override;

    void Apply(const std::string& board, const std::vector<StoredStatistic>& stats) override;
    std::optional<RankedEntry> Find(const std::string& board, PlayerId player) override;
    std::vector<RankedEntry> Range(const std::string& board, std::int64_t start, int count) override;
    std::int64_t Size(const std::string& board) override;
    bool Shared() const override { return false; }

    // Bytes the index's own structures hold (nodes, player table), for the benchmark note.
    std::size_t ApproximateBytes() const;

    struct Board;

private:
    Board* Get(const std::string& board);

    mutable std::shared_mutex mu_;
    std::unordered_map<std::string, std::unique_ptr<Board>> boards_;
};

}  // namespace zeph::backend
