#include "support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace zeph::backend::test {

namespace fs = std::filesystem;
const char* kPgBin = "/usr/lib/postgresql/15/bin/";

// A server that closes a connection while a client still writes (a refused body) must
// cost that client an error, not the whole test process: cpp-httplib sends without
// MSG_NOSIGNAL.
const bool kIgnoreSigpipe = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
}();

// mkdtemp replaces the X characters in place, which is why it is given the string's own writable
// buffer.
fs::path MakeTempDir(const std::string& tag) {
    std::string tmpl = (fs::temp_directory_path() / ("zeph-" + tag + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

// Port 0 lets the kernel choose, and getsockname reads the choice back. The socket is closed
// before returning, so nothing reserves the port and another process can take it before the caller
// binds.
int FreePort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

static bool PortOpen(int port) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

static pid_t Spawn(const std::vector<std::string>& argv, const std::string& logFile) {
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
        // Whatever a test starts goes down with it, even when the test itself crashes.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that dies after the prctl call. If it died between
        // fork and prctl, the child already has another parent and leaves here.
        if (::getppid() != parent) ::_exit(127);
        int fd = ::open(logFile.empty() ? "/dev/null" : logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) ::dup2(devnull, 0);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

Child::Child(const std::vector<std::string>& argv, const std::string& logFile) : pid_(Spawn(argv, logFile)) {}

Child::~Child() {
    if (pid_ > 0) Signal(SIGKILL);
}

Child& Child::operator=(Child&& o) noexcept {
    if (this != &o) {
        if (pid_ > 0) Signal(SIGKILL);
        pid_ = o.pid_;
        o.pid_ = -1;
    }
    return *this;
}

bool Child::Running() {
    if (pid_ <= 0) return false;
    int status;
    // Zero means the child is still running. The call that first finds it exited also reaps it,
    // and later calls get -1, so both count as not running.
    return ::waitpid(pid_, &status, WNOHANG) == 0;
}

int Child::Signal(int sig) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, sig);
    return Wait();
}

int Child::Wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Once reaped, the number can be given to another process. Forgetting it keeps the destructor
    // and later Signal calls from killing a stranger.
    pid_ = -1;
    return status;
}

int RunCommand(const std::vector<std::string>& argv, const std::string& logFile) {
    Child c(argv, logFile);
    int status = c.Wait();
    // A command ended by a signal has no exit code and gives 128; one that could not be executed
    // gives 127, from Spawn.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// ---- PostgreSQL ----

// The end of a log, for a failure message (the folder holding it is removed).
static std::string Tail(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str();
    return s.size() > 2000 ? s.substr(s.size() - 2000) : s;
}

PostgresServer::PostgresServer() {
    asPostgresUser_ = ::geteuid() == 0;
    // Under root the cluster's owner must reach its folder: /tmp, whatever TMPDIR says
    // (root's own temporary folder may be closed to other users).
    if (asPostgresUser_) {
        std::string tmpl = "/tmp/zeph-pg-XXXXXX";
        if (!::mkdtemp(tmpl.data())) {
            failure_ = "cannot make a folder in /tmp";
            return;
        }
        dir_ = tmpl;
    } else {
        dir_ = MakeTempDir("pg");
    }
    if (asPostgresUser_) {
        // initdb refuses to run as root: the cluster belongs to Debian's postgres user.
        passwd* pw = ::getpwnam("postgres");
        if (!pw) {
            failure_ = "running as root and there is no postgres user";
            return;
        }
        // mkdtemp made the folder private to root, so without the new owner initdb could not
        // create the data folder inside it.
        if (::chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
            failure_ = "cannot hand the cluster folder to the postgres user";
            return;
        }
    }
    port_ = FreePort();
    // Written by our own (root) side of runuser, so it may sit in the cluster's folder.
    std::string log = (dir_ / "setup.log").string();
    std::string data = (dir_ / "data").string();
    if (RunCommand(AsOwner({std::string(kPgBin) + "initdb", "-D", data, "-A", "trust", "-U", "postgres", "-E", "UTF8",
                            "--locale=C", "--no-sync"}),
                   log) != 0) {
        failure_ = "initdb failed: " + Tail(log);
        return;
    }
    // Durability of this throwaway cluster is not under test (the server processes are
    // what the tests kill), so it skips fsync to keep the tests quick.
    // A port found free may be taken by another test before the server binds it: then
    // another port.
    bool started = false;
    for (int attempt = 0; attempt < 4 && !started; ++attempt) {
        if (attempt > 0) port_ = FreePort();
        std::string opts = "-p " + std::to_string(port_) + " -k " + dir_.string() +
                           " -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=200";
        started = RunCommand(AsOwner({std::string(kPgBin) + "pg_ctl", "-D", data, "-l", (dir_ / "server.log").string(),
                                      "-o", opts, "-w", "-t", "60", "start"}),
                             log) == 0;
    }
    if (!started) {
        failure_ = "pg_ctl start failed: " + Tail(log) + Tail((dir_ / "server.log").string());
        return;
    }
    ok_ = true;
    // pg_ctl leaves the postmaster running on its own; a watchdog stops it should this
    // test process die without running its destructors.
    pid_t parent = ::getpid();
    // The child polls once a second. When the test process dies the child gets a new parent, so
    // the loop ends and it turns itself into pg_ctl.
    watchdog_ = ::fork();
    if (watchdog_ == 0) {
        while (::getppid() == parent) ::sleep(1);
        auto argv = AsOwner({std::string(kPgBin) + "pg_ctl", "-D", data, "-m", "immediate", "-w", "stop"});
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
}

std::vector<std::string> PostgresServer::AsOwner(std::vector<std::string> argv) const {
    // Under root, {"initdb", "-D", d} becomes {"runuser", "-u", "postgres", "--", "initdb", "-D",
    // d}; the "--" keeps runuser from taking -D as its own option.
    if (asPostgresUser_) argv.insert(argv.begin(), {"runuser", "-u", "postgres", "--"});
    return argv;
}

PostgresServer::~PostgresServer() {
    // The watchdog goes first: left alive, it would outlast this object and later try to stop a
    // cluster whose folder is gone.
    if (watchdog_ > 0) {
        ::kill(watchdog_, SIGKILL);
        ::waitpid(watchdog_, nullptr, 0);
    }
    if (ok_)
        RunCommand(AsOwner({std::string(kPgBin) + "pg_ctl", "-D", (dir_ / "data").string(), "-m", "immediate", "-w",
                            "stop"}));
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

std::string PostgresServer::NewDatabase() {
    std::string name = "zeph" + std::to_string(++databases_);
    // No AsOwner here, even under root: createdb connects over TCP, and the cluster's trust
    // setting admits it as postgres without a password.
    if (RunCommand({std::string(kPgBin) + "createdb", "-h", "127.0.0.1", "-p", std::to_string(port_), "-U", "postgres",
                    name}) != 0)
        throw std::runtime_error("createdb failed");
    return "postgresql://postgres@127.0.0.1:" + std::to_string(port_) + "/" + name;
}

// ---- Redis ----

RedisServer::RedisServer(int port) {
    dir_ = MakeTempDir("redis");
    // Both checks are needed. An open port alone may belong to another process that won the race
    // for it, and a live child alone may not be listening yet. At first there is no child, so the
    // loop is entered without probing port 0.
    for (int attempt = 0; attempt < 4 && !(child_.Running() && PortOpen(port_)); ++attempt) {
        port_ = port ? port : FreePort();
        child_ = Child({"redis-server", "--port", std::to_string(port_), "--bind", "127.0.0.1", "--dir", dir_.string(),
                        "--save", "", "--appendonly", "no", "--daemonize", "no"},
                       (dir_ / "redis.log").string());
        // Waits up to 200 times 25 ms, about 5 seconds, but gives up at once when the child has
        // exited.
        for (int i = 0; i < 200 && !PortOpen(port_); ++i) {
            if (!child_.Running()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    if (!child_.Running() || !PortOpen(port_)) {
        failure_ = "redis-server did not start";
        return;
    }
    ok_ = true;
}

void RedisServer::Pause() {
    if (child_.pid() > 0) ::kill(child_.pid(), SIGSTOP);
}

void RedisServer::Resume() {
    if (child_.pid() > 0) ::kill(child_.pid(), SIGCONT);
}

RedisServer::~RedisServer() {
    Resume();
    child_.Signal(SIGTERM);
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

std::string RedisServer::NewUrl() {
    // The underscore keeps prefixes apart: process 12 with count 34 gives t12_34 and process 123
    // with count 4 gives t123_4, where both would otherwise be t1234.
    return "redis://127.0.0.1:" + std::to_string(port_) + "/0?prefix=t" + std::to_string(::getpid()) + "_" +
           std::to_string(++prefixes_);
}

PostgresServer& SharedPostgres() {
    static PostgresServer pg;
    return pg;
}

RedisServer& SharedRedis() {
    static RedisServer redis;
    return redis;
}

}  // namespace zeph::backend::test
