// zephrana-server's front door against clients that misbehave on the wire: slow headers,
// endless headers, bodies past the limit in any transfer coding, many idle connections,
// forged forwarding headers. Raw sockets over loopback, so that the test writes exactly
// the bytes a hostile client would.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <thread>

#include "server_process.h"

namespace zeph::backend::test {
namespace {

using nlohmann::json;

class Socket {
public:
    explicit Socket(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        timeval tv{30, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    bool ok() const { return ok_; }
    int fd() const { return fd_; }
    // False once the peer has closed or reset the connection.
    bool Send(std::string_view data) {
        while (!data.empty()) {
            ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // One answer: its status and body (by Content-Length); status 0 when none came.
    // `reads` counts the recv calls it took.
    struct Answer {
        int status = 0;
        std::string head, body;
        int reads = 0;
    };
    Answer Read() {
        Answer a;
        std::string& buf = pending_;
        auto headEnd = std::string::npos;
        std::size_t want = 0;
        while (true) {
            if (headEnd == std::string::npos && (headEnd = buf.find("\r\n\r\n")) != std::string::npos) {
                a.head = buf.substr(0, headEnd + 4);
                auto cl = a.head.find("Content-Length: ");
                if (cl == std::string::npos) cl = a.head.find("content-length: ");
                want = cl == std::string::npos ? 0 : std::stoul(a.head.substr(cl + 16));
            }
            if (headEnd != std::string::npos && buf.size() >= headEnd + 4 + want) break;
            char tmp[65536];
            ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
            if (n <= 0) return a;
            ++a.reads;
            buf.append(tmp, static_cast<std::size_t>(n));
        }
        a.status = std::atoi(a.head.c_str() + 9);
        a.body = buf.substr(headEnd + 4, want);
        buf.erase(0, headEnd + 4 + want);
        return a;
    }
    // True when the server closed the connection (recv answers 0 or an error).
    bool ClosedByPeer() {
        char c;
        ssize_t n = ::recv(fd_, &c, 1, 0);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

private:
    int fd_ = -1;
    bool ok_ = false;
    std::string pending_;
};

// The server's resident memory in MiB, from /proc.
long RssMiB(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) / 1024;
    return -1;
}

std::string Request(const std::string& method, const std::string& path, const std::string& body = {},
                    const std::string& extra = {}) {
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra +
           (body.empty() ? "" : "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n") +
           "\r\n" + body;
}

class HttpFront : public ::testing::Test {
protected:
    void SetUp() override { dir_ = MakeTempDir("front"); }
    void TearDown() override {
        if (server_ && server_->child().Running()) {
            int status = server_->child().Signal(SIGTERM);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a clean stop on SIGTERM";
        }
        server_.reset();
        std::filesystem::remove_all(dir_);
    }
    void Start(std::vector<std::string> extra) {
        std::vector<std::string> flags = {"--db", (dir_ / "game.sqlite").string(), "--title-id", "ZEPH",
                                          "--no-access-log"};
        flags.insert(flags.end(), extra.begin(), extra.end());
        server_ = std::make_unique<ServerProcess>(flags, dir_ / "server.log");
        ASSERT_TRUE(server_->ok()) << server_->Log();
    }
    std::filesystem::path dir_;
    std::unique_ptr<ServerProcess> server_;
};

// Connections that send their headers a byte at a time, more of them than the server has
// threads, and hundreds of idle connections: a normal request is answered all the same,
// and the slow ones are cut off at the header deadline.
TEST_F(HttpFront, SlowHeadersAndIdleConnectionsDoNotStopANormalRequest) {
    Start({"--threads", "2", "--io-threads", "1", "--header-timeout", "3", "--rate-limit", "0"});
    std::vector<std::unique_ptr<Socket>> idle;
    for (int i = 0; i < 300; ++i) {
        idle.push_back(std::make_unique<Socket>(server_->port()));
        ASSERT_TRUE(idle.back()->ok());
    }
    std::vector<std::unique_ptr<Socket>> slow;
    for (int i = 0; i < 8; ++i) {
        slow.push_back(std::make_unique<Socket>(server_->port()));
        ASSERT_TRUE(slow.back()->Send("GET /healthz HTTP/1.1\r\nX-Slow: "));
    }
    // A few more bytes on each slow one, as a slow client keeps trickling.
    for (auto& s : slow) s->Send("a");
    auto r = server_->Call("POST", "/v1/login/device", {}, R"({"titleId":"ZEPH","deviceId":"android-slow-1"})");
    EXPECT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(server_->Call("GET", "/healthz").status, 200);
    // The header deadline closes each slow connection, however it trickles.
    for (auto& s : slow) {
        for (int i = 0; i < 10 && s->Send("b"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_TRUE(s->ClosedByPeer()) << "a connection past its header deadline is closed";
    }
}

// A chunked body past --max-body is refused with 413 as its bytes arrive, and a header
// flood with 431: neither is read whole, and the server's memory stays where it was.
TEST_F(HttpFront, OversizedChunkedBodiesAndHeaderFloodsAreRefusedUnread) {
    Start({"--max-body", "65536", "--rate-limit", "0", "--login-rate-limit", "0"});
    long before = RssMiB(server_->child().pid());
    struct Case {
        std::string what, head, chunk;
        int status;
    };
    const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
    const std::vector<Case> cases = {
        {"chunked body", "POST /v1/login/device HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n", chunk, 413},
        {"declared length", "POST /v1/login/device HTTP/1.1\r\nHost: a\r\nContent-Length: 268435456\r\n\r\n",
         std::string(0x10000, 'x'), 413},
        {"one endless header", "GET /healthz HTTP/1.1\r\nHost: a\r\nX-Flood: ", std::string(0x10000, 'h'), 431},
        {"endless header lines", "GET /healthz HTTP/1.1\r\nHost: a\r\n", "X-A: b\r\n", 431},
        {"endless address", "GET /", std::string(0x10000, 'a'), 414},
    };
    for (const auto& c : cases) {
        Socket s(server_->port());
        ASSERT_TRUE(s.ok());
        // 256 MiB offered; the server must stop reading long before.
        std::atomic<std::size_t> sent{0};
        std::atomic<bool> stop{false};
        std::thread writer([&] {
            if (!s.Send(c.head)) return;
            while (!stop && sent < (std::size_t{256} << 20)) {
                if (!s.Send(c.chunk)) return;
                sent += c.chunk.size();
            }
        });
        auto a = s.Read();
        stop = true;
        ::shutdown(s.fd(), SHUT_RDWR);
        writer.join();
        EXPECT_EQ(a.status, c.status) << c.what << ": " << a.head;
        if (a.status == c.status) {
            auto body = json::parse(a.body, nullptr, false);
            EXPECT_EQ(body.value("status", 0), c.status) << c.what << ": the body tells the same status";
        }
        EXPECT_LT(sent.load(), std::size_t{64} << 20) << c.what << ": the server read on";
    }
    EXPECT_EQ(server_->Call("GET", "/healthz").status, 200);
    long after = RssMiB(server_->child().pid());
    EXPECT_LT(after, before + 64) << "resident MiB went from " << before << " to " << after;
}

// On a kept-alive connection each answer goes out in one write: it arrives whole, not as
// a header that waits for the client's acknowledgement before its body follows.
TEST_F(HttpFront, KeptAliveAnswersArriveWholeInOneRead) {
    Start({"--rate-limit", "0", "--login-rate-limit", "0"});
    Socket s(server_->port());
    ASSERT_TRUE(s.ok());
    int whole = 0;
    constexpr int kRequests = 60;
    for (int i = 0; i < kRequests; ++i) {
        ASSERT_TRUE(s.Send(Request("POST", "/v1/login/device",
                                   json{{"titleId", "ZEPH"}, {"deviceId", "android-keep-" + std::to_string(i % 5)}}.dump())));
        auto a = s.Read();
        ASSERT_EQ(a.status, 200) << a.head;
        whole += a.reads == 1;
    }
    EXPECT_GE(whole, kRequests - 3) << "answers split into a header and a late body";
}

// A client that asks before sending its body (Expect: 100-continue, as curl does for large
// bodies) is told to go on.
TEST_F(HttpFront, ABodyAskedForWithExpectIsInvitedThenRead) {
    Start({"--rate-limit", "0"});
    Socket s(server_->port());
    const std::string body = R"({"titleId":"ZEPH","deviceId":"android-expect-1"})";
    ASSERT_TRUE(s.Send("POST /v1/login/device HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\n"
                       "Content-Type: application/json\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n"));
    auto go = s.Read();
    EXPECT_EQ(go.status, 100) << go.head;
    ASSERT_TRUE(s.Send(body));
    EXPECT_EQ(s.Read().status, 200);
    // HEAD: the GET's status and length, no body; the connection goes on.
    ASSERT_TRUE(s.Send("HEAD /healthz HTTP/1.1\r\nHost: a\r\n\r\n" + Request("GET", "/healthz")));
    char buf[4096];
    std::string both;
    while (both.find("\r\n\r\n{") == std::string::npos) {
        ssize_t n = ::recv(s.fd(), buf, sizeof buf, 0);
        ASSERT_GT(n, 0);
        both.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(both.rfind("HTTP/1.1 200", 0), 0u) << both;
    auto second = both.find("HTTP/1.1 200", 1);
    ASSERT_NE(second, std::string::npos) << "the HEAD answer carried a body: " << both;
    EXPECT_EQ(both.substr(0, second).find('{'), std::string::npos) << both;
}

// Behind a proxy, the client's address is the last entry the proxy added: a client that
// writes its own X-Forwarded-For line (or entries) first changes nothing.
TEST_F(HttpFront, AForgedForwardingHeaderDoesNotMoveTheClientsAddress) {
    Start({"--client-ip-header", "X-Forwarded-For", "--login-rate-limit", "0.001", "--login-rate-burst", "3"});
    const std::vector<std::string> forged = {
        "X-Forwarded-For: 203.0.113.%d\r\nX-Forwarded-For: 198.51.100.7\r\n",
        "X-Forwarded-For: 203.0.113.%d, 198.51.100.7\r\n",
        "x-forwarded-for: 203.0.113.%d,198.51.100.7\r\n",
    };
    int served = 0, refused = 0;
    for (int i = 0; i < 12; ++i) {
        char line[128];
        std::snprintf(line, sizeof line, forged[i % forged.size()].c_str(), i);
        Socket s(server_->port());
        ASSERT_TRUE(s.Send(Request("POST", "/v1/login/device",
                                   json{{"titleId", "ZEPH"}, {"deviceId", "android-fwd-" + std::to_string(i)}}.dump(),
                                   line)));
        auto a = s.Read();
        served += a.status == 200;
        refused += a.status == 429;
    }
    EXPECT_EQ(served, 3) << "one address, one login burst";
    EXPECT_EQ(refused, 9);
    // Another proxy-added address has its own budget.
    Socket other(server_->port());
    ASSERT_TRUE(other.Send(Request("POST", "/v1/login/device", R"({"titleId":"ZEPH","deviceId":"android-fwd-x1"})",
                                   "X-Forwarded-For: 198.51.100.7, 192.0.2.1\r\n")));
    EXPECT_EQ(other.Read().status, 200);
}

// New accounts per address are limited; devices that have one log in all the same.
TEST_F(HttpFront, NewAccountsPerAddressAreLimitedAndKnownDevicesStillLogIn) {
    Start({"--accounts-per-hour", "3", "--login-rate-limit", "0"});
    auto login = [&](const std::string& device) {
        return server_->Call("POST", "/v1/login/device", {}, json{{"titleId", "ZEPH"}, {"deviceId", device}}.dump());
    };
    for (int i = 0; i < 3; ++i) ASSERT_EQ(login("android-new-" + std::to_string(i)).status, 200);
    auto over = login("android-new-3");
    EXPECT_EQ(over.status, 429) << over.text;
    EXPECT_EQ(over.headers.count("Retry-After"), 1u);
    EXPECT_EQ(login("android-new-0").status, 200) << "a device with an account";
    auto known = login("android-new-1");
    EXPECT_EQ(known.status, 200);
    EXPECT_FALSE(known.body.value("newlyCreated", true));
}

// Past --max-connections, the connection idle the longest makes room for a new one.
TEST_F(HttpFront, TheConnectionLimitClosesTheLongestIdleFirst) {
    Start({"--max-connections", "16", "--rate-limit", "0"});
    std::vector<std::unique_ptr<Socket>> conns;
    for (int i = 0; i < 16; ++i) {
        conns.push_back(std::make_unique<Socket>(server_->port()));
        ASSERT_TRUE(conns.back()->Send(Request("GET", "/healthz")));
        ASSERT_EQ(conns.back()->Read().status, 200);
    }
    // A new client is served; the oldest idle connection was closed for it.
    Socket fresh(server_->port());
    ASSERT_TRUE(fresh.Send(Request("GET", "/healthz")));
    EXPECT_EQ(fresh.Read().status, 200);
    EXPECT_TRUE(conns.front()->ClosedByPeer());
    // The newest of the old ones still serves.
    ASSERT_TRUE(conns.back()->Send(Request("GET", "/healthz")));
    EXPECT_EQ(conns.back()->Read().status, 200);
}

// A browser page of an allowed origin gets its preflight and its answers; others none.
TEST_F(HttpFront, CorsAnswersOnlyAllowedOriginsOnTheGamesRoutes) {
    Start({"--cors-origin", "https://play.example", "--rate-limit", "0"});
    struct Case {
        std::string what, request;
        int status;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"preflight, allowed", "OPTIONS /v1/login/device HTTP/1.1\r\nHost: a\r\nOrigin: https://play.example\r\n"
                               "Access-Control-Request-Method: POST\r\n\r\n", 204, true},
        {"preflight, other origin", "OPTIONS /v1/login/device HTTP/1.1\r\nHost: a\r\nOrigin: https://evil.example\r\n"
                                    "Access-Control-Request-Method: POST\r\n\r\n", 403, false},
        {"preflight, no such route", "OPTIONS /v1/nothing HTTP/1.1\r\nHost: a\r\nOrigin: https://play.example\r\n\r\n",
         404, true},
        {"request, allowed", Request("POST", "/v1/login/device", R"({"titleId":"ZEPH","deviceId":"android-cors-1"})",
                                     "Origin: https://play.example\r\n"), 200, true},
        {"request, other origin", Request("POST", "/v1/login/device", R"({"titleId":"ZEPH","deviceId":"android-cors-2"})",
                                          "Origin: https://evil.example\r\n"), 200, false},
        {"metrics are not the game's", Request("GET", "/metrics", "", "Origin: https://play.example\r\n"), 200, false},
    };
    for (const auto& c : cases) {
        Socket s(server_->port());
        ASSERT_TRUE(s.Send(c.request));
        auto a = s.Read();
        EXPECT_EQ(a.status, c.status) << c.what << ": " << a.head;
        bool has = a.head.find("Access-Control-Allow-Origin: https://play.example") != std::string::npos;
        EXPECT_EQ(has, c.allowed) << c.what << ": " << a.head;
        if (c.status == 204) {
            EXPECT_NE(a.head.find("Access-Control-Allow-Methods: POST"), std::string::npos) << a.head;
            EXPECT_NE(a.head.find("Authorization"), std::string::npos) << a.head;
        }
    }
}

}  // namespace
}  // namespace zeph::backend::test
