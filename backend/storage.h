// Where the service keeps its records. Two implementations share one schema and one set
// of versioned migrations: SQLite (one file, the default) and PostgreSQL (many servers).
// Every method is one transaction; every SQL statement binds its inputs as parameters.
// Methods throw StorageError when the database fails; nothing is then changed.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zeph::backend {

struct StorageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using PlayerId = long long;

struct StoredSession {
    PlayerId playerId = 0;
    std::string titleId;
    std::int64_t expiresAtMs = 0;
};

struct StoredValue {
    std::string value;
    std::int64_t updatedAtMs = 0;
    std::optional<std::string> previousValue;  // the value before the last update
    std::int64_t previousUpdatedAtMs = 0;
};

// One player's value of one statistic. `reachedSeq` orders ties: it is drawn from one
// counter shared by all statistics and servers, and only changes when the value does,
// so a smaller number means the player reached that value earlier.
struct StoredStatistic {
    PlayerId playerId = 0;
    std::int32_t value = 0;
    std::int64_t reachedSeq = 0;
};

struct DeviceLogin {
    PlayerId playerId = 0;
    bool created = false;
    bool found = false;  // false only when the account was absent and creation not asked
};

enum class WriteOutcome { Written, TooManyKeys, NoSuchPlayer };

class Storage {
public:
    virtual ~Storage() = default;

    // Finds the account of a device of a title, creates it when `create` and absent, and
    // records a new session for it; all in one transaction. `newPlayerId` is used for a
    // new account (retried by the caller on the rare clash). An account found only under
    // `legacyDeviceHash` (when not empty) is moved to `deviceHash` in the same transaction.
    virtual DeviceLogin LoginDevice(const std::string& titleId, const std::string& deviceHash,
                                    const std::string& legacyDeviceHash, bool create, PlayerId newPlayerId, std::int64_t nowMs,
                                    const std::string& tokenHash, std::int64_t expiresAtMs) = 0;
    virtual std::optional<StoredSession> FindSession(const std::string& tokenHash) = 0;

    // All keys when `keys` is empty.
    virtual std::map<std::string, StoredValue> ReadUserData(PlayerId player,
                                                            const std::vector<std::string>& keys) = 0;
    // Writes the given keys (the old value of each becomes its previous value), refusing
    // the whole write when the player would hold more than `maxKeys` keys.
    virtual WriteOutcome WriteUserData(PlayerId player, const std::map<std::string, std::string>& data,
                                       std::int64_t nowMs, std::size_t maxKeys) = 0;

    virtual bool SetDisplayName(PlayerId player, const std::string& name) = 0;
    // Display names of the given players; players without a name are absent.
    virtual std::map<PlayerId, std::string> DisplayNames(const std::vector<PlayerId>& players) = 0;
    virtual bool PlayerExists(PlayerId player) = 0;

    // Sets the values in one transaction and returns each player's stored statistic after
    // the write, in the order given. `onCommitted` runs after the commit while the write
    // lock of this storage object is still held, so that an in-process rank index sees
    // updates in the order the database committed them.
    virtual std::vector<StoredStatistic> WriteStatistics(
        PlayerId player, const std::string& titleId,
        const std::vector<std::pair<std::string, std::int32_t>>& values, std::int64_t nowMs,
        const std::function<void(const std::vector<StoredStatistic>&)>& onCommitted) = 0;
    // The same write, queued: returns at once, and `finished` (with the failure, or null)
    // runs once it is committed, on a thread of the storage's own; `onCommitted` as above,
    // before it. Storages that cannot queue writes do it in the call (WritesLater false).
    virtual void WriteStatisticsLater(
        PlayerId player, const std::string& titleId, const std::vector<std::pair<std::string, std::int32_t>>& values,
        std::int64_t nowMs, std::function<void(const std::vector<StoredStatistic>&)> onCommitted,
        std::function<void(std::exception_ptr)> finished) {
        std::exception_ptr error;
        try {
            WriteStatistics(player, titleId, values, nowMs, onCommitted);
        } catch (...) {
            error = std::current_exception();
        }
        finished(error);
    }
    virtual bool WritesLater() const { return false; }
    // Every stored value of one statistic of a title, for building a rank index.
    virtual void ScanStatistic(const std::string& titleId, const std::string& name,
                               const std::function<void(const StoredStatistic&)>& each) = 0;
    // Every (title, statistic name) pair that has values.
    virtual std::vector<std::pair<std::string, std::string>> StatisticNames() = 0;

    // The schema version this build writes and the one the database holds.
    virtual int SchemaVersion() = 0;
};

// "postgresql://..." or "postgres://..." opens PostgreSQL, anything else is a SQLite file path.
std::unique_ptr<Storage> OpenStorage(const std::string& location, int connections = 4);
std::unique_ptr<Storage> OpenSqliteStorage(const std::string& path);
std::unique_ptr<Storage> OpenPostgresStorage(const std::string& url, int connections);

}  // namespace zeph::backend
