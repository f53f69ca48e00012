// Fixtures of the game-service tests: temporary folders, free loopback ports, and the
// PostgreSQL and Redis servers a test group starts for itself (and always stops).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zeph::backend::test {

std::filesystem::path MakeTempDir(const std::string& tag);
// A loopback TCP port nothing listens on right now.
int FreePort();

// A child process started from argv, killed (SIGKILL unless Stop() ran) when destroyed.
class Child {
public:
    Child() = default;
    explicit Child(const std::vector<std::string>& argv, const std::string& logFile = {});
    ~Child();
    Child(Child&& o) noexcept : pid_(o.pid_) { o.pid_ = -1; }
    Child& operator=(Child&& o) noexcept;
    int pid() const { return pid_; }
    bool Running();
    // Sends the signal and waits for the exit; the exit status as waitpid reports it.
    int Signal(int sig);
    int Wait();

private:
    int pid_ = -1;
};

// Runs a command to its end; its exit status (0 on success).
int RunCommand(const std::vector<std::string>& argv, const std::string& logFile = {});

// A PostgreSQL 15 cluster of our own in a temporary folder, listening on 127.0.0.1 only.
// Under root the folder belongs to the postgres user and the binaries run as it.
class PostgresServer {
public:
    PostgresServer();
    ~PostgresServer();
    bool ok() const { return ok_; }
    const std::string& failure() const { return failure_; }
    // Creates a fresh database and answers its URL.
    std::string NewDatabase();

private:
    std::vector<std::string> AsOwner(std::vector<std::string> argv) const;
    std::filesystem::path dir_;
    int port_ = 0;
    bool ok_ = false;
    bool asPostgresUser_ = false;
    std::string failure_;
    int databases_ = 0;
    int watchdog_ = -1;
};

// A redis-server of our own: loopback only, no persistence, its own folder.
class RedisServer {
public:
    // On a free port, or on `port` (to stand in for one that went away).
    explicit RedisServer(int port = 0);
    ~RedisServer();
    int port() const { return port_; }
    bool ok() const { return ok_; }
    const std::string& failure() const { return failure_; }
    // A URL with a key prefix no other user of this server has.
    std::string NewUrl();
    // Freezes the server (SIGSTOP: connections stay open, nothing answers) and thaws it.
    void Pause();
    void Resume();

private:
    std::filesystem::path dir_;
    int port_ = 0;
    Child child_;
    bool ok_ = false;
    std::string failure_;
    int prefixes_ = 0;
};

// One of each per test process, started on first use.
PostgresServer& SharedPostgres();
RedisServer& SharedRedis();

}  // namespace zeph::backend::test
