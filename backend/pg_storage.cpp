// PostgreSQL storage, for several server processes on one database. A small pool of
// connections serves the threads; each method is one transaction; row locks order the
// writes of one player across servers, and the tie counter is a sequence.
#include <pqxx/pqxx>

#include <condition_variable>
#include <mutex>

#include "backend/schema.h"
#include "backend/storage.h"

namespace zeph::backend {
namespace {

// PostgreSQL's error text can carry a DETAIL line that quotes key values (a hash, at
// worst); only the first line goes into our errors and reports.
[[noreturn]] void Rethrow(const std::exception& e) {
    // Turns any library or standard exception caught in Run into a StorageError, so callers of the
    // storage handle one type. A message without a line break is kept whole.
    std::string msg = e.what();
    if (auto nl = msg.find('\n'); nl != std::string::npos) msg.resize(nl);
    throw StorageError("postgresql: " + msg);
}

// One object is shared by the server's threads. Each public method hands a lambda to Run, which
// lends it a connection that no other thread holds meanwhile; the lambda opens its own
// transaction, and leaving it without commit, by a return or an exception, rolls its work back.
// Rows are converted to plain structs before the lambda ends, so nothing returned depends on the
// connection.
class PostgresStorage final : public Storage {
public:
    // A pool size below 1 is raised to 1, since with no slot the wait in Run would never end.
    PostgresStorage(const std::string& url, int connections) : url_(url), max_(connections < 1 ? 1 : connections) {
        // Migrating here means an unreachable database or a failed schema step throws from the
        // constructor, before any other method can run. The lambda returns 0 because Run stores
        // its result in a variable, which a void call could not fill.
        Run([&](pqxx::connection& c) { Migrate(c); return 0; });
    }

    // Finds or creates the player of a device, then prunes old sessions and adds the new one, all
    // in one transaction: a failure leaves neither an account without its session nor a half-moved
    // hash. The second field of the result is true only when this call inserted the account.
    DeviceLogin LoginDevice(const std::string& titleId, const std::string& deviceHash,
                            const std::string& legacyDeviceHash, bool create,
                            PlayerId newPlayerId, std::int64_t nowMs, const std::string& tokenHash,
                            std::int64_t expiresAtMs) override {
        return Run([&](pqxx::connection& c) {
            pqxx::work tx(c);
            DeviceLogin out;
            auto found = tx.exec_params("SELECT player_id FROM players WHERE title_id = $1 AND device_hash = $2",
                                        titleId, deviceHash);
            // An empty legacy hash skips this lookup. A match is rewritten by the same statement
            // that finds it, so the next login succeeds with the first query.
            if (found.empty() && !legacyDeviceHash.empty()) {
                // An account from before device hashes were keyed: it moves to the keyed hash.
                found = tx.exec_params(
                    "UPDATE players SET device_hash = $3 WHERE title_id = $1 AND device_hash = $2 RETURNING player_id",
                    titleId, legacyDeviceHash, deviceHash);
            }
            if (!found.empty()) {
                out = DeviceLogin{found[0][0].as<long long>(), false, true};
            } else {
                // Nothing has been changed on this path; the transaction rolls back and no session
                // is stored.
                if (!create) return out;
                // Two servers may create the same device's account at once: one insert
                // wins, the other finds its row.
                auto ins = tx.exec_params(
                    "INSERT INTO players(player_id, title_id, device_hash, created_at_ms) VALUES($1, $2, $3, $4) "
                    "ON CONFLICT (title_id, device_hash) DO NOTHING RETURNING player_id",
                    newPlayerId, titleId, deviceHash, nowMs);
                // No returned row means the insert met a conflict with a row another transaction
                // had committed. The default isolation level gives each statement a fresh
                // snapshot, so the select below can see that row although the first one did not.
                if (!ins.empty()) {
                    out = DeviceLogin{newPlayerId, true, true};
                } else {
                    auto again = tx.exec_params(
                        "SELECT player_id FROM players WHERE title_id = $1 AND device_hash = $2", titleId, deviceHash);
                    if (again.empty()) throw StorageError("the new account vanished");
                    out = DeviceLogin{again[0][0].as<long long>(), false, true};
                }
            }
            // Removes expired sessions and those beyond the ones that expire last. One place is
            // left for the insert that follows: if the constant were 5, four old sessions would
            // stay and the new one would make five.
            tx.exec_params(
                "DELETE FROM sessions WHERE player_id = $1 AND (expires_at_ms <= $2 OR token_hash NOT IN "
                "(SELECT token_hash FROM sessions WHERE player_id = $1 ORDER BY expires_at_ms DESC LIMIT $3))",
                out.playerId, nowMs, kSessionsKeptPerPlayer - 1);
            tx.exec_params("INSERT INTO sessions(token_hash, player_id, expires_at_ms) VALUES($1, $2, $3)", tokenHash,
                           out.playerId, expiresAtMs);
            tx.commit();
            return out;
        });
    }

    // An expired session is returned as well, with its expiry time, as the query does not compare
    // it with the clock.
    std::optional<StoredSession> FindSession(const std::string& tokenHash) override {
        return Run([&](pqxx::connection& c) -> std::optional<StoredSession> {
            pqxx::read_transaction tx(c);
            auto r = tx.exec_params(
                "SELECT s.player_id, p.title_id, s.expires_at_ms FROM sessions s JOIN players p "
                "ON p.player_id = s.player_id WHERE s.token_hash = $1",
                tokenHash);
            if (r.empty()) return std::nullopt;
            return StoredSession{r[0][0].as<long long>(), r[0][1].as<std::string>(), r[0][2].as<long long>()};
        });
    }

    // An empty key list reads all the player's data; otherwise a key with no row is simply absent
    // from the map.
    std::map<std::string, StoredValue> ReadUserData(PlayerId player, const std::vector<std::string>& keys) override {
        return Run([&](pqxx::connection& c) {
            pqxx::read_transaction tx(c);
            std::map<std::string, StoredValue> out;
            auto take = [&](const pqxx::result& r) {
                for (const auto& row : r) {
                    StoredValue v;
                    v.value = row[1].as<std::string>();
                    v.updatedAtMs = row[2].as<long long>();
                    // The upsert in WriteUserData sets both previous columns together, so one null
                    // test covers the pair. A value written only once has neither.
                    if (!row[3].is_null()) {
                        v.previousValue = row[3].as<std::string>();
                        v.previousUpdatedAtMs = row[4].as<long long>();
                    }
                    // A key asked for twice keeps its first reading, because emplace does not
                    // overwrite.
                    out.emplace(row[0].as<std::string>(), std::move(v));
                }
            };
            const std::string sel =
                "SELECT key, value, updated_at_ms, previous_value, previous_updated_at_ms FROM user_data "
                "WHERE player_id = $1";
            if (keys.empty()) take(tx.exec_params(sel, player));
            else
                for (const auto& k : keys) take(tx.exec_params(sel + " AND key = $2", player, k));
            return out;
        });
    }

    // All or nothing: both refusals return before the commit, which drops the transaction and its
    // row lock without storing a single key.
    WriteOutcome WriteUserData(PlayerId player, const std::map<std::string, std::string>& data, std::int64_t nowMs,
                               std::size_t maxKeys) override {
        return Run([&](pqxx::connection& c) {
            pqxx::work tx(c);
            // The player's row lock makes concurrent writers of one player count keys in turn.
            if (tx.exec_params("SELECT 1 FROM players WHERE player_id = $1 FOR UPDATE", player).empty())
                return WriteOutcome::NoSuchPlayer;
            std::size_t existing =
                tx.exec_params("SELECT COUNT(*) FROM user_data WHERE player_id = $1", player)[0][0].as<std::size_t>();
            // Only keys the player does not have yet count towards the limit. With 9 stored and
            // maxKeys 10, writing one old and one new key gives 9 + 1 = 10 and passes; two new
            // keys give 11 and are refused.
            std::size_t fresh = 0;
            for (const auto& [k, v] : data)
                if (tx.exec_params("SELECT 1 FROM user_data WHERE player_id = $1 AND key = $2", player, k).empty())
                    ++fresh;
            if (existing + fresh > maxKeys) return WriteOutcome::TooManyKeys;
            // The right-hand sides of the update read the row as it was, so the old value moves to
            // the previous columns before being replaced. One step is kept: after writing A, B and
            // C the value is C and the previous one B. Repeating the same value also shifts,
            // leaving both equal.
            for (const auto& [k, v] : data)
                tx.exec_params(
                    "INSERT INTO user_data(player_id, key, value, updated_at_ms) VALUES($1, $2, $3, $4) "
                    "ON CONFLICT (player_id, key) DO UPDATE SET previous_value = user_data.value, "
                    "previous_updated_at_ms = user_data.updated_at_ms, value = excluded.value, "
                    "updated_at_ms = excluded.updated_at_ms",
                    player, k, v, nowMs);
            tx.commit();
            return WriteOutcome::Written;
        });
    }

    bool SetDisplayName(PlayerId player, const std::string& name) override {
        return Run([&](pqxx::connection& c) {
            pqxx::work tx(c);
            // PostgreSQL counts matched rows even if the name is unchanged, so false means there
            // is no such player.
            auto r = tx.exec_params("UPDATE players SET display_name = $2 WHERE player_id = $1", player, name);
            tx.commit();
            return r.affected_rows() > 0;
        });
    }

    // Players without a row or without a name are left out of the map. An empty list returns
    // before a connection is taken.
    std::map<PlayerId, std::string> DisplayNames(const std::vector<PlayerId>& players) override {
        std::map<PlayerId, std::string> out;
        if (players.empty()) return out;
        // Identifiers are numbers of our own; the array travels as one bound parameter.
        std::string array = "{";
        // Identifiers 7, 8 and 9 give {7,8,9}, PostgreSQL's text form of an array. A repeated
        // identifier does no harm, as ANY matches a row once.
        for (std::size_t i = 0; i < players.size(); ++i) array += (i ? "," : "") + std::to_string(players[i]);
        array += "}";
        return Run([&](pqxx::connection& c) {
            pqxx::read_transaction tx(c);
            for (const auto& row : tx.exec_params(
                     "SELECT player_id, display_name FROM players WHERE player_id = ANY($1::bigint[]) "
                     "AND display_name IS NOT NULL",
                     array))
                out[row[0].as<long long>()] = row[1].as<std::string>();
            return out;
        });
    }

    bool PlayerExists(PlayerId player) override {
        return Run([&](pqxx::connection& c) {
            pqxx::read_transaction tx(c);
            return !tx.exec_params("SELECT 1 FROM players WHERE player_id = $1", player).empty();
        });
    }

    // Stores the values in one transaction and returns one entry per input pair, in input order. A
    // new value replaces the old one even when it is lower. If the transaction fails, the
    // exception leaves before onCommitted is called.
    std::vector<StoredStatistic> WriteStatistics(
        PlayerId player, const std::string& titleId, const std::vector<std::pair<std::string, std::int32_t>>& values,
        std::int64_t nowMs, const std::function<void(const std::vector<StoredStatistic>&)>& onCommitted) override {
        // In this process, commits and the rank index's updates keep one order; without
        // such an index (a shared one orders updates itself) no lock is taken.
        std::unique_lock order(statsMu_, std::defer_lock);
        // Taken before Run, so threads queuing here hold no connection, and kept through the
        // callback. The mutex is not recursive: onCommitted must not call WriteStatistics with a
        // callback of its own.
        if (onCommitted) order.lock();
        auto out = Run([&](pqxx::connection& c) {
            pqxx::work tx(c);
            std::vector<StoredStatistic> stored;
            // A player at 50 with number 7 who sends 50 again keeps 7 and so their place among
            // ties; sending 60 draws a new number, and returning to 50 later draws another, larger
            // one. The sequence has gaps, since the number in VALUES is drawn even when the row
            // exists and then goes unused.
            for (const auto& [name, value] : values) {
                // The tie counter is drawn only once the row is locked, so a later commit
                // of the same player's value always carries a larger number.
                auto r = tx.exec_params(
                    "INSERT INTO statistics(title_id, name, player_id, value, reached_seq, updated_at_ms) "
                    "VALUES($1, $2, $3, $4, nextval('reached_seq'), $5) "
                    "ON CONFLICT (title_id, name, player_id) DO UPDATE SET reached_seq = CASE WHEN "
                    "statistics.value = excluded.value THEN statistics.reached_seq ELSE nextval('reached_seq') END, "
                    "value = excluded.value, updated_at_ms = excluded.updated_at_ms RETURNING value, reached_seq",
                    titleId, name, player, value, nowMs);
                stored.push_back(StoredStatistic{player, r[0][0].as<std::int32_t>(), r[0][1].as<long long>()});
            }
            tx.commit();
            return stored;
        });
        if (onCommitted) onCommitted(out);
        return out;
    }

    // The whole result is fetched before the first call to each. The connection stays leased
    // during the calls, so each must not use this storage: in a pool of one it would wait for
    // itself.
    void ScanStatistic(const std::string& titleId, const std::string& name,
                       const std::function<void(const StoredStatistic&)>& each) override {
        Run([&](pqxx::connection& c) {
            pqxx::read_transaction tx(c);
            for (const auto& row : tx.exec_params(
                     "SELECT player_id, value, reached_seq FROM statistics WHERE title_id = $1 AND name = $2", titleId,
                     name))
                each(StoredStatistic{row[0].as<long long>(), row[1].as<std::int32_t>(), row[2].as<long long>()});
            return 0;
        });
    }

    std::vector<std::pair<std::string, std::string>> StatisticNames() override {
        return Run([&](pqxx::connection& c) {
            pqxx::read_transaction tx(c);
            std::vector<std::pair<std::string, std::string>> out;
            for (const auto& row : tx.exec("SELECT DISTINCT title_id, name FROM statistics"))
                out.emplace_back(row[0].as<std::string>(), row[1].as<std::string>());
            return out;
        });
    }

    int SchemaVersion() override {
        return Run([&](pqxx::connection& c) {
            pqxx::read_transaction tx(c);
            return tx.exec("SELECT COALESCE(MAX(version), 0) FROM schema_migrations")[0][0].as<int>();
        });
    }

private:
    // Leases a connection from the pool for one call; a connection that broke is dropped
    // and a new one opened by a later call.
    template <typename F>
    auto Run(F&& f) -> decltype(f(std::declval<pqxx::connection&>())) {
        std::unique_ptr<pqxx::connection> conn;
        {
            std::unique_lock lock(mu_);
            // A thread goes on when a connection is idle or a slot is free. With max_ 4 and four
            // connections leased, a fifth caller sleeps until Return wakes it.
            cv_.wait(lock, [&] { return !idle_.empty() || open_ < max_; });
            if (!idle_.empty()) {
                conn = std::move(idle_.back());
                idle_.pop_back();
            } else {
                // The slot is reserved under the lock, but the slow connect happens below without
                // it, so other threads can lease and return meanwhile.
                ++open_;
            }
        }
        bool healthy = true;
        try {
            if (!conn) conn = std::make_unique<pqxx::connection>(url_);
            // The lambda's transaction is destroyed before the connection goes back, so the next
            // user never meets an open one. A failed call is not repeated; the caller gets the
            // error.
            auto result = f(*conn);
            Return(std::move(conn), true);
            return result;
        } catch (const StorageError&) {
            // Errors raised by this class keep their own text, without the prefix Rethrow adds.
            // The connection is usually still open then and is reused.
            healthy = conn && conn->is_open();
            Return(std::move(conn), healthy);
            throw;
        } catch (const std::exception& e) {
            healthy = conn && conn->is_open();
            Return(std::move(conn), healthy);
            Rethrow(e);
        }
    }

    // Ends a lease. A null pointer, from a connect that failed, or a broken connection gives its
    // slot back instead. Either way one waiting thread can proceed, hence the notify in both
    // cases.
    void Return(std::unique_ptr<pqxx::connection> conn, bool healthy) {
        std::lock_guard lock(mu_);
        if (conn && healthy) idle_.push_back(std::move(conn));
        else --open_;
        cv_.notify_one();
    }

    // Brings the schema up to date in one transaction, so a failing step leaves the database at
    // its old version. The lock is held until that transaction ends, and the version is read after
    // it is obtained, so a server that waited sees the finished work.
    void Migrate(pqxx::connection& c) {
        pqxx::work tx(c);
        // Several servers may start together: one migrates, the others wait and find it done.
        tx.exec("SELECT pg_advisory_xact_lock(7263351)");
        tx.exec("CREATE TABLE IF NOT EXISTS schema_migrations(version INTEGER PRIMARY KEY, applied_at_ms BIGINT NOT NULL)");
        int have = tx.exec("SELECT COALESCE(MAX(version), 0) FROM schema_migrations")[0][0].as<int>();
        const auto& steps = SchemaMigrations(Dialect::Postgres);
        if (have > static_cast<int>(steps.size()))
            throw StorageError("the database has schema version " + std::to_string(have) +
                               ", newer than this server's " + std::to_string(steps.size()));
        // Version v is steps[v - 1]: a database at 2 with five steps runs steps[2] to steps[4] and
        // records 3, 4 and 5. New steps must therefore go at the end, as an inserted one would
        // shift those already applied.
        for (int v = have + 1; v <= static_cast<int>(steps.size()); ++v) {
            for (const auto& sql : steps[v - 1]) tx.exec(sql);
            tx.exec_params("INSERT INTO schema_migrations(version, applied_at_ms) VALUES($1, $2)", v,
                           NowMsForMigration());
        }
        tx.commit();
    }

    std::string url_;
    int max_;
    // Counts leased, idle and currently opening connections together, and stays at or below max_.
    // mu_ guards it and idle_.
    int open_ = 0;
    std::mutex mu_;
    std::condition_variable cv_;
    // Used as a stack: the connection returned last is lent first.
    std::vector<std::unique_ptr<pqxx::connection>> idle_;
    // Separate from mu_ and taken before it, never while holding it.
    std::mutex statsMu_;
};

}  // namespace

// The returned storage is already migrated; failure to connect or migrate throws StorageError.
std::unique_ptr<Storage> OpenPostgresStorage(const std::string& url, int connections) {
    return std::make_unique<PostgresStorage>(url, connections);
}

}  // namespace zeph::backend
