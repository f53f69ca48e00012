#include "server/http_server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <iostream>
#include <list>
#include <optional>
#include <thread>

#include "server/api.h"

namespace zeph::server {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

using backend::Error;
using backend::ErrorCode;
using backend::MakeError;
using nlohmann::json;

namespace {

struct RouteDef {
    const char* method;
    const char* pattern;  // '*' stands for one path segment
    const char* name;
    bool session;  // needs a bearer token, and is limited per session
};

// The routes as the metrics and the log name them; a request that matches none (an
// unknown path, or one refused before routing) is "other".
const RouteDef kRoutes[] = {
    {"POST", "/v1/login/device", "POST /v1/login/device", false},
    {"GET", "/v1/players/*/data", "GET /v1/players/{playerId}/data", true},
    {"PATCH", "/v1/players/*/data", "PATCH /v1/players/{playerId}/data", true},
    {"PUT", "/v1/players/*/display-name", "PUT /v1/players/{playerId}/display-name", true},
    {"POST", "/v1/players/*/statistics", "POST /v1/players/{playerId}/statistics", true},
    {"GET", "/v1/leaderboards/*", "GET /v1/leaderboards/{statisticName}", true},
    {"GET", "/v1/leaderboards/*/around/*", "GET /v1/leaderboards/{statisticName}/around/{playerId}", true},
    {"GET", "/healthz", "GET /healthz", false},
    {"GET", "/metrics", "GET /metrics", false},
};
constexpr int kLogin = 0, kHealth = 7, kMetrics = 8;
// A request line longer than this is refused with 414, as browsers and proxies expect.
constexpr std::size_t kMaxTargetBytes = 8192;

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string Decode(std::string_view s, bool plusIsSpace) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && Hex(s[i + 1]) >= 0 && Hex(s[i + 2]) >= 0) {
            out += static_cast<char>(Hex(s[i + 1]) * 16 + Hex(s[i + 2]));
            i += 2;
        } else if (plusIsSpace && s[i] == '+') {
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return out;
}

std::vector<std::string_view> Segments(std::string_view path) {
    std::vector<std::string_view> out;
    if (path.empty() || path[0] != '/') return out;
    std::size_t at = 1;
    while (true) {
        auto slash = path.find('/', at);
        out.push_back(path.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at));
        if (slash == std::string_view::npos) break;
        at = slash + 1;
    }
    return out;
}

// The route whose pattern the path fits (any method when `method` is empty), with the
// values of its '*' segments; -1 when none.
int MatchRoute(std::string_view method, const std::string& path, std::vector<std::string>* params) {
    auto segs = Segments(path);
    for (int i = 0; i < static_cast<int>(std::size(kRoutes)); ++i) {
        const RouteDef& r = kRoutes[i];
        if (!method.empty() && method != r.method) continue;
        auto pat = Segments(r.pattern);
        if (pat.size() != segs.size()) continue;
        bool ok = true;
        std::vector<std::string> vals;
        for (std::size_t k = 0; k < pat.size() && ok; ++k) {
            if (pat[k] == "*") {
                ok = !segs[k].empty();
                vals.emplace_back(segs[k]);
            } else {
                ok = pat[k] == segs[k];
            }
        }
        if (!ok) continue;
        if (params) *params = std::move(vals);
        return i;
    }
    return -1;
}

std::string Utc() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    // gmtime_r fills the caller's own struct, where gmtime would share one buffer between the
    // pool's threads.
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::string Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return std::string(s);
}

}  // namespace

// One request as the routes see it: read by an I/O thread, answered on a worker.
struct Request {
    std::string method;
    std::string path;  // percent-decoded
    std::vector<std::pair<std::string, std::string>> query;
    std::string authorization, origin;
    std::string body;
    std::string client;  // the address limits are counted by
    int route = -1;
    std::vector<std::string> params;
    std::chrono::steady_clock::time_point start;

    const std::string* Param(const char* name) const {
        for (const auto& [k, v] : query)
            if (k == name) return &v;
        return nullptr;
    }
    // The token of "Authorization: Bearer <token>", or empty (the service then refuses).
    std::string Token() const {
        const std::string& h = authorization;
        if (h.size() < 7) return {};
        std::string scheme = h.substr(0, 7);
        for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (scheme != "bearer ") return {};
        return Trim(std::string_view(h).substr(7));
    }
};

struct Response {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    bool close = false;

    void Json(int s, const json& j) {
        status = s;
        body = j.dump();
    }
    // `status` overrides the code's own for the few answers that have no code of their
    // own (414, 431): the body tells the same status as the line.
    void Fail(const Error& e, int retryAfter = 1, int statusOverride = 0) {
        int s = statusOverride ? statusOverride : backend::HttpStatusFor(e.code);
        if (s == 401) headers.emplace_back("WWW-Authenticate", "Bearer");
        if (s == 429) headers.emplace_back("Retry-After", std::to_string(retryAfter < 1 ? 1 : retryAfter));
        json j = ErrorJson(e);
        j["status"] = s;
        Json(s, j);
    }
    template <typename T>
    bool Failed(const backend::Result<T>& r) {
        if (r.ok()) return false;
        Fail(r.error());
        return true;
    }
};

class Connection;

struct HttpServer::Impl {
    HttpServer& owner;
    const ServerOptions& opt;
    backend::GameService& service;
    net::io_context ioc;
    tcp::acceptor acceptor{ioc};
    net::steady_timer acceptRetry{ioc};
    net::thread_pool pool;
    RateLimiter sessionLimiter, loginLimiter, accountLimiter;
    std::atomic<bool> stopping{false};

    std::mutex connMu;
    std::list<std::weak_ptr<Connection>> all, idle;  // idle: oldest first
    std::size_t open = 0;

    Impl(HttpServer& o, const ServerOptions& options, backend::GameService& s)
        : owner(o),
          opt(options),
          service(s),
          pool(static_cast<std::size_t>(options.threads < 1 ? 1 : options.threads)),
          sessionLimiter(options.rateLimit, options.rateBurst),
          loginLimiter(options.loginRateLimit, options.loginRateBurst),
          accountLimiter(options.accountsPerHour / 3600.0, options.accountsPerHour) {}

    void Accept();
    bool Admit(const std::shared_ptr<Connection>& c);
    void Forget(Connection* c);
    void MarkIdle(Connection* c, bool idleNow, const std::shared_ptr<Connection>& self);

    // What is known once the headers are read: client, route, CORS, rate limits. Answers
    // the request itself (429, preflight) when it needs no body and no worker.
    bool Early(Request& req, Response& res);
    // The route's work, on a worker thread. True when the answer will be given to `later`
    // instead (from another thread, once work the route queued is done).
    bool Serve(Request& req, Response& res, const std::function<void(Response)>& later);
    // Counts, logs and finishes the answer (on whichever thread answers).
    void Finish(const Request& req, Response& res);
    std::string ClientOf(const http::request_header<>& h, const std::string& peer) const;
    bool OriginAllowed(const std::string& origin) const {
        for (const auto& o : opt.corsOrigins)
            if (o == origin || o == "*") return true;
        return false;
    }
};

// One client connection. Every handler runs on the connection's strand; a request's work
// goes to the worker pool and its answer comes back to the strand.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(HttpServer::Impl& srv, tcp::socket socket, std::string peer)
        : srv_(srv), stream_(std::move(socket)), peer_(std::move(peer)) {}
    ~Connection() { srv_.Forget(this); }

    void Start() { WaitRequest(); }
    // Closes at once; pending reads and writes end with an error and let go of the object.
    void Close() {
        if (closed_) return;
        closed_ = true;
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream_.close();
    }
    void CloseUnlessBusy() {
        if (!busy_) Close();
    }
    net::any_io_executor executor() { return stream_.get_executor(); }

    std::list<std::weak_ptr<Connection>>::iterator allIt, idleIt;
    bool idle = false;      // guarded by the server's connMu
    bool admitted = false;  // counted among the open connections

private:
    using Clock = std::chrono::steady_clock;
    static std::chrono::steady_clock::duration Secs(double s) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
    }

    // Between requests: the idle deadline runs until the next request's first byte.
    void WaitRequest() {
        if (closed_) return;
        if (srv_.stopping) return Close();
        if (buf_.size() > 0) return ReadHeader();
        srv_.MarkIdle(this, true, shared_from_this());
        stream_.expires_after(Secs(srv_.opt.idleTimeout));
        stream_.async_read_some(buf_.prepare(4096), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            self->srv_.MarkIdle(self.get(), false, nullptr);
            if (ec) return self->Close();
            self->buf_.commit(n);
            self->ReadHeader();
        });
    }

    void ReadHeader() {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(srv_.opt.maxHeaderBytes));
        parser_->body_limit(srv_.opt.maxBodyBytes);
        req_ = Request{};
        head_ = false;
        req_.start = Clock::now();
        // One deadline for the whole header however slowly its bytes come.
        stream_.expires_after(Secs(srv_.opt.headerTimeout));
        http::async_read_header(stream_, buf_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->OnHeader(ec);
        });
    }

    void Describe() {
        const auto& h = parser_->get();
        req_.method = std::string(h.method_string());
        std::string_view target = h.target();
        auto q = target.find('?');
        req_.path = Decode(target.substr(0, q), false);
        if (q != std::string_view::npos) {
            std::string_view rest = target.substr(q + 1);
            while (!rest.empty()) {
                auto amp = rest.find('&');
                std::string_view pair = rest.substr(0, amp);
                auto eq = pair.find('=');
                if (!pair.empty())
                    req_.query.emplace_back(Decode(pair.substr(0, eq), true),
                                            eq == std::string_view::npos ? std::string() : Decode(pair.substr(eq + 1), true));
                if (amp == std::string_view::npos) break;
                rest.remove_prefix(amp + 1);
            }
        }
        // HEAD is GET without the body, as every HTTP/1.1 server answers it.
        head_ = req_.method == "HEAD";
        req_.route = MatchRoute(head_ ? std::string("GET") : req_.method, req_.path, &req_.params);
        req_.client = srv_.ClientOf(h, peer_);
        if (auto it = h.find(http::field::authorization); it != h.end()) req_.authorization = std::string(it->value());
        if (auto it = h.find(http::field::origin); it != h.end()) req_.origin = std::string(it->value());
    }

    void OnHeader(beast::error_code ec) {
        if (ec == http::error::header_limit) {
            // The request line alone past the limit: an address too long.
            bool lineDone = !parser_->get().target().empty();
            if (lineDone) Describe();
            return Refuse(lineDone ? 431 : 414);
        }
        if (ec == http::error::body_limit) {  // a Content-Length over the limit
            Describe();
            return Refuse(413);
        }
        if (ec) {
            // A timeout or a client gone: nobody to answer. A malformed request: 400.
            if (ec == beast::error::timeout || ec == http::error::end_of_stream || ec == net::error::eof ||
                ec == net::error::operation_aborted || ec == net::error::connection_reset || closed_)
                return Close();
            return Refuse(400);
        }
        Describe();
        const auto& h = parser_->get();
        if (std::distance(h.begin(), h.end()) > srv_.opt.maxHeaders) return Refuse(431);
        if (h.target().size() > kMaxTargetBytes) return Refuse(414);
        keepAlive_ = h.keep_alive();
        Response res;
        if (srv_.Early(req_, res)) {
            // Answered from the headers alone: an unread body would be taken for the next request.
            if (!parser_->is_done()) res.close = true;
            bool keep = !res.close;
            return Answer(std::move(res), keep);
        }
        if (parser_->is_done()) return Dispatch();
        // A client that writes its headers and its body apart (without TCP_NODELAY) sends
        // the body only once the headers are acknowledged: acknowledge them now rather than
        // after the kernel's delayed-ACK wait of 40 ms.
        QuickAck();
        stream_.expires_after(Secs(srv_.opt.bodyTimeout));
        if (auto it = h.find(http::field::expect); it != h.end() && beast::iequals(it->value(), "100-continue")) {
            // The client waits for a word before it sends its body.
            static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
            net::async_write(stream_, net::buffer(kContinue, sizeof kContinue - 1),
                             [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                 if (ec) return self->Close();
                                 self->ReadBody();
                             });
            return;
        }
        ReadBody();
    }

    void ReadBody() {
        http::async_read(stream_, buf_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec == http::error::body_limit) return self->Refuse(413);
            if (ec == http::error::bad_chunk || ec == http::error::bad_chunk_extension || ec == http::error::partial_message)
                return ec == http::error::partial_message ? self->Close() : self->Refuse(400);
            if (ec) return self->Close();
            self->Dispatch();
        });
    }

    void QuickAck() {
        int one = 1;
        ::setsockopt(stream_.socket().native_handle(), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    }

    // An answer to a request the connection cannot go on from: the rest of it is unread.
    void Refuse(int status) {
        Response res;
        switch (status) {
            case 413:
                res.Fail(MakeError(ErrorCode::BodyTooLarge, "the request body is over the server's limit"));
                break;
            case 414:
                res.Fail(MakeError(ErrorCode::InvalidRequest, "the request's address is too long"), 1, 414);
                break;
            case 431:
                res.Fail(MakeError(ErrorCode::InvalidRequest, "the request's headers are over the server's limit"), 1,
                         431);
                break;
            default: res.Fail(MakeError(ErrorCode::InvalidRequest, "the request could not be read")); break;
        }
        res.close = true;
        srv_.Finish(req_, res);
        Answer(std::move(res), false);
    }

    void Dispatch() {
        req_.body = std::move(parser_->get().body());
        busy_ = true;
        // The pool's work keeps the I/O loop alive until its answer is back.
        auto work = std::make_shared<net::executor_work_guard<net::io_context::executor_type>>(srv_.ioc.get_executor());
        net::post(srv_.pool, [self = shared_from_this(), work]() mutable {
            // The answer goes back to the connection's strand, from this worker or from
            // whichever thread finishes work the route handed on (a queued commit).
            auto reply = [self, work](Response res) {
                self->srv_.Finish(self->req_, res);
                net::post(self->executor(), [self, res = std::move(res), work]() mutable {
                    bool keep = !res.close;
                    self->Answer(std::move(res), keep);
                });
            };
            Response res;
            bool later = false;
            try {
                later = self->srv_.Serve(self->req_, res, reply);
            } catch (const std::exception&) {
                res = Response{};
                res.Fail(MakeError(ErrorCode::Internal, "the server failed"));
            }
            if (!later) reply(std::move(res));
        });
    }

    void Answer(Response r, bool keep) {
        busy_ = true;
        auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(r.status),
                                                                       parser_ ? parser_->get().version() : 11);
        if (res->version() < 10) res->version(11);
        res->set(http::field::content_type, r.contentType);
        for (auto& [k, v] : r.headers) res->set(k, v);
        res->keep_alive(keep && keepAlive_ && !srv_.stopping);
        if (head_) {
            res->content_length(r.body.size());
        } else {
            res->body() = std::move(r.body);
            res->prepare_payload();
        }
        stream_.expires_after(Secs(srv_.opt.bodyTimeout));
        // Header and body go out in one write: no wait for an acknowledgement between them.
        http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
            self->busy_ = false;
            if (ec) return self->Close();
            if (!res->keep_alive()) return self->Linger();
            self->WaitRequest();
        });
    }

    // Closes after an answer: the sending side first, then whatever the client still sends
    // is read and dropped for a moment, so that the answer reaches it rather than a reset.
    void Linger() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        if (ec) return Close();
        drain_ = std::make_unique<char[]>(kDrain);
        stream_.expires_after(std::chrono::seconds(2));
        DrainSome();
    }
    void DrainSome() {
        stream_.async_read_some(net::buffer(drain_.get(), kDrain),
                                [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                    self->drained_ += n;
                                    // Twice the body limit: a client a little over it finishes
                                    // sending and reads its 413; a flood is cut off.
                                    if (ec || self->drained_ > 2 * self->srv_.opt.maxBodyBytes) return self->Close();
                                    self->DrainSome();
                                });
    }

    static constexpr std::size_t kDrain = 16 * 1024;
    HttpServer::Impl& srv_;
    beast::tcp_stream stream_;
    std::string peer_;
    beast::flat_buffer buf_;
    std::optional<http::request_parser<http::string_body>> parser_;
    Request req_;
    bool keepAlive_ = true;
    bool head_ = false;
    bool busy_ = false;
    bool closed_ = false;
    std::unique_ptr<char[]> drain_;
    std::size_t drained_ = 0;
};

std::string HttpServer::Impl::ClientOf(const http::request_header<>& h, const std::string& peer) const {
    if (opt.clientIpHeader.empty()) return peer;
    // The trusted proxy appends the address it saw to the last line of its header: that
    // entry is the client's. Earlier entries and lines are whatever the client wrote.
    std::string_view last;
    bool found = false;
    for (auto [it, end] = h.equal_range(opt.clientIpHeader); it != end; ++it) {
        last = it->value();
        found = true;
    }
    if (!found) return peer;
    auto comma = last.rfind(',');
    std::string client = Trim(comma == std::string_view::npos ? last : last.substr(comma + 1));
    return client.empty() ? peer : client;
}

void HttpServer::Impl::MarkIdle(Connection* c, bool idleNow, const std::shared_ptr<Connection>& self) {
    std::lock_guard lock(connMu);
    if (idleNow && !c->idle) {
        c->idleIt = idle.insert(idle.end(), self);
        c->idle = true;
    } else if (!idleNow && c->idle) {
        idle.erase(c->idleIt);
        c->idle = false;
    }
}

bool HttpServer::Impl::Admit(const std::shared_ptr<Connection>& c) {
    std::shared_ptr<Connection> evict;
    {
        std::lock_guard lock(connMu);
        if (open >= static_cast<std::size_t>(opt.maxConnections)) {
            // Full: the connection idle the longest makes room. With none idle, the
            // newcomer waits for none: it is closed.
            while (!idle.empty() && !evict) {
                evict = idle.front().lock();
                if (evict) evict->idle = false;
                idle.pop_front();
            }
            if (!evict) return false;
        }
        ++open;
        c->allIt = all.insert(all.end(), c);
        c->admitted = true;
    }
    if (evict) net::post(evict->executor(), [evict] { evict->Close(); });
    return true;
}

void HttpServer::Impl::Forget(Connection* c) {
    std::lock_guard lock(connMu);
    if (c->idle) idle.erase(c->idleIt);
    if (c->admitted) {
        all.erase(c->allIt);
        --open;
    }
}

void HttpServer::Impl::Accept() {
    acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
        if (stopping || !acceptor.is_open()) return;
        if (ec) {
            // Out of file descriptors, most likely: try again shortly rather than spin.
            acceptRetry.expires_after(std::chrono::milliseconds(50));
            acceptRetry.async_wait([this](beast::error_code e) {
                if (!e) Accept();
            });
            return;
        }
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        socket.set_option(net::socket_base::keep_alive(true), ignored);
        std::string peer = "unknown";
        auto ep = socket.remote_endpoint(ignored);
        if (!ignored) peer = ep.address().to_string();
        auto c = std::make_shared<Connection>(*this, std::move(socket), std::move(peer));
        if (Admit(c)) net::dispatch(c->executor(), [c] { c->Start(); });
        else c->Close();
        Accept();
    });
}

bool HttpServer::Impl::Early(Request& req, Response& res) {
    bool v1 = req.path.rfind("/v1/", 0) == 0;
    if (req.method == "OPTIONS") {
        // A browser's preflight: which methods and headers the game's pages may use here.
        std::string methods;
        for (const auto& r : kRoutes) {
            std::vector<std::string> ignored;
            if (MatchRoute(r.method, req.path, &ignored) >= 0 && methods.find(r.method) == std::string::npos)
                methods += std::string(methods.empty() ? "" : ", ") + r.method;
        }
        if (!v1 || methods.empty()) {
            res.Fail(MakeError(ErrorCode::NotFound, "no such route"));
        } else if (req.origin.empty() || !OriginAllowed(req.origin)) {
            res.Fail(MakeError(ErrorCode::NotAllowed, "this origin may not call the service", "Origin"));
        } else {
            res.status = 204;
            res.contentType = "text/plain";
            res.headers.emplace_back("Access-Control-Allow-Methods", methods);
            res.headers.emplace_back("Access-Control-Allow-Headers", "Authorization, Content-Type");
            res.headers.emplace_back("Access-Control-Max-Age", "600");
        }
        Finish(req, res);
        return true;
    }
    // Logins count per address; everything else that carries a session, per session, so
    // that hundreds of players behind one address each have their own share.
    int wait = 0;
    if (req.route == kLogin) {
        wait = loginLimiter.Take("a:" + req.client);
    } else if (req.route != kHealth && req.route != kMetrics) {
        std::string token = req.Token();
        wait = token.size() == 64 && req.route >= 0 && kRoutes[req.route].session ? sessionLimiter.Take("s:" + token)
                                                                                   : sessionLimiter.Take("a:" + req.client);
    }
    if (wait > 0) {
        res.Fail(MakeError(ErrorCode::TooManyRequests, "too many requests; try again after Retry-After seconds"), wait);
        // The body was not read: the connection cannot carry another request.
        res.close = true;
        Finish(req, res);
        return true;
    }
    return false;
}

void HttpServer::Impl::Finish(const Request& req, Response& res) {
    // Only the game's routes answer a browser of another origin, and only an allowed one.
    if (!req.origin.empty() && req.path.rfind("/v1/", 0) == 0 && OriginAllowed(req.origin)) {
        res.headers.emplace_back("Access-Control-Allow-Origin", req.origin);
        res.headers.emplace_back("Vary", "Origin");
        res.headers.emplace_back("Access-Control-Expose-Headers", "Retry-After, WWW-Authenticate");
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - req.start).count();
    const char* route = req.route >= 0 ? kRoutes[req.route].name : "other";
    owner.metrics_.Record(route, res.status, secs);
    // Only the route's pattern, the status and the time: never the path's or query's
    // values, a header or a body.
    if (opt.accessLog)
        owner.Log(Utc() + " " + route + " " + std::to_string(res.status) + " " +
                  std::to_string(static_cast<long long>(secs * 1e6)) + "us");
}

bool HttpServer::Impl::Serve(Request& req, Response& res, const std::function<void(Response)>& later) {
    auto& svc = service;
    const std::string token = req.Token();
    std::optional<backend::Session> session;
    auto ownPath = [&](const std::string& id) -> bool {
        // The path's player is read by the service's one rule, on every route.
        auto who = svc.Authenticate(token);
        if (res.Failed(who)) return false;
        session = who.value();
        if (id == "me") return true;
        auto parsed = backend::ParsePlayerId(id);
        if (!parsed) {
            res.Fail(MakeError(ErrorCode::InvalidRequest, "playerId is not a player identifier", "playerId"));
            return false;
        }
        if (*parsed != who->playerId) {
            res.Fail(MakeError(ErrorCode::NotAllowed, "a player may reach only their own data", "playerId"));
            return false;
        }
        return true;
    };
    switch (req.route) {
        case -1: res.Fail(MakeError(ErrorCode::NotFound, "no such route")); return false;
        case 0: {
            auto body = ParseRequestBody(BodyKind::Login, req.body);
            if (res.Failed(body)) return false;
            backend::LoginRequest login = body->login;
            // New accounts are limited per address too; a device that has one logs in
            // whatever the limit says.
            std::string key = "a:" + req.client;
            bool mayCreate = login.createAccount && accountLimiter.Allow(key);
            bool wanted = login.createAccount;
            login.createAccount = mayCreate;
            auto r = svc.LoginWithDeviceId(login);
            if (wanted && !mayCreate && !r.ok() && r.error().code == ErrorCode::AccountNotFound) {
                res.Fail(MakeError(ErrorCode::TooManyRequests,
                                   "too many new accounts from this address; try again after Retry-After seconds"),
                         60);
                return false;
            }
            if (mayCreate && (!r.ok() || !r->newlyCreated)) accountLimiter.Refund(key);
            if (res.Failed(r)) return false;
            res.Json(200, ToJson(r.value()));
            return false;
        }
        case 1: {
            backend::GetUserDataRequest get;
            get.playerId = req.params[0];
            if (const std::string* keys = req.Param("keys")) {
                std::size_t at = 0;
                while (at <= keys->size()) {
                    auto comma = keys->find(',', at);
                    if (comma == std::string::npos) comma = keys->size();
                    get.keys.push_back(keys->substr(at, comma - at));
                    at = comma + 1;
                }
            }
            if (const std::string* v = req.Param("includePrevious")) {
                if (*v != "true" && *v != "false") {
                    res.Fail(MakeError(ErrorCode::InvalidRequest, "includePrevious must be true or false", "includePrevious"));
                    return false;
                }
                get.includePrevious = *v == "true";
            }
            auto r = svc.GetUserData(token, get);
            if (res.Failed(r)) return false;
            res.Json(200, ToJson(r.value()));
            return false;
        }
        case 2: {
            // The token is checked before the body, so that a stranger learns nothing of the rules.
            if (!ownPath(req.params[0])) return false;
            auto body = ParseRequestBody(BodyKind::UpdateUserData, req.body);
            if (res.Failed(body)) return false;
            backend::UpdateUserDataRequest w;
            w.playerId = req.params[0];
            w.data = std::move(body->data);
            auto r = svc.UpdateUserData(token, w);
            if (res.Failed(r)) return false;
            res.Json(200, json{{"updated", w.data.size()}});
            return false;
        }
        case 3: {
            if (!ownPath(req.params[0])) return false;
            auto body = ParseRequestBody(BodyKind::DisplayName, req.body);
            if (res.Failed(body)) return false;
            auto r = svc.UpdateDisplayName(token, body->displayName);
            if (res.Failed(r)) return false;
            res.Json(200, json{{"displayName", r.value()}});
            return false;
        }
        case 4: {
            if (!ownPath(req.params[0])) return false;
            auto body = ParseRequestBody(BodyKind::Statistics, req.body);
            if (res.Failed(body)) return false;
            // The worker does not wait for the commit: it is answered when the write is on disk.
            std::size_t n = body->statistics.size();
            svc.UpdateStatisticsLater(*session, body->statistics, [later, n](backend::Result<backend::Done> r) {
                Response out;
                if (!out.Failed(r)) out.Json(200, json{{"updated", n}});
                later(std::move(out));
            });
            return true;
        }
        case 5: {
            long long start = 0, max = 10;
            if (const std::string* p = req.Param("startPosition")) {
                auto v = ParseIntParam(*p, "startPosition", 0, INT64_MAX / 2);
                if (res.Failed(v)) return false;
                start = v.value();
            }
            if (const std::string* p = req.Param("maxResultsCount")) {
                auto v = ParseIntParam(*p, "maxResultsCount", 1, 100);
                if (res.Failed(v)) return false;
                max = v.value();
            }
            auto r = svc.GetLeaderboard(token, req.params[0], start, static_cast<int>(max));
            if (res.Failed(r)) return false;
            res.Json(200, ToJson(r.value()));
            return false;
        }
        case 6: {
            long long max = 1;
            if (const std::string* p = req.Param("maxResultsCount")) {
                auto v = ParseIntParam(*p, "maxResultsCount", 1, 100);
                if (res.Failed(v)) return false;
                max = v.value();
            }
            auto r = svc.GetLeaderboardAroundPlayer(token, req.params[0], static_cast<int>(max), req.params[1]);
            if (res.Failed(r)) return false;
            res.Json(200, ToJson(r.value()));
            return false;
        }
        case kHealth: {
            try {
                int v = svc.storage().SchemaVersion();
                res.Json(200, json{{"status", "ok"}, {"schemaVersion", v}});
            } catch (const std::exception& e) {
                owner.Log(std::string("health check: storage does not answer: ") + e.what());
                res.Fail(MakeError(ErrorCode::StorageUnavailable, "storage does not answer"));
            }
            return false;
        }
        case kMetrics:
            res.status = 200;
            res.contentType = "text/plain; version=0.0.4";
            res.body = owner.metrics_.Render();
            return false;
    }
    return false;
}

HttpServer::HttpServer(ServerOptions options, backend::GameService& service)
    : options_(std::move(options)), service_(service) {
    impl_ = std::make_unique<Impl>(*this, options_, service_);
}

HttpServer::~HttpServer() {
    if (impl_) impl_->pool.join();
}

// May be called from several pool threads at once, so options_.log has to cope with that; it
// receives the line without a newline. For stderr the newline is joined on first, so the line goes
// out in one insertion.
void HttpServer::Log(const std::string& line) {
    if (options_.log) options_.log(line);
    else std::cerr << line + "\n" << std::flush;
}

bool HttpServer::Bind(const std::string& host, int port) {
    beast::error_code ec;
    tcp::resolver resolver(impl_->ioc);
    auto found = resolver.resolve(host, std::to_string(port), ec);
    if (ec || found.empty()) return false;
    tcp::endpoint ep = found.begin()->endpoint();
    auto& a = impl_->acceptor;
    a.open(ep.protocol(), ec);
    if (ec) return false;
    a.set_option(net::socket_base::reuse_address(true), ec);
    a.bind(ep, ec);
    if (ec) {
        a.close(ec);
        return false;
    }
    // The system's backlog: when many players connect at once, none is dropped.
    a.listen(net::socket_base::max_listen_connections, ec);
    if (ec) return false;
    port_ = a.local_endpoint(ec).port();
    return !ec;
}

bool HttpServer::Run() {
    int io = options_.ioThreads < 1 ? 1 : options_.ioThreads;
    impl_->Accept();
    std::vector<std::thread> threads;
    for (int i = 1; i < io; ++i) threads.emplace_back([this] { impl_->ioc.run(); });
    impl_->ioc.run();
    for (auto& t : threads) t.join();
    impl_->pool.join();
    return true;
}

void HttpServer::Stop() {
    net::post(impl_->ioc, [this] {
        Impl& s = *impl_;
        s.stopping = true;
        beast::error_code ec;
        s.acceptor.close(ec);
        s.acceptRetry.cancel();
        // Connections waiting for a request close now; those with one in hand answer it
        // first, then close.
        std::vector<std::shared_ptr<Connection>> conns;
        {
            std::lock_guard lock(s.connMu);
            for (auto& w : s.all)
                if (auto c = w.lock()) conns.push_back(std::move(c));
        }
        for (auto& c : conns) net::post(c->executor(), [c] { c->CloseUnlessBusy(); });
    });
}

}  // namespace zeph::server
