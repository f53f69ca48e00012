#include <stdexcept>

#include "backend/rank_index.h"

namespace zeph::backend {

std::unique_ptr<RankIndex> MakeRedisRankIndex(const std::string&) {
    throw std::runtime_error("Redis ranks are not built yet");
}

}  // namespace zeph::backend
