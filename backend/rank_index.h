// Positions in the leaderboards. Order: higher value first; on equal values the player
// who reached the value first (smaller reachedSeq) first. Positions are zero-based.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "backend/storage.h"

namespace zeph::backend {

struct RankedEntry {
    PlayerId playerId = 0;
    std::int64_t position = 0;
    std::int32_t value = 0;
};

// `board` names one leaderboard: a title's statistic (see BoardName).
class RankIndex {
public:
    virtual ~RankIndex() = default;
    // Applies a stored statistic. An update whose reachedSeq is older than what the index
    // holds for the player is ignored, so late or repeated updates cannot undo newer ones.
    virtual void Apply(const std::string& board, const std::vector<StoredStatistic>& stats) = 0;
    virtual std::optional<RankedEntry> Find(const std::string& board, PlayerId player) = 0;
    virtual std::vector<RankedEntry> Range(const std::string& board, std::int64_t start, int count) = 0;
    virtual std::int64_t Size(const std::string& board) = 0;
    // True when the index lives outside this process (and so need not be rebuilt by it).
    virtual bool Shared() const = 0;
    // Notes that the board was loaded whole from storage. A shared index that lost this
    // note (a rank store restarted empty) answers reads with RankIndexStale until the
    // board is loaded and marked again.
    virtual void MarkBuilt(const std::string& board) { (void)board; }
};

// A shared index holds a board that was never loaded whole: it must be rebuilt.
struct RankIndexStale : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string BoardName(const std::string& titleId, const std::string& statistic);

std::unique_ptr<RankIndex> MakeMemoryRankIndex();
// "redis://host:port[/db][?prefix=NAME]"; throws std::runtime_error when unreachable.
std::unique_ptr<RankIndex> MakeRedisRankIndex(const std::string& url);
// "memory" or a redis:// URL.
std::unique_ptr<RankIndex> OpenRankIndex(const std::string& where);

// Loads every stored statistic into the index (start-up of an in-process index, or a
// resynchronisation of a shared one).
void BuildRankIndex(Storage& storage, RankIndex& index);
// The same for the given (title, statistic) boards only.
void BuildRankIndex(Storage& storage, RankIndex& index, const std::vector<std::pair<std::string, std::string>>& boards);

}  // namespace zeph::backend
