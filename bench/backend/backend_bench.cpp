// Load figures of the game service, as a small tool of our own (it needs per-operation
// percentiles, and a server in another process):
//
//   zeph_backend_bench ranks [--players N]      the in-process rank index at N players
//                                                (default 10^6): a player's position and
//                                                the top 15, p50 and p99, and its memory
//   zeph_backend_bench http [--clients N] [--seconds S] [--threads T]
//                                                zephrana-server on T threads (default 4)
//                                                with SQLite, N concurrent clients
//                                                (default 50) over loopback: device
//                                                logins/s, score posts/s, leaderboard
//                                                reads/s, each with p50 and p99
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "backend/memory_rank_index.h"

using Clock = std::chrono::steady_clock;
using namespace zeph::backend;

namespace {

// Sorts the caller's samples in place and takes the value at index p times n, rounded down and
// held to the last element. With ten samples, 0.5 reads index 5 and 0.99 reads index 9. No samples
// give 0.
double Pct(std::vector<double>& v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Resident memory of this process in kB, from Linux's status file. stol skips the blanks after the
// label and stops at the unit. Gives 0 if the file or the entry is missing.
long RssKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

int Ranks(long players) {
    std::mt19937_64 rng(7);
    // Taken before the index exists, so that the later reading minus this one is the growth caused
    // by filling it.
    long before = RssKb();
    MemoryRankIndex index;
    auto t0 = Clock::now();
    std::vector<StoredStatistic> batch;
    batch.reserve(4096);
    for (long i = 1; i <= players; ++i) {
        // Scores as a game's: many small, few large, plenty of ties.
        std::int32_t v = static_cast<std::int32_t>(std::exponential_distribution<double>(1.0 / 3000)(rng));
        batch.push_back(StoredStatistic{i, v, i});
        // The second condition flushes the last, partly filled batch: 10,000 players go in as
        // 4096, 4096 and 1808.
        if (batch.size() == 4096 || i == players) {
            index.Apply("zephrana/Score", batch);
            batch.clear();
        }
    }
    double build = std::chrono::duration<double>(Clock::now() - t0).count();
    // Read before the latency vectors below grow, since their 600,000 samples would otherwise
    // count as index memory.
    long after = RssKb();

    std::vector<double> find, top, update;
    // Both ends are included, matching the ids 1 to players given out above, so every lookup is
    // for a player who was added.
    std::uniform_int_distribution<long> who(1, players);
    for (int i = 0; i < 200000; ++i) {
        PlayerId p = who(rng);
        // The player is drawn before the clock starts, which keeps the random generator out of the
        // measured time.
        auto a = Clock::now();
        auto e = index.Find("zephrana/Score", p);
        find.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
        if (!e) return 1;
    }
    for (int i = 0; i < 200000; ++i) {
        auto a = Clock::now();
        auto page = index.Range("zephrana/Score", 0, 15);
        top.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
        // A short page ends the run with 1, so this mode needs at least 15 players.
        if (page.size() != 15) return 1;
    }
    // Updates carry on from the last sequence number of the build: after 1,000,000 players the
    // first update has 1,000,001, so no number is used twice.
    std::int64_t seq = players;
    for (int i = 0; i < 200000; ++i) {
        StoredStatistic s{who(rng), static_cast<std::int32_t>(rng() % 20000), ++seq};
        auto a = Clock::now();
        index.Apply("zephrana/Score", {s});
        update.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
    }
    std::printf("rank index, %ld players (built in %.2f s)\n", players, build);
    std::printf("  position of a player: p50 %.2f us, p99 %.2f us\n", Pct(find, 0.5), Pct(find, 0.99));
    std::printf("  top 15:               p50 %.2f us, p99 %.2f us\n", Pct(top, 0.5), Pct(top, 0.99));
    std::printf("  score update:         p50 %.2f us, p99 %.2f us\n", Pct(update, 0.5), Pct(update, 0.99));
    // The readings are in kB: growth of 102,400 kB over 1,000,000 players prints as 100.0 MiB and
    // 105 bytes a player. The structures figure is the index's own estimate, asked for after the
    // updates.
    std::printf("  memory: %.1f MiB resident (%.0f bytes a player); structures %.1f MiB\n",
                static_cast<double>(after - before) / 1024, static_cast<double>(after - before) * 1024 / static_cast<double>(players),
                static_cast<double>(index.ApproximateBytes()) / (1024.0 * 1024.0));
    return 0;
}

// Results of one phase. The counters are atomic because all clients add to them; each client
// appends only to its own vector in lat, which therefore needs no lock but must have its full size
// before the threads start.
struct Phase {
    std::atomic<long> done{0}, failed{0};
    std::vector<std::vector<double>> lat;
};

int Http(int clients, double seconds, int threads) {
    namespace fs = std::filesystem;
    // mkdtemp writes the unique name over the X characters, so it needs a writable string.
    std::string tmpl = (fs::temp_directory_path() / "zeph-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return 1;
    fs::path dir = tmpl;
    // A free loopback port: bound and released by a plain socket (a server object would
    // keep its listening socket, and the kernel would share the port with it).
    int port = 0;
    {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        // Zero initialisation leaves the port at 0, which asks the kernel to pick a free one;
        // getsockname then tells which.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        close(s);
        port = ntohs(a.sin_port);
    }
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died between fork and prctl, the death signal would never come; the
        // changed parent id reveals that case.
        if (getppid() != parent) _exit(127);
        std::string listen = "127.0.0.1:" + std::to_string(port), db = (dir / "bench.sqlite").string(),
                    t = std::to_string(threads);
        execl(ZEPH_SERVER_BINARY, ZEPH_SERVER_BINARY, "--listen", listen.c_str(), "--db", db.c_str(), "--threads",
              t.c_str(), "--rate-limit", "0", "--no-access-log", "--title-id", "zephrana", static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit leaves without running the exit handlers or
        // flushing the buffers copied from the parent.
        _exit(127);
    }
    // Polls until the server answers, up to 200 times with 25 ms between tries, about 5 s when
    // connections are refused at once.
    for (int i = 0; i < 200; ++i) {
        httplib::Client c("127.0.0.1", port);
        auto r = c.Get("/healthz");
        if (r && r->status == 200) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // Line buffering shows each phase's row as it finishes, even through a pipe. It has to precede
    // the first output on stdout.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("zephrana-server, SQLite (synchronous commits), %d threads, %d clients over loopback, %.0f s a phase\n",
                threads, clients, seconds);

    // One slot per client. The login phase fills them and the later phases read them, so logins
    // must run first; joining the threads between phases makes the values visible.
    std::vector<std::string> tokens(clients);
    // Runs one phase: each client thread sends its next request only after the last was answered,
    // so the load never exceeds one open request per client.
    auto run = [&](const char* what, auto&& op) {
        Phase ph;
        ph.lat.resize(clients);
        std::atomic<bool> stop{false};
        std::vector<std::thread> ts;
        for (int c = 0; c < clients; ++c)
            ts.emplace_back([&, c] {
                httplib::Client cli("127.0.0.1", port);
                cli.set_read_timeout(30);
                for (long n = 0; !stop; ++n) {
                    auto a = Clock::now();
                    bool ok = op(cli, c, n);
                    // Failed requests count in the percentiles too, though only successful ones
                    // count in the rate.
                    ph.lat[c].push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
                    (ok ? ph.done : ph.failed)++;
                }
            });
        auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        stop = true;
        for (auto& t : ts) t.join();
        // Measured after the joins, so requests still open at the stop are covered by the time as
        // well as by the counts.
        double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        std::vector<double> all;
        for (auto& v : ph.lat) all.insert(all.end(), v.begin(), v.end());
        std::printf("  %-22s %8.0f /s   p50 %6.2f ms   p99 %6.2f ms   (%ld ok, %ld failed)\n", what,
                    static_cast<double>(ph.done) / secs, Pct(all, 0.5), Pct(all, 0.99), ph.done.load(), ph.failed.load());
    };
    // Client 3 cycles through bench-device-3-0 to bench-device-3-63, so from its 65th request on
    // it repeats earlier ids. Each success replaces the client's token.
    run("device logins", [&](httplib::Client& cli, int c, long n) {
        // Mostly returning devices, as at a game's start; every client's first is new.
        std::string device = "bench-device-" + std::to_string(c) + "-" + std::to_string(n % 64);
        auto r = cli.Post("/v1/login/device", nlohmann::json{{"titleId", "zephrana"}, {"deviceId", device}}.dump(),
                          "application/json");
        if (!r || r->status != 200) return false;
        tokens[c] = nlohmann::json::parse(r->body)["sessionToken"];
        return true;
    });
    // The value varies by client and request: client 13 starts at 102947 % 100000 = 2947 and goes
    // up by one each time.
    run("score posts", [&](httplib::Client& cli, int c, long n) {
        httplib::Headers h = {{"Authorization", "Bearer " + tokens[c]}};
        auto r = cli.Post("/v1/players/me/statistics", h,
                          nlohmann::json{{"statistics", {{{"name", "Score"}, {"value", (c * 7919 + n) % 100000}}}}}.dump(),
                          "application/json");
        if (r && r->status == 200) return true;
        // Shared by all client threads; exchange returns false just once, so a failing phase
        // prints one explanation instead of thousands.
        static std::atomic<bool> said{false};
        if (!said.exchange(true))
            std::fprintf(stderr, "  first failed score post: %s\n",
                         r ? (std::to_string(r->status) + " " + r->body).c_str() : httplib::to_string(r.error()).c_str());
        return false;
    });
    run("leaderboard reads", [&](httplib::Client& cli, int c, long) {
        httplib::Headers h = {{"Authorization", "Bearer " + tokens[c]}};
        auto r = cli.Get("/v1/leaderboards/Score?startPosition=0&maxResultsCount=15", h);
        return r && r->status == 200;
    });
    kill(pid, SIGTERM);
    // The server must have exited before its database directory is removed.
    waitpid(pid, nullptr, 0);
    fs::remove_all(dir);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    // Looks for name followed by a value, starting after the mode; the first match wins, and a
    // name with nothing after it leaves the default. Values are read as doubles, so --players 1e5
    // means 100,000.
    auto flag = [&](const char* name, double def) {
        for (int i = 2; i + 1 < argc; ++i)
            if (std::string(argv[i]) == name) return std::stod(argv[i + 1]);
        return def;
    };
    if (mode == "ranks") return Ranks(static_cast<long>(flag("--players", 1e6)));
    if (mode == "http")
        return Http(static_cast<int>(flag("--clients", 50)), flag("--seconds", 5), static_cast<int>(flag("--threads", 4)));
    // An unknown or absent mode exits with 2, apart from the 1 of a run that failed.
    std::fprintf(stderr,
                 "usage: zeph_backend_bench ranks [--players N]\n"
                 "       zeph_backend_bench http [--clients N] [--seconds S] [--threads T]\n");
    return 2;
}
