// The choice of store by its address, as the server's command line gives it. Kept apart
// from the stores themselves so that a program that only ever opens SQLite (the game)
// does not link, and load at every start, the PostgreSQL and Redis client libraries.
#include <stdexcept>

#include "backend/rank_index.h"
#include "backend/storage.h"

namespace zeph::backend {

std::unique_ptr<Storage> OpenStorage(const std::string& location, int connections) {
    if (location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0)
        return OpenPostgresStorage(location, connections);
    return OpenSqliteStorage(location);
}

std::unique_ptr<RankIndex> OpenRankIndex(const std::string& where) {
    if (where == "memory") return MakeMemoryRankIndex();
    if (where.rfind("redis://", 0) == 0) return MakeRedisRankIndex(where);
    throw std::invalid_argument("rank store must be \"memory\" or a redis:// URL");
}

}  // namespace zeph::backend
