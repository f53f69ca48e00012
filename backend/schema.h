// The database schema, as versioned migrations. Both storages hold the same tables and
// columns; only the column types and the tie counter differ by dialect (SQLite keeps the
// counter in a row, PostgreSQL in a sequence so that servers do not queue on one row).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zeph::backend {

enum class Dialect { Sqlite, Postgres };

// Step N (1-based) brings the schema from version N-1 to N. Append, never edit: a
// deployed database has run the earlier steps.
const std::vector<std::vector<std::string>>& SchemaMigrations(Dialect dialect);

// Sessions kept per player: each login adds one and drops the oldest beyond this.
inline constexpr int kSessionsKeptPerPlayer = 8;

std::int64_t NowMsForMigration();

}  // namespace zeph::backend
