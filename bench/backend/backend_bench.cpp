// Load figures of the game service, as a small tool of our own (it needs per-operation
// percentiles, and a server in another process):
//
//   zeph_backend_bench ranks [--players N] [--adversarial 1]
//                                                the in-process rank index at N players
//                                                (default 10^6): a player's position and
//                                                the top 15, p50 and p99, and its memory;
//                                                with --adversarial, scores chosen so that
//                                                a treap with a fixed, known priority seed
//                                                would become a chain
//   zeph_backend_bench http [--clients N] [--seconds S] [--threads T] [--idle I] [--slow L]
//                           [--server PATH] [--io-threads K]
//                                                zephrana-server (this build's, or PATH: a
//                                                landed one, side by side) on T threads
//                                                (default 4) with SQLite, N kept-alive
//                                                clients (default 50) over loopback: device
//                                                logins/s, score posts/s, leaderboard
//                                                reads/s, each with p50 and p99; with I idle
//                                                connections and L connections sending their
//                                                headers a byte a second held open meanwhile
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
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

// Sorts the caller's vector in place, then picks by rank without interpolating. For 200000 samples
// p99 is element 198000; for four samples p50 is element 2, the upper of the middle two. An empty
// vector gives 0.
double Pct(std::vector<double>& v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Resident memory of this process in kB. stol skips the blanks after the label and stops at the
// unit; 0 means the line was not found.
long RssKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

int Ranks(long players, bool adversarial) {
    // A fixed seed, so that runs with the same arguments draw the same scores and players.
    std::mt19937_64 rng(7);
    // The scores an attacker who knows a fixed priority sequence would post: the i-th new
    // player's value ranks as the i-th priority does, so that key order is priority order.
    std::vector<std::int32_t> chosen;
    if (adversarial) {
        std::uint64_t x = 0x9E3779B97F4A7C15ull;
        std::vector<std::pair<std::uint32_t, long>> prio;
        for (long i = 0; i < players; ++i) {
            // One step of a xorshift generator, whose upper 32 bits serve as the priority. The
            // state must not start at zero, or it would stay there.
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            prio.emplace_back(static_cast<std::uint32_t>(x >> 32), i);
        }
        std::sort(prio.begin(), prio.end());
        chosen.resize(static_cast<std::size_t>(players));
        // Gives each arrival the rank of its priority. Priorities 50, 10, 30 sort to arrivals 1,
        // 2, 0, so the chosen scores are 2, 0, 1. Equal priorities fall back to arrival order,
        // because the pair compares its second member next.
        for (long r = 0; r < players; ++r) chosen[static_cast<std::size_t>(prio[static_cast<std::size_t>(r)].second)] = static_cast<std::int32_t>(r);
    }
    // Read after the chosen scores are laid out, so that they do not count towards the index's
    // memory.
    long before = RssKb();
    MemoryRankIndex index;
    auto t0 = Clock::now();
    std::vector<StoredStatistic> batch;
    batch.reserve(4096);
    for (long i = 1; i <= players; ++i) {
        // Scores as a game's: many small, few large, plenty of ties.
        std::int32_t v = adversarial ? chosen[static_cast<std::size_t>(i - 1)]
                                     : static_cast<std::int32_t>(std::exponential_distribution<double>(1.0 / 3000)(rng));
        batch.push_back(StoredStatistic{i, v, i});
        // The second condition sends the last, partly filled batch: 10000 players go in as 4096,
        // 4096 and 1808.
        if (batch.size() == 4096 || i == players) {
            index.Apply("zephrana/Score", batch);
            batch.clear();
        }
    }
    double build = std::chrono::duration<double>(Clock::now() - t0).count();
    // Read before the sample vectors below grow, which would otherwise be charged to the index.
    long after = RssKb();

    std::vector<double> find, top, update;
    std::uniform_int_distribution<long> who(1, players);
    for (int i = 0; i < 200000; ++i) {
        // The player is drawn before the clock starts, so the random generator stays out of the
        // figure.
        PlayerId p = who(rng);
        auto a = Clock::now();
        auto e = index.Find("zephrana/Score", p);
        find.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
        // Ids 1 to players were all put in above, so a miss means the index is wrong and the run
        // ends with 1.
        if (!e) return 1;
    }
    for (int i = 0; i < 200000; ++i) {
        auto a = Clock::now();
        auto page = index.Range("zephrana/Score", 0, 15);
        top.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
        if (page.size() != 15) return 1;
    }
    // Carries on from the last number used in the build, so the first update gets players + 1 and
    // no number comes twice.
    std::int64_t seq = players;
    for (int i = 0; i < 200000; ++i) {
        StoredStatistic s{who(rng), static_cast<std::int32_t>(rng() % 20000), ++seq};
        auto a = Clock::now();
        index.Apply("zephrana/Score", {s});
        update.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
    }
    std::printf("rank index, %ld players%s (built in %.2f s)\n", players,
                adversarial ? ", adversarial scores" : "", build);
    std::printf("  position of a player: p50 %.2f us, p99 %.2f us\n", Pct(find, 0.5), Pct(find, 0.99));
    std::printf("  top 15:               p50 %.2f us, p99 %.2f us\n", Pct(top, 0.5), Pct(top, 0.99));
    std::printf("  score update:         p50 %.2f us, p99 %.2f us\n", Pct(update, 0.5), Pct(update, 0.99));
    // The difference is in kB: 100000 kB over a million players prints as 97.7 MiB and 102 bytes a
    // player. It is set beside the index's own estimate.
    std::printf("  memory: %.1f MiB resident (%.0f bytes a player); structures %.1f MiB\n",
                static_cast<double>(after - before) / 1024, static_cast<double>(after - before) * 1024 / static_cast<double>(players),
                static_cast<double>(index.ApproximateBytes()) / (1024.0 * 1024.0));
    return 0;
}

// Results of one phase. The counters are shared by the client threads and so atomic; lat has one
// vector per client, which that client's thread alone appends to, so it needs no lock.
struct Phase {
    std::atomic<long> done{0}, failed{0};
    std::vector<std::vector<double>> lat;
};

// Opens a plain loopback connection and hands the descriptor to the caller, who must close it.
// Returns -1 on failure.
int Connect(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// Starts the server as a child process, opens the idle and slow connections, runs the three phases
// in order, then takes it all down again.
int Http(int clients, double seconds, int threads, int idle, int slow, const std::string& server, int ioThreads) {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        // Raises the soft limit on open files to the hard one, since each connection takes a
        // descriptor here and another in the server. The child inherits the limit through fork and
        // exec.
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    // A landed server without the per-address login limit counts logins in its one limit,
    // which --rate-limit 0 already lifts.
    bool loginLimit = false;
    {
        // Both output streams are merged, so the option is found whichever one the help text goes
        // to. The quotes keep a path with spaces in one piece.
        std::string cmd = "'" + server + "' --help 2>&1";
        if (FILE* f = popen(cmd.c_str(), "r")) {
            char line[512];
            while (fgets(line, sizeof line, f))
                if (std::strstr(line, "--login-rate-limit")) loginLimit = true;
            pclose(f);
        }
    }
    namespace fs = std::filesystem;
    std::string tmpl = (fs::temp_directory_path() / "zeph-bench-XXXXXX").string();
    // mkdtemp writes the final name over the X's in tmpl, so dir must be set after it.
    if (!mkdtemp(tmpl.data())) return 1;
    fs::path dir = tmpl;
    // A free loopback port: bound and released by a plain socket (a server object would
    // keep its listening socket, and the kernel would share the port with it).
    int port = 0;
    {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in the zeroed address is 0, which lets the kernel choose one; getsockname then
        // tells which.
        bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        close(s);
        port = ntohs(a.sin_port);
    }
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // Has the kernel kill the server if the benchmark dies before its own cleanup. The setting
        // survives the exec below.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no signal would come. The child then has a
        // new parent, which this comparison notices.
        if (getppid() != parent) _exit(127);
        std::string listen = "127.0.0.1:" + std::to_string(port), db = (dir / "bench.sqlite").string(),
                    t = std::to_string(threads);
        // A server whose help lists the login limit also gets the account limit and the I/O thread
        // count. For any other server --io-threads has no effect.
        if (loginLimit)
            execl(server.c_str(), server.c_str(), "--listen", listen.c_str(), "--db", db.c_str(), "--threads", t.c_str(),
                  "--rate-limit", "0", "--login-rate-limit", "0", "--accounts-per-hour", "0", "--no-access-log",
                  "--title-id", "zephrana", "--io-threads", std::to_string(ioThreads).c_str(), static_cast<char*>(nullptr));
        else
            execl(server.c_str(), server.c_str(), "--listen", listen.c_str(), "--db", db.c_str(), "--threads", t.c_str(),
                  "--rate-limit", "0", "--no-access-log", "--title-id", "zephrana", static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    // Waits for the server to open its port, with up to 200 tries and 25 ms between them, so about
    // five seconds of sleep at most.
    for (int i = 0; i < 200; ++i) {
        httplib::Client c("127.0.0.1", port);
        auto r = c.Get("/healthz");
        if (r && r->status == 200) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // Line buffering shows each phase's figures as they come, even through a pipe. It has to be
    // set before the first print.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("%s, SQLite (synchronous commits), %d threads, %d kept-alive clients over loopback, %.0f s a phase\n",
                server.c_str(), threads, clients, seconds);
    // Idle connections, and slow ones that trickle a header a byte a second, held open
    // while the clients run.
    std::vector<int> held;
    for (int i = 0; i < idle; ++i)
        if (int fd = Connect(port); fd >= 0) held.push_back(fd);
    std::vector<int> trickling;
    for (int i = 0; i < slow; ++i)
        if (int fd = Connect(port); fd >= 0) {
            // Sends the request line and the start of a header, 31 bytes in all, and no blank
            // line, so the request stays unfinished. MSG_NOSIGNAL turns a connection closed by the
            // server into an error instead of a SIGPIPE that would end the benchmark.
            send(fd, "GET /healthz HTTP/1.1\r\nX-Slow: ", 31, MSG_NOSIGNAL);
            trickling.push_back(fd);
        }
    std::atomic<bool> trickle{true};
    std::thread trickler([&] {
        while (trickle) {
            // MSG_DONTWAIT keeps one connection with a full send buffer from holding up the
            // others.
            for (int fd : trickling) send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            // The second between bytes is slept in tenths, so that clearing trickle ends the
            // thread within about 100 ms.
            for (int i = 0; i < 10 && trickle; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    if (idle || slow)
        std::printf("  with %zu idle and %zu slow-header connections open\n", held.size(), trickling.size());

    // One session token per client, filled by the login phase and sent by the two after it, so
    // logins must run first. Each thread touches only its own slot, and a phase joins its threads
    // before the next begins.
    std::vector<std::string> tokens(clients);
    // Runs one phase: every client thread repeats op on its own connection until the time is up.
    // op gets the client, its number and a count from 0, and tells whether the request succeeded.
    auto run = [&](const char* what, auto&& op) {
        Phase ph;
        ph.lat.resize(clients);
        std::atomic<bool> stop{false};
        std::vector<std::thread> ts;
        for (int c = 0; c < clients; ++c)
            ts.emplace_back([&, c] {
                httplib::Client cli("127.0.0.1", port);
                cli.set_keep_alive(true);
                cli.set_read_timeout(10);
                cli.set_connection_timeout(10);
                for (long n = 0; !stop; ++n) {
                    auto a = Clock::now();
                    bool ok = op(cli, c, n);
                    // Failed requests are timed as well, so the percentiles cover them, while the
                    // rate printed below counts successes alone.
                    ph.lat[c].push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
                    (ok ? ph.done : ph.failed)++;
                }
            });
        auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        stop = true;
        for (auto& t : ts) t.join();
        // Taken after the joins, because requests under way at the stop still finish and are
        // counted; their time has to be in the divisor too.
        double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        std::vector<double> all;
        for (auto& v : ph.lat) all.insert(all.end(), v.begin(), v.end());
        std::printf("  %-22s %8.0f /s   p50 %6.2f ms   p99 %6.2f ms   (%ld ok, %ld failed)\n", what,
                    static_cast<double>(ph.done) / secs, Pct(all, 0.5), Pct(all, 0.99), ph.done.load(), ph.failed.load());
    };
    run("device logins", [&](httplib::Client& cli, int c, long n) {
        // Mostly returning devices, as at a game's start; every client's first is new.
        std::string device = "bench-device-" + std::to_string(c) + "-" + std::to_string(n % 64);
        auto r = cli.Post("/v1/login/device", nlohmann::json{{"titleId", "zephrana"}, {"deviceId", device}}.dump(),
                          "application/json");
        if (!r || r->status != 200) return false;
        // A later login replaces the token, so the next phases use the one from the client's last
        // successful login.
        tokens[c] = nlohmann::json::parse(r->body)["sessionToken"];
        return true;
    });
    run("score posts", [&](httplib::Client& cli, int c, long n) {
        httplib::Headers h = {{"Authorization", "Bearer " + tokens[c]}};
        // The body holds a list with one statistic. The factor spreads the clients over the score
        // range and n moves each upwards by one: client 3 at n = 5 posts 23762, client 20 posts
        // 58385.
        auto r = cli.Post("/v1/players/me/statistics", h,
                          nlohmann::json{{"statistics", {{{"name", "Score"}, {"value", (c * 7919 + n) % 100000}}}}}.dump(),
                          "application/json");
        if (r && r->status == 200) return true;
        // Shared by all client threads. exchange returns the old value, so one thread alone prints
        // and a failing phase does not flood the output.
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
    // The trickling thread must be joined before its descriptors are closed, or it could write to
    // a number already closed or reused.
    trickle = false;
    trickler.join();
    for (int fd : held) close(fd);
    for (int fd : trickling) close(fd);
    kill(pid, SIGTERM);
    // Waits until the server has ended, which also reaps it, before the directory with its
    // database is removed.
    waitpid(pid, nullptr, 0);
    fs::remove_all(dir);
    return 0;
}

}  // namespace

// The first argument picks the mode and the rest are name and value pairs. Exit code 2 means the
// mode was not known; 1 comes from a run that failed.
int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    auto flag = [&](const char* name, double def) {
        // Stops one short of the end, so a name given last without a value is ignored and the
        // default holds. The first of repeated options wins.
        for (int i = 2; i + 1 < argc; ++i)
            if (std::string(argv[i]) == name) return std::stod(argv[i + 1]);
        return def;
    };
    auto text = [&](const char* name, const char* def) {
        for (int i = 2; i + 1 < argc; ++i)
            if (std::string(argv[i]) == name) return std::string(argv[i + 1]);
        return std::string(def);
    };
    // Numbers arrive as double, which holds whole counts such as 1e6 exactly, and are then cast.
    // Any value but 0 turns the adversarial scores on.
    if (mode == "ranks") return Ranks(static_cast<long>(flag("--players", 1e6)), flag("--adversarial", 0) != 0);
    if (mode == "http")
        return Http(static_cast<int>(flag("--clients", 50)), flag("--seconds", 5), static_cast<int>(flag("--threads", 4)),
                    static_cast<int>(flag("--idle", 0)), static_cast<int>(flag("--slow", 0)),
                    text("--server", ZEPH_SERVER_BINARY), static_cast<int>(flag("--io-threads", 2)));
    std::fprintf(stderr,
                 "usage: zeph_backend_bench ranks [--players N] [--adversarial 1]\n"
                 "       zeph_backend_bench http [--clients N] [--seconds S] [--threads T] [--idle I] [--slow L] "
                 "[--server PATH] [--io-threads K]\n");
    return 2;
}
