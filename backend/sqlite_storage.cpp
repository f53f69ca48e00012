// SQLite storage: one file in WAL mode with synchronous=FULL, so a write is on disk when
// its commit returns. Writes go through one connection with group commit: whichever
// writer finds the connection free runs every write queued meanwhile in one transaction
// (each in its own savepoint, so one failing write leaves the others), syncs once, and
// only then are all of them answered. Reads use a few connections of their own, which
// WAL lets run while a write commits.
#include <sqlite3.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "backend/schema.h"
#include "backend/storage.h"

namespace zeph::backend {
namespace {

// One connection and its prepared statements, kept for the connection's life.
class Conn {
public:
    explicit Conn(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw StorageError("cannot open the database " + path + ": " + msg);
        }
        sqlite3_busy_timeout(db_, 10000);
        // The first statements are where a file that is not a database shows; the
        // connection is closed before the error leaves, as no destructor will run.
        try {
            Exec("PRAGMA journal_mode=WAL");
            Exec("PRAGMA synchronous=FULL");
            Exec("PRAGMA foreign_keys=ON");
        } catch (const StorageError&) {
            sqlite3_close(db_);
            throw;
        }
    }
    ~Conn() {
        for (auto& [sql, s] : cache_) sqlite3_finalize(s);
        sqlite3_close(db_);
    }
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;

    sqlite3* db() const { return db_; }
    // Compiles a text once and answers the same handle afterwards. Two live Stmt objects with the
    // same text on one connection would therefore share bindings and cursor, so uses of one text
    // must not overlap.
    sqlite3_stmt* Prepare(const std::string& sql) {
        auto it = cache_.find(sql);
        if (it != cache_.end()) return it->second;
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
            throw StorageError(std::string("sqlite prepare: ") + sqlite3_errmsg(db_));
        cache_.emplace(sql, s);
        return s;
    }
    void Exec(const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            std::string msg = err ? err : sqlite3_errmsg(db_);
            sqlite3_free(err);
            throw StorageError(std::string("sqlite: ") + msg);
        }
    }

private:
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

// A use of a cached statement: bound on the way in, reset on the way out.
class Stmt {
public:
    Stmt(Conn& c, const std::string& sql) : db_(c.db()), s_(c.Prepare(sql)) {}
    // The reset ends a SELECT that was left before its last row; otherwise it would keep its read
    // open and the cached handle could not be bound again.
    ~Stmt() {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& Bind(int i, long long v) { Check(sqlite3_bind_int64(s_, i, v)); return *this; }
    Stmt& Bind(int i, const std::string& v) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may go away before
        // the step. Parameter numbers start at 1, while result columns start at 0.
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
    // NULL comes back as an empty string, so callers that must tell the two apart ask IsNull
    // first. The text is fetched before its byte count because the fetch may convert the value and
    // change its length.
    std::string Text(int col) const {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, col))) : std::string();
    }
    // Needed between two uses in a loop: SQLite refuses to bind to a statement that has been
    // stepped and not reset.
    void Reset() {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }

private:
    void Check(int rc) {
        if (rc != SQLITE_OK) throw StorageError(std::string("sqlite bind: ") + sqlite3_errmsg(db_));
    }
    sqlite3* db_;
    sqlite3_stmt* s_;
};

class SqliteStorage final : public Storage {
public:
    explicit SqliteStorage(const std::string& path) : writer_(path) {
        Migrate();
        for (int i = 0; i < kReaders; ++i) readers_.push_back(std::make_unique<Reader>(path));
    }
    ~SqliteStorage() override {
        // Writes queued for later are committed before the database closes.
        {
            std::lock_guard lock(queueMu_);
            stopping_ = true;
        }
        committerCv_.notify_all();
        if (committer_.joinable()) committer_.join();
    }

    DeviceLogin LoginDevice(const std::string& titleId, const std::string& deviceHash,
                            const std::string& legacyDeviceHash, bool create,
                            PlayerId newPlayerId, std::int64_t nowMs, const std::string& tokenHash,
                            std::int64_t expiresAtMs) override {
        DeviceLogin out;
        Write([&](Conn& c) {
            {
                Stmt q(c, "SELECT player_id FROM players WHERE title_id = ?1 AND device_hash = ?2");
                q.Bind(1, titleId).Bind(2, deviceHash);
                if (q.Step()) out = DeviceLogin{q.Int(0), false, true};
            }
            if (!out.found && !legacyDeviceHash.empty()) {
                // An account from before device hashes were keyed: it moves to the keyed hash.
                Stmt up(c, "UPDATE players SET device_hash = ?3 WHERE title_id = ?1 AND device_hash = ?2 "
                           "RETURNING player_id");
                up.Bind(1, titleId).Bind(2, legacyDeviceHash).Bind(3, deviceHash);
                if (up.Step()) out = DeviceLogin{up.Int(0), false, true};
            }
            if (!out.found) {
                if (!create) return;
                Stmt ins(c, "INSERT INTO players(player_id, title_id, device_hash, created_at_ms) VALUES(?1, ?2, ?3, ?4)");
                ins.Bind(1, newPlayerId).Bind(2, titleId).Bind(3, deviceHash).Bind(4, nowMs).Run();
                out = DeviceLogin{newPlayerId, true, true};
            }
            Stmt prune(c,
                       "DELETE FROM sessions WHERE player_id = ?1 AND (expires_at_ms <= ?2 OR token_hash NOT IN "
                       "(SELECT token_hash FROM sessions WHERE player_id = ?1 ORDER BY expires_at_ms DESC LIMIT ?3))");
            prune.Bind(1, out.playerId).Bind(2, nowMs).Bind(3, kSessionsKeptPerPlayer - 1).Run();
            Stmt s(c, "INSERT INTO sessions(token_hash, player_id, expires_at_ms) VALUES(?1, ?2, ?3)");
            s.Bind(1, tokenHash).Bind(2, out.playerId).Bind(3, expiresAtMs).Run();
        });
        return out;
    }

    // An expired session is returned like a live one; the expiry goes along for the caller to
    // compare with its clock.
    std::optional<StoredSession> FindSession(const std::string& tokenHash) override {
        return Read([&](Conn& c) -> std::optional<StoredSession> {
            Stmt q(c,
                   "SELECT s.player_id, p.title_id, s.expires_at_ms FROM sessions s JOIN players p "
                   "ON p.player_id = s.player_id WHERE s.token_hash = ?1");
            q.Bind(1, tokenHash);
            if (!q.Step()) return std::nullopt;
            return StoredSession{q.Int(0), q.Text(1), q.Int(2)};
        });
    }

    std::map<std::string, StoredValue> ReadUserData(PlayerId player, const std::vector<std::string>& keys) override {
        return Read([&](Conn& c) {
            std::map<std::string, StoredValue> out;
            // Relies on the column order of the SELECT below. A NULL previous_value means the key
            // has not been overwritten yet, and previousValue then stays empty. A key asked for
            // twice is kept once, since emplace ignores the second.
            auto take = [&](Stmt& q) {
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
            const std::string sel =
                "SELECT key, value, updated_at_ms, previous_value, previous_updated_at_ms FROM user_data "
                "WHERE player_id = ?1";
            // One read transaction, so that the keys come from one moment.
            c.Exec("BEGIN");
            try {
                if (keys.empty()) {
                    Stmt q(c, sel);
                    q.Bind(1, player);
                    take(q);
                } else {
                    // One lookup per key on the same statement; keys the player does not have are
                    // simply missing from the map.
                    Stmt q(c, sel + " AND key = ?2");
                    for (const auto& k : keys) {
                        q.Reset();
                        q.Bind(1, player).Bind(2, k);
                        take(q);
                    }
                }
            } catch (...) {
                // The transaction has to end here, or the next BEGIN on this reader would fail.
                // The raw call is used because Exec could throw and hide the first error.
                sqlite3_exec(c.db(), "ROLLBACK", nullptr, nullptr, nullptr);
                throw;
            }
            c.Exec("COMMIT");
            return out;
        });
    }

    WriteOutcome WriteUserData(PlayerId player, const std::map<std::string, std::string>& data, std::int64_t nowMs,
                               std::size_t maxKeys) override {
        WriteOutcome outcome = WriteOutcome::Written;
        Write([&](Conn& c) {
            // Checked inside the write transaction, so the answer still holds when the rows go in.
            if (!PlayerExistsOn(c, player)) {
                outcome = WriteOutcome::NoSuchPlayer;
                return;
            }
            std::size_t existing = 0, fresh = 0;
            {
                Stmt count(c, "SELECT COUNT(*) FROM user_data WHERE player_id = ?1");
                count.Bind(1, player);
                count.Step();
                existing = static_cast<std::size_t>(count.Int(0));
            }
            {
                // Counts the keys that would add a row; overwriting costs nothing against the
                // limit. The map holds each key once, so none is counted twice.
                Stmt has(c, "SELECT 1 FROM user_data WHERE player_id = ?1 AND key = ?2");
                for (const auto& [k, v] : data) {
                    has.Reset();
                    has.Bind(1, player).Bind(2, k);
                    if (!has.Step()) ++fresh;
                }
            }
            // With a limit of 10 and 9 keys stored, an update of one old and one new key gives 9 +
            // 1 and passes, while two new keys give 11 and nothing is written.
            if (existing + fresh > maxKeys) {
                outcome = WriteOutcome::TooManyKeys;
                return;
            }
            // In the conflict branch the right-hand sides read the row as it was, so the old value
            // and time move to the previous columns although the same statement replaces them.
            // Writing an equal value shifts them too.
            Stmt up(c,
                    "INSERT INTO user_data(player_id, key, value, updated_at_ms) VALUES(?1, ?2, ?3, ?4) "
                    "ON CONFLICT(player_id, key) DO UPDATE SET previous_value = user_data.value, "
                    "previous_updated_at_ms = user_data.updated_at_ms, value = excluded.value, "
                    "updated_at_ms = excluded.updated_at_ms");
            for (const auto& [k, v] : data) {
                up.Reset();
                up.Bind(1, player).Bind(2, k).Bind(3, v).Bind(4, nowMs).Run();
            }
        });
        return outcome;
    }

    bool SetDisplayName(PlayerId player, const std::string& name) override {
        bool changed = false;
        Write([&](Conn& c) {
            Stmt q(c, "UPDATE players SET display_name = ?2 WHERE player_id = ?1");
            q.Bind(1, player).Bind(2, name).Run();
            // SQLite counts matched rows even when the name stays the same, so false means there
            // is no such player. The count is that of the latest write on the connection and must
            // be read before another one runs.
            changed = sqlite3_changes(c.db()) > 0;
        });
        return changed;
    }

    std::map<PlayerId, std::string> DisplayNames(const std::vector<PlayerId>& players) override {
        return Read([&](Conn& c) {
            std::map<PlayerId, std::string> out;
            if (players.empty()) return out;
            // One statement for the whole page: each statement of its own would be a read
            // transaction of its own, and taking the WAL's read lock fifteen times costs a
            // board read more than the lookups do.
            std::string ids = "[";
            for (PlayerId p : players) {
                if (ids.size() > 1) ids += ',';
                ids += std::to_string(p);
            }
            ids += ']';
            Stmt q(c, "SELECT player_id, display_name FROM players WHERE player_id IN (SELECT value FROM json_each(?1)) "
                      "AND display_name IS NOT NULL");
            q.Bind(1, ids);
            while (q.Step()) out[q.Int(0)] = q.Text(1);
            return out;
        });
    }

    bool PlayerExists(PlayerId player) override {
        return Read([&](Conn& c) { return PlayerExistsOn(c, player); });
    }

    std::vector<StoredStatistic> WriteStatistics(
        PlayerId player, const std::string& titleId, const std::vector<std::pair<std::string, std::int32_t>>& values,
        std::int64_t nowMs, const std::function<void(const std::vector<StoredStatistic>&)>& onCommitted) override {
        std::vector<StoredStatistic> out;
        Write([&](Conn& c) { StatisticsBody(c, player, titleId, values, nowMs, out); },
              [&] {
                  if (onCommitted) onCommitted(out);
              });
        return out;
    }

    void WriteStatisticsLater(
        PlayerId player, const std::string& titleId, const std::vector<std::pair<std::string, std::int32_t>>& values,
        std::int64_t nowMs, std::function<void(const std::vector<StoredStatistic>&)> onCommitted,
        std::function<void(std::exception_ptr)> finished) override {
        auto out = std::make_shared<std::vector<StoredStatistic>>();
        WriteLater([this, out, player, titleId, values, nowMs](Conn& c) { StatisticsBody(c, player, titleId, values, nowMs, *out); },
                   [out, onCommitted = std::move(onCommitted)] {
                       if (onCommitted) onCommitted(*out);
                   },
                   std::move(finished));
    }

    bool WritesLater() const override { return true; }

    void ScanStatistic(const std::string& titleId, const std::string& name,
                       const std::function<void(const StoredStatistic&)>& each) override {
        // Rows go to the callback one by one while the read is open and its reader locked, so the
        // callback should be short and must not call back into this storage.
        Read([&](Conn& c) {
            Stmt q(c, "SELECT player_id, value, reached_seq FROM statistics WHERE title_id = ?1 AND name = ?2");
            q.Bind(1, titleId).Bind(2, name);
            while (q.Step()) each(StoredStatistic{q.Int(0), static_cast<std::int32_t>(q.Int(1)), q.Int(2)});
            return 0;
        });
    }

    std::vector<std::pair<std::string, std::string>> StatisticNames() override {
        return Read([&](Conn& c) {
            std::vector<std::pair<std::string, std::string>> out;
            Stmt q(c, "SELECT DISTINCT title_id, name FROM statistics");
            while (q.Step()) out.emplace_back(q.Text(0), q.Text(1));
            return out;
        });
    }

    int SchemaVersion() override {
        return Read([&](Conn& c) {
            // MAX over an empty table is NULL, which COALESCE turns into version 0.
            Stmt q(c, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
            q.Step();
            return static_cast<int>(q.Int(0));
        });
    }

private:
    static constexpr int kReaders = 4;
    static constexpr std::size_t kMaxBatch = 256;

    // A reader's connection opens at its first read, under its lock: a single caller
    // (the game's one worker) only ever uses the first, and each connection opened is a
    // file opened and the schema read again, at the start of every game.
    struct Reader {
        explicit Reader(const std::string& path) : path(path) {}
        // Call with mu held. If opening throws, conn stays null and the next read tries again.
        Conn& Get() {
            if (!conn) conn = std::make_unique<Conn>(path);
            return *conn;
        }
        const std::string path;
        std::mutex mu;
        std::unique_ptr<Conn> conn;
    };

    // A write waiting for the group commit: its statements, what to do once its commit is
    // on disk, and how it ended.
    struct Job {
        const std::function<void(Conn&)>* body;
        const std::function<void()>* afterCommit;
        std::exception_ptr error;
        bool done = false;
        // A job nobody waits for: it owns its statements and is told how it ended by
        // `finished` on the committing thread, then deleted.
        std::function<void(Conn&)> ownBody;
        std::function<void()> ownAfter;
        std::function<void(std::exception_ptr)> finished;
    };

    template <typename F>
    auto Read(F&& f) -> decltype(f(std::declval<Conn&>())) {
        // Spread readers over the connections; wait on one only if all are busy.
        for (auto& r : readers_) {
            std::unique_lock lock(r->mu, std::try_to_lock);
            if (lock.owns_lock()) return f(r->Get());
        }
        // Every reader was busy, so the blocked callers are spread in turn over the connections.
        // The counter is atomic because no lock is held here.
        auto& r = readers_[nextReader_++ % readers_.size()];
        std::lock_guard lock(r->mu);
        return f(r->Get());
    }

    void Write(const std::function<void(Conn&)>& body, const std::function<void()>& afterCommit = {}) {
        Job job{&body, &afterCommit, nullptr, false, {}, {}, {}};
        std::unique_lock lock(queueMu_);
        queue_.push_back(&job);
        while (!job.done) {
            if (!leading_) Lead(lock);
            else doneCv_.wait(lock);
        }
        if (job.error) std::rethrow_exception(job.error);
    }

    // Queues a write and returns at once; `finished` runs once its commit is on disk (or
    // has failed), on the thread that committed it. The waiting is done by the committer,
    // not by the caller, so a caller's thread goes on serving while the commit gathers
    // other writes.
    void WriteLater(std::function<void(Conn&)> body, std::function<void()> afterCommit,
                    std::function<void(std::exception_ptr)> finished) {
        auto* job = new Job{nullptr, nullptr, nullptr, false, std::move(body), std::move(afterCommit), std::move(finished)};
        job->body = &job->ownBody;
        job->afterCommit = &job->ownAfter;
        std::lock_guard lock(queueMu_);
        if (!committer_.joinable()) committer_ = std::thread([this] { CommitterLoop(); });
        queue_.push_back(job);
        committerCv_.notify_one();
    }

    // Commits until the queue is empty, as the one leading writer. Called and returns with
    // the queue lock held.
    void Lead(std::unique_lock<std::mutex>& lock) {
        leading_ = true;
        while (!queue_.empty()) {
            std::vector<Job*> batch;
            while (!queue_.empty() && batch.size() < kMaxBatch) {
                batch.push_back(queue_.front());
                queue_.pop_front();
            }
            lock.unlock();
            CommitBatch(batch);
            std::vector<Job*> waiting;
            for (Job* j : batch) {
                if (!j->finished) {
                    waiting.push_back(j);
                    continue;
                }
                try {
                    j->finished(j->error);
                } catch (...) {
                }
                delete j;
            }
            lock.lock();
            for (Job* j : waiting) j->done = true;
            doneCv_.notify_all();
        }
        leading_ = false;
        // Someone queued after the last batch may be waiting for a leader.
        doneCv_.notify_all();
        committerCv_.notify_one();
    }

    void CommitterLoop() {
        std::unique_lock lock(queueMu_);
        for (;;) {
            committerCv_.wait(lock, [&] { return !leading_ && (stopping_ || !queue_.empty()); });
            if (!queue_.empty() && !leading_) Lead(lock);
            else if (stopping_ && queue_.empty() && !leading_) return;
        }
    }

    void StatisticsBody(Conn& c, PlayerId player, const std::string& titleId,
                        const std::vector<std::pair<std::string, std::int32_t>>& values, std::int64_t nowMs,
                        std::vector<StoredStatistic>& out) {
        out.clear();
        Stmt get(c, "SELECT value, reached_seq FROM statistics WHERE title_id = ?1 AND name = ?2 AND player_id = ?3");
        Stmt next(c, "UPDATE counters SET value = value + 1 WHERE name = 'reached_seq' RETURNING value");
        Stmt put(c,
                 "INSERT INTO statistics(title_id, name, player_id, value, reached_seq, updated_at_ms) "
                 "VALUES(?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(title_id, name, player_id) DO UPDATE SET "
                 "value = excluded.value, reached_seq = excluded.reached_seq, "
                 "updated_at_ms = excluded.updated_at_ms");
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
    }

    // Runs on the leading writer's thread, outside the queue lock.
    void CommitBatch(const std::vector<Job*>& batch) {
        try {
            // IMMEDIATE takes the write lock at once. A plain BEGIN would take it at the first
            // write, which can fail if another process has committed since the transaction's first
            // read. If this fails, no job has run and all get the error.
            writer_.Exec("BEGIN IMMEDIATE");
        } catch (...) {
            for (Job* j : batch) j->error = std::current_exception();
            return;
        }
        for (Job* j : batch) {
            try {
                writer_.Exec("SAVEPOINT job");
                (*j->body)(writer_);
                writer_.Exec("RELEASE job");
            } catch (...) {
                j->error = std::current_exception();
                // ROLLBACK TO undoes the job's changes but leaves the savepoint open, so the
                // RELEASE must follow before the next job sets its own.
                sqlite3_exec(writer_.db(), "ROLLBACK TO job", nullptr, nullptr, nullptr);
                sqlite3_exec(writer_.db(), "RELEASE job", nullptr, nullptr, nullptr);
            }
        }
        try {
            writer_.Exec("COMMIT");
        } catch (...) {
            sqlite3_exec(writer_.db(), "ROLLBACK", nullptr, nullptr, nullptr);
            // Nothing of the batch was stored, so jobs that had succeeded fail as well; those that
            // failed earlier keep their own error.
            for (Job* j : batch)
                if (!j->error) j->error = std::current_exception();
            return;
        }
        // Still the only writer: what follows a commit (the rank index's update) happens
        // in commit order.
        for (Job* j : batch) {
            if (j->error || !*j->afterCommit) continue;
            try {
                (*j->afterCommit)();
            } catch (...) {
                j->error = std::current_exception();
            }
        }
    }

    static bool PlayerExistsOn(Conn& c, PlayerId player) {
        Stmt q(c, "SELECT 1 FROM players WHERE player_id = ?1");
        q.Bind(1, player);
        return q.Step();
    }

    void Migrate() {
        writer_.Exec(
            "CREATE TABLE IF NOT EXISTS schema_migrations(version INTEGER PRIMARY KEY, applied_at_ms INTEGER NOT NULL)");
        // Two processes opening the same file take turns here: the second waits for the lock and
        // then reads the version the first one recorded.
        writer_.Exec("BEGIN IMMEDIATE");
        try {
            int have = 0;
            {
                Stmt q(writer_, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
                q.Step();
                have = static_cast<int>(q.Int(0));
            }
            const auto& steps = SchemaMigrations(Dialect::Sqlite);
            if (have > static_cast<int>(steps.size()))
                throw StorageError("the database has schema version " + std::to_string(have) +
                                   ", newer than this server's " + std::to_string(steps.size()));
            // Versions start at 1 and the list at 0. With version 2 stored and 4 steps known,
            // steps[2] and steps[3] run and are recorded as 3 and 4. All share one transaction, so
            // a failure leaves the database at version 2.
            for (int v = have + 1; v <= static_cast<int>(steps.size()); ++v) {
                for (const auto& sql : steps[v - 1]) writer_.Exec(sql.c_str());
                Stmt rec(writer_, "INSERT INTO schema_migrations(version, applied_at_ms) VALUES(?1, ?2)");
                rec.Bind(1, v).Bind(2, NowMsForMigration()).Run();
            }
            writer_.Exec("COMMIT");
        } catch (...) {
            sqlite3_exec(writer_.db(), "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    Conn writer_;
    std::vector<std::unique_ptr<Reader>> readers_;
    std::atomic<std::size_t> nextReader_{0};
    std::mutex queueMu_;
    std::condition_variable doneCv_;
    std::deque<Job*> queue_;
    bool leading_ = false;
    std::condition_variable committerCv_;
    bool stopping_ = false;
    std::thread committer_;  // started at the first write queued for later
};

}  // namespace

std::unique_ptr<Storage> OpenSqliteStorage(const std::string& path) { return std::make_unique<SqliteStorage>(path); }

}  // namespace zeph::backend
