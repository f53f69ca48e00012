// zephrana-server: the game service over HTTP/1.1 and JSON. See server/API.md for the
// API and server/DEPLOY.md for running it on one machine or several.
#include <CLI/CLI.hpp>

#include <pthread.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include <iostream>
#include <thread>

#include "backend/crypto.h"
#include "backend/rank_index.h"
#include "backend/service.h"
#include "backend/validate.h"
#include "server/http_server.h"

namespace {

// Accepts 1 to 64 characters, each a letter, a digit, or one of - _ and the dot; main refuses to
// start when any --title-id fails this.
bool ValidTitle(const std::string& t) {
    if (t.empty() || t.size() > 64) return false;
    // The cast matters: isalnum is undefined for negative values, which a plain char holds for
    // bytes above 127 where char is signed.
    for (char c : t)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
    return true;
}

// "host:port", "[v6]:port" or ":port".
bool SplitListen(const std::string& s, std::string* host, int* port) {
    // Splitting at the last colon leaves the colons of an IPv6 host alone: "[::1]:8080" gives the
    // host "[::1]" and the port "8080".
    auto colon = s.rfind(':');
    if (colon == std::string::npos) return false;
    *host = s.substr(0, colon);
    // The brackets belong to the listen syntax, not to the address, so "[::1]" is handed on as
    // "::1".
    if (host->size() >= 2 && host->front() == '[' && host->back() == ']') *host = host->substr(1, host->size() - 2);
    // With no host, as in ":8080", the server listens on loopback only; serving other machines
    // takes an explicit address.
    if (host->empty()) *host = "127.0.0.1";
    try {
        std::size_t used = 0;
        *port = std::stoi(s.substr(colon + 1), &used);
        // stoi stops quietly at the first character it can't use, so the count it consumed must
        // equal the length of the text after the colon. For "host:80x" it reads 2 of 3 characters
        // and the value is refused. Port 0 passes, since it asks for a free port.
        return used == s.size() - colon - 1 && *port >= 0 && *port <= 65535;
    } catch (const std::exception&) {
        // stoi throws when there are no digits ("host:") or the number doesn't fit an int. By now
        // *host is already written, so callers must not use the outputs after false.
        return false;
    }
}

// The device-hash key: read from the file, or (for a file that does not exist yet, on first
// start) made and written there, readable by the server's user only.
std::string LoadOrMakeKey(const std::string& path, std::string* error) {
    // A file that exists but can't be opened for reading also falls through to the creating
    // branch, where O_EXCL makes the open fail and the existing key is left as it was.
    std::ifstream in(path);
    if (in) {
        std::string key;
        // Only the first line counts, and whitespace at its end is dropped, so a newline or
        // carriage return left by an editor doesn't become part of the key.
        std::getline(in, key);
        while (!key.empty() && std::isspace(static_cast<unsigned char>(key.back()))) key.pop_back();
        // The length is measured after trimming. The short key is still returned, so callers have
        // to test *error and not the result.
        if (key.size() < 32) *error = "the key in " + path + " is shorter than 32 characters";
        return key;
    }
    std::string key = zeph::backend::RandomKeyHex();
    // O_EXCL makes creation a single winner: if two servers start together on the same path, the
    // second gets an error instead of replacing the key the first is already using. Mode 0600
    // applies from the moment the file exists.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    std::string line = key + "\n";
    // The key must be on disk before anything is hashed with it. Without the fsync, a crash could
    // leave stored hashes whose key is lost, and a new key would hash the same devices
    // differently.
    if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()) || ::fsync(fd) != 0) {
        *error = "cannot write a new key to " + path + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return {};
    }
    ::close(fd);
    return key;
}

}  // namespace

// Checks the options, loads the device key, sets up signals and descriptor limits, opens the
// service, then binds and serves. Exits with 2 for a bad command line, 1 when starting or serving
// fails, and 0 after a normal stop or --help.
int main(int argc, char** argv) {
    CLI::App app{"zephrana-server: accounts, cloud saves and leaderboards of Zephrana over HTTP/JSON"};
    std::string listen = "127.0.0.1:8080";
    std::string db = "zephrana.sqlite";
    std::string ranks = "memory";
    std::vector<std::string> titles = {"zephrana"};
    int threads = 4;
    long long sessionTtl = 24 * 3600;
    std::size_t maxBody = 4 * 1024 * 1024;
    zeph::server::ServerOptions opts;
    std::string ipHeader;
    std::vector<std::string> statistics = {"Score"};
    std::string deviceKeyFile;
    bool noAccessLog = false;
    // Options are bound to these variables by reference, and capture_default_str records the value
    // held at this point for the help text, so a default has to be set before its option is added.
    app.add_option("--listen", listen, "address and port to serve on (host:port; port 0 picks a free one)")
        ->capture_default_str();
    app.add_option("--db", db, "storage: a SQLite file path, or a postgresql://user@host:port/db URL")
        ->capture_default_str();
    app.add_option("--ranks", ranks,
                   "rank store: memory (this process only) or redis://host:port[/db][?prefix=NAME] "
                   "(shared by several servers)")
        ->capture_default_str();
    app.add_option("--title-id", titles, "a title identifier this server serves (repeat for several)")
        ->capture_default_str();
    app.add_option("--statistic", statistics,
                   "a statistic the title declares (repeat for several); posts and boards of any other are refused")
        ->capture_default_str();
    app.add_option("--threads", threads, "worker threads doing the service's work (storage, ranks)")
        ->check(CLI::Range(1, 1024))
        ->capture_default_str();
    app.add_option("--io-threads", opts.ioThreads, "threads reading and writing the connections")
        ->check(CLI::Range(1, 64))
        ->capture_default_str();
    app.add_option("--max-connections", opts.maxConnections,
                   "open connections at most; over it, the one idle the longest is closed")
        ->check(CLI::Range(16, 1000000))
        ->capture_default_str();
    app.add_option("--max-header-bytes", opts.maxHeaderBytes,
                   "largest request line and headers together, in bytes; larger ones get 431 (414 for the line alone)")
        ->check(CLI::Range(std::size_t{1024}, std::size_t{1} << 20))
        ->capture_default_str();
    app.add_option("--max-headers", opts.maxHeaders, "most header lines in one request; more get 431")
        ->check(CLI::Range(8, 10000))
        ->capture_default_str();
    app.add_option("--header-timeout", opts.headerTimeout,
                   "seconds from a request's first byte to the end of its headers; slower connections are closed")
        ->check(CLI::Range(0.1, 3600.0))
        ->capture_default_str();
    app.add_option("--body-timeout", opts.bodyTimeout,
                   "seconds to read a request body, and to write an answer; slower connections are closed")
        ->check(CLI::Range(0.1, 3600.0))
        ->capture_default_str();
    app.add_option("--idle-timeout", opts.idleTimeout, "seconds a kept-alive connection may wait for its next request")
        ->check(CLI::Range(0.1, 3600.0))
        ->capture_default_str();
    app.add_option("--session-ttl", sessionTtl, "seconds a session token stays good")
        ->check(CLI::Range(1LL, 365LL * 24 * 3600))
        ->capture_default_str();
    // The upper bound is 64 MiB (67108864 bytes); the default is 4 MiB.
    app.add_option("--max-body", maxBody, "largest request body in bytes; larger ones get 413")
        ->check(CLI::Range(std::size_t{1024}, std::size_t{64} << 20))
        ->capture_default_str();
    app.add_option("--rate-limit", opts.rateLimit,
                   "requests a second one session may make on the routes that need one (0: no limit); over it, 429 "
                   "with Retry-After")
        ->check(CLI::Range(0.0, 1e9))
        ->capture_default_str();
    app.add_option("--rate-burst", opts.rateBurst, "requests one session may make at once")
        ->check(CLI::Range(1.0, 1e9))
        ->capture_default_str();
    app.add_option("--login-rate-limit", opts.loginRateLimit,
                   "logins a second from one client address (0: no limit); over it, 429 with Retry-After")
        ->check(CLI::Range(0.0, 1e9))
        ->capture_default_str();
    app.add_option("--login-rate-burst", opts.loginRateBurst,
                   "logins one client address may make at once (players behind one router start together)")
        ->check(CLI::Range(1.0, 1e9))
        ->capture_default_str();
    app.add_option("--accounts-per-hour", opts.accountsPerHour,
                   "new accounts one client address may create an hour (0: no limit); over it, 429")
        ->check(CLI::Range(0.0, 1e9))
        ->capture_default_str();
    app.add_option("--cors-origin", opts.corsOrigins,
                   "an origin whose pages may call the game's routes from a browser (repeat for several; default none)");
    app.add_option("--client-ip-header", ipHeader,
                   "header naming the client's address (e.g. X-Forwarded-For), set by a load balancer you run; "
                   "default: the peer address");
    app.add_option("--device-key-file", deviceKeyFile,
                   "file holding the secret key device identifiers are hashed with (made on first start if absent); "
                   "default with SQLite: the database's path with .device-key appended; required with PostgreSQL, "
                   "the same file on every server");
    app.add_flag("--no-access-log", noAccessLog, "do not write a line per request to standard error");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints the help or the error and returns 0 for --help; the library's various
        // error codes are all folded into 2.
        return app.exit(e) == 0 ? 0 : 2;
    }
    std::string host;
    int port = 0;
    if (!SplitListen(listen, &host, &port)) {
        std::cerr << "zephrana-server: --listen must be host:port, got \"" << listen << "\"\n";
        return 2;
    }
    for (const auto& t : titles)
        if (!ValidTitle(t)) {
            std::cerr << "zephrana-server: --title-id must be 1 to 64 letters, digits, - _ or ., got \"" << t << "\"\n";
            return 2;
        }

    for (const auto& name : statistics)
        if (auto e = zeph::backend::CheckStatisticName(name, "--statistic")) {
            std::cerr << "zephrana-server: --statistic \"" << name << "\": " << e->message << "\n";
            return 2;
        }

    bool postgres = db.rfind("postgres", 0) == 0;
    // With the default database this gives zephrana.sqlite.device-key, next to the data it belongs
    // to. A database URL has no such place, hence the required option below.
    if (deviceKeyFile.empty() && !postgres) deviceKeyFile = db + ".device-key";
    if (deviceKeyFile.empty()) {
        std::cerr << "zephrana-server: --device-key-file is required with PostgreSQL (the same file on every server)\n";
        return 2;
    }
    std::string keyError;
    // Done before storage is opened, so a bad key file ends the start without touching the
    // database.
    std::string deviceKey = LoadOrMakeKey(deviceKeyFile, &keyError);
    if (!keyError.empty()) {
        std::cerr << "zephrana-server: " << keyError << "\n";
        return 1;
    }

    // SIGTERM and SIGINT are taken by one thread of our own, never by a worker mid-request.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // New threads inherit the signal mask, so this has to come before the service and the server
    // are created. It is also what sigwait needs: a blocked signal stays pending until the stopper
    // thread takes it.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a socket whose client has gone would otherwise kill the process; ignored, the
    // write fails with EPIPE instead.
    signal(SIGPIPE, SIG_IGN);
    // Every connection is a file descriptor: take what the system allows.
    rlimit files{};
    // Raises the soft limit to the hard one, which needs no privilege. The limit is read again
    // below because setrlimit may have failed.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    // Past the descriptors the system gives, a connection limit would only be a backlog of
    // failed accepts: keep it below them, with room for storage and the log.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY &&
        static_cast<rlim_t>(opts.maxConnections) + 128 > files.rlim_cur) {
        // Leaves 128 descriptors for everything but connections: with a limit of 1024, the default
        // of 10000 connections becomes 896.
        int fit = files.rlim_cur > 256 ? static_cast<int>(files.rlim_cur - 128) : 128;
        std::cerr << "zephrana-server: --max-connections " << opts.maxConnections << " is over what " << files.rlim_cur
                  << " file descriptors allow; using " << fit << " (raise ulimit -n for more)\n";
        opts.maxConnections = fit;
    }

    // Declared outside the try block because the server below keeps a reference to the service,
    // not ownership of it.
    std::unique_ptr<zeph::backend::GameService> service;
    try {
        zeph::backend::ServiceConfig cfg;
        cfg.titleIds = {titles.begin(), titles.end()};
        // Seconds to milliseconds: the default day becomes 86400000. The longest allowed year is
        // 31536000000, more than 32 bits hold, so the product is computed as long long.
        cfg.sessionTtlMs = sessionTtl * 1000;
        cfg.statistics = {statistics.begin(), statistics.end()};
        cfg.deviceKey = deviceKey;
        // The line is joined into one string first, so it goes out in one insertion and not in
        // pieces that another thread's output could split.
        cfg.log = [](const std::string& line) { std::cerr << "zephrana-server: " + line + "\n" << std::flush; };
        // Storage is told the same thread count that the server's worker pool gets below. An
        // exception from either open call, or from the service's constructor, ends in the handler
        // that exits with 1.
        auto storage = zeph::backend::OpenStorage(db, threads);
        auto index = zeph::backend::OpenRankIndex(ranks);
        service = std::make_unique<zeph::backend::GameService>(cfg, std::move(storage), std::move(index));
    } catch (const std::exception& e) {
        std::cerr << "zephrana-server: cannot start: " << e.what() << "\n";
        return 1;
    }

    opts.threads = threads;
    opts.maxBodyBytes = maxBody;
    opts.clientIpHeader = ipHeader;
    opts.accessLog = !noAccessLog;
    // The options are passed by value, so every change to opts, including the lowered connection
    // limit, has to be made before this.
    zeph::server::HttpServer server(opts, *service);
    // Binding comes before the stopper thread exists: returning from main with a std::thread still
    // joinable would terminate the process.
    if (!server.Bind(host, port)) {
        std::cerr << "zephrana-server: cannot listen on " << listen << "\n";
        return 1;
    }
    std::thread stopper([&] {
        int sig = 0;
        // A signal that came during startup is still pending and is taken here at once.
        sigwait(&stopSignals, &sig);
        std::cerr << "zephrana-server: stopping (signal " << sig << "), answering requests in flight\n";
        server.Stop();
    });
    // Prints server.port() and not the requested port, so that --listen with port 0 shows the one
    // really in use.
    std::cerr << "zephrana-server: listening on " << host << ":" << server.port() << " (storage "
              << (db.rfind("postgres", 0) == 0 ? "postgresql" : "sqlite") << ", ranks "
              << (ranks == "memory" ? "memory" : "redis") << ", " << threads << " threads)\n"
              << std::flush;
    bool ok = server.Run();
    // Run returns on Stop (from a signal) or when the listening socket fails.
    if (stopper.joinable()) {
        // If Run ended by itself, the stopper is still waiting in sigwait and join would hang;
        // this signal wakes it. If it has already taken a signal, the extra SIGTERM is blocked and
        // does nothing.
        pthread_kill(stopper.native_handle(), SIGTERM);
        stopper.join();
    }
    service.reset();
    std::cerr << "zephrana-server: stopped, storage closed\n";
    return ok ? 0 : 1;
}
