// SQLite storage: one file in WAL mode with synchronous=FULL, so a write is on disk when
// its commit returns. One connection serves the process behind a mutex; SQLite allows one
// writer at a time anyway, and the server's threads spend their time elsewhere.
#include <sqlite3.h>

#include <mutex>

#include "backend/schema.h"
#include "backend/storage.h"

namespace zeph::backend {
namespace {

class Stmt {
public:
    Stmt(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) != SQLITE_OK)
            throw StorageError(std::string("sqlite prepare: ") + sqlite3_errmsg(db));
    }
    ~Stmt() { sqlite3_finalize(s_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& Bind(int i, long long v) { Check(sqlite3_bind_int64(s_, i, v)); return *this; }
    Stmt& Bind(int i, const std::string& v) {
        Check(sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // True while a row is available.
    bool Step() {
        int rc = sqlite3_step(s_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw StorageError(std::string("sqlite: ") + sqlite3_errmsg(db_));
    }
    void Run() { while (Step()) {} }
    long long Int(int col) const { return sqlite3_column_int64(s_, col); }
    bool IsNull(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }
    std::string Text(int col) const {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, col))) : std::string();
    }
    void Reset() { sqlite3_reset(s_); sqlite3_clear_bindings(s_); }

private:
    void Check(int rc) {
        if (rc != SQLITE_OK) throw StorageError(std::string("sqlite bind: ") + sqlite3_errmsg(db_));
    }
    sqlite3* db_;
    sqlite3_stmt* s_ = nullptr;
};

class SqliteStorage final : public Storage {
public:
    explicit SqliteStorage(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                            nullptr) != SQLITE_OK) {
            std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw StorageError("cannot open the database " + path + ": " + msg);
        }
        sqlite3_busy_timeout(db_, 5000);
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=FULL");
        Exec("PRAGMA foreign_keys=ON");
        Migrate();
    }
    ~SqliteStorage() override { sqlite3_close(db_); }

    DeviceLogin LoginDevice(const std::string& titleId, const std::string& deviceHash, bool create,
                            PlayerId newPlayerId, std::int64_t nowMs, const std::string& tokenHash,
                            std::int64_t expiresAtMs) override {
        std::lock_guard lock(mu_);
        Tx tx(*this);
        DeviceLogin out;
        {
            Stmt q(db_, "SELECT player_id FROM players WHERE title_id = ?1 AND device_hash = ?2");
            q.Bind(1, titleId).Bind(2, deviceHash);
            if (q.Step()) {
                out.playerId = q.Int(0);
                out.found = true;
            }
        }
        if (!out.found) {
            if (!create) return out;
            Stmt ins(db_, "INSERT INTO players(player_id, title_id, device_hash, created_at_ms) VALUES(?1, ?2, ?3, ?4)");
            ins.Bind(1, newPlayerId).Bind(2, titleId).Bind(3, deviceHash).Bind(4, nowMs).Run();
            out = DeviceLogin{newPlayerId, true, true};
        }
        Stmt prune(db_,
                   "DELETE FROM sessions WHERE player_id = ?1 AND (expires_at_ms <= ?2 OR token_hash NOT IN "
                   "(SELECT token_hash FROM sessions WHERE player_id = ?1 ORDER BY expires_at_ms DESC LIMIT ?3))");
        prune.Bind(1, out.playerId).Bind(2, nowMs).Bind(3, kSessionsKeptPerPlayer - 1).Run();
        Stmt s(db_, "INSERT INTO sessions(token_hash, player_id, expires_at_ms) VALUES(?1, ?2, ?3)");
        s.Bind(1, tokenHash).Bind(2, out.playerId).Bind(3, expiresAtMs).Run();
        tx.Commit();
        return out;
    }

    std::optional<StoredSession> FindSession(const std::string& tokenHash) override {
        std::lock_guard lock(mu_);
        Stmt q(db_,
               "SELECT s.player_id, p.title_id, s.expires_at_ms FROM sessions s JOIN players p "
               "ON p.player_id = s.player_id WHERE s.token_hash = ?1");
        q.Bind(1, tokenHash);
        if (!q.Step()) return std::nullopt;
        return StoredSession{q.Int(0), q.Text(1), q.Int(2)};
    }

    std::map<std::string, StoredValue> ReadUserData(PlayerId player, const std::vector<std::string>& keys) override {
        std::lock_guard lock(mu_);
        std::map<std::string, StoredValue> out;
        auto read = [&](Stmt& q) {
            while (q.Step()) {
                StoredValue v;
                v.value = q.Text(1);
                v.updatedAtMs = q.Int(2);
                if (!q.IsNull(3)) {
                    v.previousValue = q.Text(3);
                    v.previousUpdatedAtMs = q.Int(4);
                }
                out.emplace(q.Text(0), std::move(v));
            }
        };
        const char* sel = "SELECT key, value, updated_at_ms, previous_value, previous_updated_at_ms FROM user_data "
                          "WHERE player_id = ?1";
        if (keys.empty()) {
            Stmt q(db_, sel);
            q.Bind(1, player);
            read(q);
        } else {
            Stmt q(db_, (std::string(sel) + " AND key = ?2").c_str());
            for (const auto& k : keys) {
                q.Reset();
                q.Bind(1, player).Bind(2, k);
                read(q);
            }
        }
        return out;
    }

    WriteOutcome WriteUserData(PlayerId player, const std::map<std::string, std::string>& data, std::int64_t nowMs,
                               std::size_t maxKeys) override {
        std::lock_guard lock(mu_);
        Tx tx(*this);
        if (!PlayerExistsLocked(player)) return WriteOutcome::NoSuchPlayer;
        std::size_t existing = 0, fresh = 0;
        {
            Stmt count(db_, "SELECT COUNT(*) FROM user_data WHERE player_id = ?1");
            count.Bind(1, player);
            count.Step();
            existing = static_cast<std::size_t>(count.Int(0));
            Stmt has(db_, "SELECT 1 FROM user_data WHERE player_id = ?1 AND key = ?2");
            for (const auto& [k, v] : data) {
                has.Reset();
                has.Bind(1, player).Bind(2, k);
                if (!has.Step()) ++fresh;
            }
        }
        if (existing + fresh > maxKeys) return WriteOutcome::TooManyKeys;
        Stmt up(db_,
                "INSERT INTO user_data(player_id, key, value, updated_at_ms) VALUES(?1, ?2, ?3, ?4) "
                "ON CONFLICT(player_id, key) DO UPDATE SET previous_value = user_data.value, "
                "previous_updated_at_ms = user_data.updated_at_ms, value = excluded.value, "
                "updated_at_ms = excluded.updated_at_ms");
        for (const auto& [k, v] : data) {
            up.Reset();
            up.Bind(1, player).Bind(2, k).Bind(3, v).Bind(4, nowMs).Run();
        }
        tx.Commit();
        return WriteOutcome::Written;
    }

    bool SetDisplayName(PlayerId player, const std::string& name) override {
        std::lock_guard lock(mu_);
        Stmt q(db_, "UPDATE players SET display_name = ?2 WHERE player_id = ?1");
        q.Bind(1, player).Bind(2, name).Run();
        return sqlite3_changes(db_) > 0;
    }

    std::map<PlayerId, std::string> DisplayNames(const std::vector<PlayerId>& players) override {
        std::lock_guard lock(mu_);
        std::map<PlayerId, std::string> out;
        Stmt q(db_, "SELECT display_name FROM players WHERE player_id = ?1 AND display_name IS NOT NULL");
        for (PlayerId p : players) {
            q.Reset();
            q.Bind(1, p);
            if (q.Step()) out[p] = q.Text(0);
        }
        return out;
    }

    bool PlayerExists(PlayerId player) override {
        std::lock_guard lock(mu_);
        return PlayerExistsLocked(player);
    }

    std::vector<StoredStatistic> WriteStatistics(
        PlayerId player, const std::string& titleId, const std::vector<std::pair<std::string, std::int32_t>>& values,
        std::int64_t nowMs, const std::function<void(const std::vector<StoredStatistic>&)>& onCommitted) override {
        std::lock_guard lock(mu_);
        std::vector<StoredStatistic> out;
        {
            Tx tx(*this);
            Stmt get(db_, "SELECT value, reached_seq FROM statistics WHERE title_id = ?1 AND name = ?2 AND player_id = ?3");
            Stmt next(db_, "UPDATE counters SET value = value + 1 WHERE name = 'reached_seq' RETURNING value");
            Stmt put(db_,
                     "INSERT INTO statistics(title_id, name, player_id, value, reached_seq, updated_at_ms) "
                     "VALUES(?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(title_id, name, player_id) DO UPDATE SET "
                     "value = excluded.value, reached_seq = excluded.reached_seq, updated_at_ms = excluded.updated_at_ms");
            for (const auto& [name, value] : values) {
                get.Reset();
                get.Bind(1, titleId).Bind(2, name).Bind(3, player);
                if (get.Step() && get.Int(0) == value) {
                    // The same value again: the player reached it back then, not now.
                    out.push_back(StoredStatistic{player, value, get.Int(1)});
                    continue;
                }
                next.Reset();
                if (!next.Step()) throw StorageError("the reached_seq counter is missing");
                long long seq = next.Int(0);
                next.Reset();
                put.Reset();
                put.Bind(1, titleId).Bind(2, name).Bind(3, player).Bind(4, value).Bind(5, seq).Bind(6, nowMs).Run();
                out.push_back(StoredStatistic{player, value, seq});
            }
            tx.Commit();
        }
        if (onCommitted) onCommitted(out);
        return out;
    }

    void ScanStatistic(const std::string& titleId, const std::string& name,
                       const std::function<void(const StoredStatistic&)>& each) override {
        std::lock_guard lock(mu_);
        Stmt q(db_, "SELECT player_id, value, reached_seq FROM statistics WHERE title_id = ?1 AND name = ?2");
        q.Bind(1, titleId).Bind(2, name);
        while (q.Step()) each(StoredStatistic{q.Int(0), static_cast<std::int32_t>(q.Int(1)), q.Int(2)});
    }

    std::vector<std::pair<std::string, std::string>> StatisticNames() override {
        std::lock_guard lock(mu_);
        std::vector<std::pair<std::string, std::string>> out;
        Stmt q(db_, "SELECT DISTINCT title_id, name FROM statistics");
        while (q.Step()) out.emplace_back(q.Text(0), q.Text(1));
        return out;
    }

    int SchemaVersion() override {
        std::lock_guard lock(mu_);
        Stmt q(db_, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
        q.Step();
        return static_cast<int>(q.Int(0));
    }

private:
    // A write transaction that rolls back unless committed.
    class Tx {
    public:
        explicit Tx(SqliteStorage& s) : s_(s) { s_.Exec("BEGIN IMMEDIATE"); }
        ~Tx() {
            if (!done_) sqlite3_exec(s_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        void Commit() {
            s_.Exec("COMMIT");
            done_ = true;
        }

    private:
        SqliteStorage& s_;
        bool done_ = false;
    };

    void Exec(const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            std::string msg = err ? err : "unknown error";
            sqlite3_free(err);
            throw StorageError(std::string("sqlite: ") + msg);
        }
    }

    bool PlayerExistsLocked(PlayerId player) {
        Stmt q(db_, "SELECT 1 FROM players WHERE player_id = ?1");
        q.Bind(1, player);
        return q.Step();
    }

    void Migrate() {
        std::lock_guard lock(mu_);
        Exec("CREATE TABLE IF NOT EXISTS schema_migrations(version INTEGER PRIMARY KEY, applied_at_ms INTEGER NOT NULL)");
        Tx tx(*this);
        int have = 0;
        {
            Stmt q(db_, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
            q.Step();
            have = static_cast<int>(q.Int(0));
        }
        const auto& steps = SchemaMigrations(Dialect::Sqlite);
        if (have > static_cast<int>(steps.size()))
            throw StorageError("the database has schema version " + std::to_string(have) +
                               ", newer than this server's " + std::to_string(steps.size()));
        for (int v = have + 1; v <= static_cast<int>(steps.size()); ++v) {
            for (const auto& sql : steps[v - 1]) Exec(sql.c_str());
            Stmt rec(db_, "INSERT INTO schema_migrations(version, applied_at_ms) VALUES(?1, ?2)");
            rec.Bind(1, v).Bind(2, NowMsForMigration()).Run();
        }
        tx.Commit();
    }

    sqlite3* db_ = nullptr;
    std::mutex mu_;
};

}  // namespace

std::unique_ptr<Storage> OpenSqliteStorage(const std::string& path) { return std::make_unique<SqliteStorage>(path); }

std::unique_ptr<Storage> OpenStorage(const std::string& location, int connections) {
    if (location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0)
        return OpenPostgresStorage(location, connections);
    return OpenSqliteStorage(location);
}

}  // namespace zeph::backend
