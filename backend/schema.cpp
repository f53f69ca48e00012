/*
 * Holds the SQL that builds the tables, one list of steps per dialect, and hands out the list for
 * the dialect asked for. Each inner list is one version step, and its statements depend on their
 * order: players comes first because the other tables refer to it. Nothing here runs the SQL; the
 * caller does.
 */
#include "backend/schema.h"

#include <chrono>

namespace zeph::backend {

const std::vector<std::vector<std::string>>& SchemaMigrations(Dialect dialect) {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The counter row is inserted with 0 here so that later updates find a row to raise.
    static const std::vector<std::vector<std::string>> sqlite = {
        {
            "CREATE TABLE players(player_id INTEGER PRIMARY KEY, title_id TEXT NOT NULL, device_hash TEXT NOT NULL, "
            "display_name TEXT, created_at_ms INTEGER NOT NULL, UNIQUE(title_id, device_hash))",
            "CREATE TABLE sessions(token_hash TEXT PRIMARY KEY, player_id INTEGER NOT NULL REFERENCES players(player_id), "
            "expires_at_ms INTEGER NOT NULL)",
            "CREATE INDEX sessions_by_player ON sessions(player_id)",
            "CREATE TABLE user_data(player_id INTEGER NOT NULL REFERENCES players(player_id), key TEXT NOT NULL, "
            "value TEXT NOT NULL, updated_at_ms INTEGER NOT NULL, previous_value TEXT, previous_updated_at_ms INTEGER, "
            "PRIMARY KEY(player_id, key))",
            "CREATE TABLE statistics(title_id TEXT NOT NULL, name TEXT NOT NULL, "
            "player_id INTEGER NOT NULL REFERENCES players(player_id), value INTEGER NOT NULL, "
            "reached_seq INTEGER NOT NULL, updated_at_ms INTEGER NOT NULL, PRIMARY KEY(title_id, name, player_id))",
            "CREATE TABLE counters(name TEXT PRIMARY KEY, value INTEGER NOT NULL)",
            "INSERT INTO counters(name, value) VALUES('reached_seq', 0)",
        },
    };
    // Identifiers, times and reached_seq are BIGINT because PostgreSQL's INTEGER has only 32 bits,
    // while SQLite's holds 64. A statistic's value is 32 bits wide, so INTEGER is enough for it.
    static const std::vector<std::vector<std::string>> postgres = {
        {
            "CREATE TABLE players(player_id BIGINT PRIMARY KEY, title_id TEXT NOT NULL, device_hash TEXT NOT NULL, "
            "display_name TEXT, created_at_ms BIGINT NOT NULL, UNIQUE(title_id, device_hash))",
            "CREATE TABLE sessions(token_hash TEXT PRIMARY KEY, player_id BIGINT NOT NULL REFERENCES players(player_id), "
            "expires_at_ms BIGINT NOT NULL)",
            "CREATE INDEX sessions_by_player ON sessions(player_id)",
            "CREATE TABLE user_data(player_id BIGINT NOT NULL REFERENCES players(player_id), key TEXT NOT NULL, "
            "value TEXT NOT NULL, updated_at_ms BIGINT NOT NULL, previous_value TEXT, previous_updated_at_ms BIGINT, "
            "PRIMARY KEY(player_id, key))",
            "CREATE TABLE statistics(title_id TEXT NOT NULL, name TEXT NOT NULL, "
            "player_id BIGINT NOT NULL REFERENCES players(player_id), value INTEGER NOT NULL, "
            "reached_seq BIGINT NOT NULL, updated_at_ms BIGINT NOT NULL, PRIMARY KEY(title_id, name, player_id))",
            "CREATE SEQUENCE reached_seq",
        },
    };
    return dialect == Dialect::Sqlite ? sqlite : postgres;
}

// Wall-clock milliseconds since the system clock's epoch. They can jump when the clock is set, so
// they suit timestamps rather than measuring durations.
std::int64_t NowMsForMigration() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace zeph::backend
