/*
 * Puts the game service behind HTTP with cpp-httplib. The constructor sets the limits and
 * registers hooks and routes; Bind must then succeed before Run, which blocks until Stop. A
 * request first meets the pre-routing hook, which starts its clock and applies the rate limit,
 * then a route handler, which checks the input, calls the service and answers in JSON, and last
 * the post-routing hook, which counts and logs it. The start time and route name pass between
 * these steps in thread-local variables, which works because one thread carries a request through
 * all of them.
 */
#include "server/http_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <ctime>
#include <iostream>
#include <regex>

#include "server/api.h"

namespace zeph::server {

using backend::Error;
using backend::ErrorCode;
using backend::MakeError;
using nlohmann::json;

namespace {

// One row of kRoutes. The pattern serves both the library's router and RouteOf, and its groups
// become req.matches. Routes() picks rows by index, so inserting or moving a row means renumbering
// the on() calls.
struct RouteDef {
    const char* method;
    const char* pattern;
    const char* name;
};

// The routes as the metrics and the log name them; a request that matches none (an
// unknown path, or one refused before routing) is "other".
const RouteDef kRoutes[] = {
    {"POST", R"(/v1/login/device)", "POST /v1/login/device"},
    {"GET", R"(/v1/players/([^/]+)/data)", "GET /v1/players/{playerId}/data"},
    {"PATCH", R"(/v1/players/([^/]+)/data)", "PATCH /v1/players/{playerId}/data"},
    {"PUT", R"(/v1/players/([^/]+)/display-name)", "PUT /v1/players/{playerId}/display-name"},
    {"POST", R"(/v1/players/([^/]+)/statistics)", "POST /v1/players/{playerId}/statistics"},
    {"GET", R"(/v1/leaderboards/([^/]+))", "GET /v1/leaderboards/{statisticName}"},
    {"GET", R"(/v1/leaderboards/([^/]+)/around/([^/]+))", "GET /v1/leaderboards/{statisticName}/around/{playerId}"},
    {"GET", R"(/healthz)", "GET /healthz"},
    {"GET", R"(/metrics)", "GET /metrics"},
};

// Per request, on the thread that serves it: when it arrived and which route took it.
thread_local std::chrono::steady_clock::time_point tStart;
// Points at a name in kRoutes, which lives as long as the program; null until a handler has been
// chosen.
thread_local const char* tRoute = nullptr;

// Uses the name the handler left, and matches method and path itself only when no handler ran, as
// for a request stopped by the rate limit. The whole path must match and [^/]+ cannot cross a
// slash, so "/v1/leaderboards/kills/around/me" does not fall under the shorter leaderboard route.
std::string RouteOf(const httplib::Request& req) {
    if (tRoute) return tRoute;
    for (const auto& r : kRoutes)
        if (req.method == r.method && std::regex_match(req.path, std::regex(r.pattern))) return r.name;
    return "other";
}

void SendJson(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void SendError(httplib::Response& res, const Error& e) {
    int status = backend::HttpStatusFor(e.code);
    // HTTP requires a 401 to name the scheme to authenticate with. Retry-After below is in
    // seconds.
    if (status == 401) res.set_header("WWW-Authenticate", "Bearer");
    if (status == 429) res.set_header("Retry-After", "1");
    SendJson(res, status, ErrorJson(e));
}

// The token of "Authorization: Bearer <token>", or empty (the service then refuses).
std::string BearerToken(const httplib::Request& req) {
    std::string h = req.get_header_value("Authorization");
    // "Bearer " with its space is 7 characters; anything shorter, including a missing header,
    // cannot hold it.
    if (h.size() < 7) return {};
    std::string scheme = h.substr(0, 7);
    // Scheme names are case-insensitive in HTTP. The cast to unsigned char matters because tolower
    // is undefined for negative values.
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "bearer ") return {};
    std::string t = h.substr(7);
    while (!t.empty() && t.front() == ' ') t.erase(t.begin());
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

// Sends the error, if there is one, and says whether it did. Handlers return at once on true;
// after false the result holds a value and may be read.
template <typename T>
bool Fail(httplib::Response& res, const backend::Result<T>& r) {
    if (r.ok()) return false;
    SendError(res, r.error());
    return true;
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

}  // namespace

// limiter_ reads options_, not the parameter, which has been moved from by then. Members are
// initialized in order of declaration, so options_ has to stay declared before limiter_.
HttpServer::HttpServer(ServerOptions options, backend::GameService& service)
    : options_(std::move(options)),
      service_(service),
      http_(std::make_unique<httplib::Server>()),
      limiter_(options_.rateLimit, options_.rateBurst) {
    int threads = options_.threads < 1 ? 1 : options_.threads;
    // The library calls this when it starts to listen and owns the pool it gets. The count is
    // captured by value because the local is gone by then.
    http_->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    http_->set_payload_max_length(options_.maxBodyBytes);
    // An open connection occupies a pool thread even while idle, so the request count and the
    // 2-second idle limit keep a few clients from holding the whole pool.
    http_->set_keep_alive_max_count(100);
    http_->set_keep_alive_timeout(2);
    Routes();
}

HttpServer::~HttpServer() = default;

// May be called from several pool threads at once, so options_.log has to cope with that; it
// receives the line without a newline. For stderr the newline is joined on first, so the line goes
// out in one insertion.
void HttpServer::Log(const std::string& line) {
    if (options_.log) options_.log(line);
    else std::cerr << line + "\n" << std::flush;
}

// Port 0 asks the system for a free port, and port_ then holds the one it chose. Call this before
// Run.
bool HttpServer::Bind(const std::string& host, int port) {
    // cpp-httplib listens with a backlog of 5: when many players connect at once the
    // kernel drops the rest, whose clients retry a second later. The socket-options hook
    // sees the socket before it is bound; listening again on it sets the system's backlog.
    int fd = -1;
    // Setting a hook replaces the library's default one, so the defaults are applied by hand
    // first.
    http_->set_socket_options([&fd](socket_t sock) {
        httplib::default_socket_options(sock);
        fd = sock;
    });
    bool ok;
    if (port == 0) {
        port_ = http_->bind_to_any_port(host);
        ok = port_ > 0;
    } else {
        port_ = port;
        ok = http_->bind_to_port(host, port);
    }
    // The result is not looked at: should this call fail, the socket still listens with the
    // shorter queue.
    if (ok && fd >= 0) ::listen(fd, SOMAXCONN);
    return ok;
}

// Blocks the calling thread while the server runs, so Stop has to come from another one.
bool HttpServer::Run() { return http_->listen_after_bind(); }

void HttpServer::Stop() { http_->stop(); }

// Runs once, from the constructor, before anything listens. Many of the lambdas capture this, so
// the object must stay at its address for as long as http_ can call them.
void HttpServer::Routes() {
    auto& s = *http_;
    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        tStart = std::chrono::steady_clock::now();
        // Pool threads are reused: without this reset, a request that reaches no handler would be
        // counted under the route of the one before it.
        tRoute = nullptr;
        std::string client = req.remote_addr;
        if (!options_.clientIpHeader.empty() && req.has_header(options_.clientIpHeader.c_str())) {
            // The load balancer appends the address it saw: the last entry is the one to
            // trust, earlier ones are whatever the client wrote.
            std::string h = req.get_header_value(options_.clientIpHeader.c_str());
            auto comma = h.rfind(',');
            client = comma == std::string::npos ? h : h.substr(comma + 1);
        }
        // The paths are compared first, so health checks and metrics scrapes neither get refused
        // nor use up the client's allowance. Handled ends the request here; Unhandled lets routing
        // go on.
        if (req.path != "/healthz" && req.path != "/metrics" && !limiter_.Allow(client)) {
            SendError(res, MakeError(ErrorCode::TooManyRequests, "too many requests from this client; slow down"));
            // The body was not read: the connection cannot carry another request.
            res.set_header("Connection", "close");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    s.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        // The library calls this for error statuses, including those SendError has already
        // answered. A body marks such an answer as finished; only bare errors from the library
        // itself are filled in below.
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        // Order matters: the specific statuses must come before the "< 500" test, which would take
        // them too.
        ErrorCode code = res.status == 404   ? ErrorCode::NotFound
                         : res.status == 413 ? ErrorCode::BodyTooLarge
                         : res.status == 429 ? ErrorCode::TooManyRequests
                         : res.status < 500  ? ErrorCode::InvalidRequest
                                             : ErrorCode::Internal;
        const char* msg = res.status == 404   ? "no such route"
                          : res.status == 413 ? "the request body is over the server's limit"
                          : res.status < 500  ? "the request could not be read"
                                              : "the server failed";
        // SendError sets the status that belongs to the code, but many statuses share
        // InvalidRequest. A 414, say, would lose its number, so the library's status is put back
        // afterwards; "status" inside the JSON stays the code's own.
        int status = res.status;
        SendError(res, MakeError(code, msg));
        res.status = status;
        return httplib::Server::HandlerResponse::Handled;
    }));
    // The exception itself is ignored: its text is neither sent nor logged.
    s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        SendError(res, MakeError(ErrorCode::Internal, "the server failed"));
    });
    // Counted just before the answer is written (not after, as the logger would), so that
    // whoever has seen an answer finds it in /metrics.
    s.set_post_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // The time covers reading the body and running the handler, but not sending the answer.
        // The log line shows it in microseconds: 0.25 seconds becomes 250000us.
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
        std::string route = RouteOf(req);
        metrics_.Record(route, res.status, secs);
        // Only the route's pattern, the status and the time: never the path's or query's
        // values, a header or a body.
        if (options_.accessLog)
            Log(Utc() + " " + route + " " + std::to_string(res.status) + " " +
                std::to_string(static_cast<long long>(secs * 1e6)) + "us");
    });

    // Registers a handler for row i of kRoutes. The wrapper sets tRoute before the handler runs,
    // so that one which fails or throws still counts under its route.
    auto on = [&](int i, auto handler) {
        const RouteDef& r = kRoutes[i];
        httplib::Server::Handler h = [name = r.name, handler](const httplib::Request& req, httplib::Response& res) {
            tRoute = name;
            handler(req, res);
        };
        std::string m = r.method;
        // A method outside these four would be registered nowhere, without any error; a row with a
        // new one needs a branch here.
        if (m == "GET") s.Get(r.pattern, h);
        else if (m == "POST") s.Post(r.pattern, h);
        else if (m == "PUT") s.Put(r.pattern, h);
        else if (m == "PATCH") s.Patch(r.pattern, h);
    };

    // Asks for no bearer token, as this is the call that hands one out.
    on(0, [this](const httplib::Request& req, httplib::Response& res) {
        auto body = ParseRequestBody(BodyKind::Login, req.body);
        if (Fail(res, body)) return;
        auto r = service_.LoginWithDeviceId(body->login);
        if (Fail(res, r)) return;
        SendJson(res, 200, ToJson(r.value()));
    });
    on(1, [this](const httplib::Request& req, httplib::Response& res) {
        backend::GetUserDataRequest get;
        get.playerId = req.matches[1];
        if (req.has_param("keys")) {
            std::string keys = req.get_param_value("keys");
            std::size_t at = 0;
            // The <= lets a last, empty piece through: "a,b" gives "a" and "b", "a," gives "a" and
            // "", and an empty parameter gives one empty key. Without the parameter the list stays
            // empty.
            while (at <= keys.size()) {
                auto comma = keys.find(',', at);
                if (comma == std::string::npos) comma = keys.size();
                get.keys.push_back(keys.substr(at, comma - at));
                at = comma + 1;
            }
        }
        if (req.has_param("includePrevious")) {
            std::string v = req.get_param_value("includePrevious");
            if (v != "true" && v != "false")
                return SendError(res, MakeError(ErrorCode::InvalidRequest, "includePrevious must be true or false",
                                                "includePrevious"));
            get.includePrevious = v == "true";
        }
        // The service gets the token along with the request, so a malformed includePrevious is
        // answered before the token is looked at.
        auto r = service_.GetUserData(BearerToken(req), get);
        if (Fail(res, r)) return;
        SendJson(res, 200, ToJson(r.value()));
    });
    on(2, [this](const httplib::Request& req, httplib::Response& res) {
        // The token is checked before the body, so that a stranger learns nothing of the rules.
        auto who = service_.Authenticate(BearerToken(req));
        if (Fail(res, who)) return;
        auto body = ParseRequestBody(BodyKind::UpdateUserData, req.body);
        if (Fail(res, body)) return;
        backend::UpdateUserDataRequest w;
        w.playerId = req.matches[1];
        w.data = std::move(body->data);
        auto r = service_.UpdateUserData(BearerToken(req), w);
        if (Fail(res, r)) return;
        // Counted from w.data, because body->data was moved away above.
        SendJson(res, 200, json{{"updated", w.data.size()}});
    });
    on(3, [this](const httplib::Request& req, httplib::Response& res) {
        auto who = service_.Authenticate(BearerToken(req));
        if (Fail(res, who)) return;
        // UpdateDisplayName receives a token but no player id, so a path naming someone else has
        // to be caught here. The comparison is textual: the id must be spelled exactly as
        // FormatPlayerId writes it.
        if (std::string(req.matches[1]) != "me" && std::string(req.matches[1]) != backend::FormatPlayerId(who->playerId))
            return SendError(res, MakeError(ErrorCode::NotAllowed, "a player may reach only their own data", "playerId"));
        auto body = ParseRequestBody(BodyKind::DisplayName, req.body);
        if (Fail(res, body)) return;
        auto r = service_.UpdateDisplayName(BearerToken(req), body->displayName);
        if (Fail(res, r)) return;
        // Sends back the name the service returned, which may differ from the one in the request.
        SendJson(res, 200, json{{"displayName", r.value()}});
    });
    on(4, [this](const httplib::Request& req, httplib::Response& res) {
        auto who = service_.Authenticate(BearerToken(req));
        if (Fail(res, who)) return;
        // As for the display name, UpdateStatistics is given no player id. The check comes before
        // parsing, so another player's path gets NotAllowed whatever the body holds.
        if (std::string(req.matches[1]) != "me" && std::string(req.matches[1]) != backend::FormatPlayerId(who->playerId))
            return SendError(res, MakeError(ErrorCode::NotAllowed, "a player may reach only their own data", "playerId"));
        auto body = ParseRequestBody(BodyKind::Statistics, req.body);
        if (Fail(res, body)) return;
        auto r = service_.UpdateStatistics(BearerToken(req), body->statistics);
        if (Fail(res, r)) return;
        // Counts the entries sent, so a name given twice counts twice.
        SendJson(res, 200, json{{"updated", body->statistics.size()}});
    });
    on(5, [this](const httplib::Request& req, httplib::Response& res) {
        long long start = 0, max = 10;
        if (req.has_param("startPosition")) {
            // Halving the maximum leaves headroom: a start position plus up to 100 results still
            // fits in 64 bits.
            auto v = ParseIntParam(req.get_param_value("startPosition"), "startPosition", 0, INT64_MAX / 2);
            if (Fail(res, v)) return;
            start = v.value();
        }
        if (req.has_param("maxResultsCount")) {
            auto v = ParseIntParam(req.get_param_value("maxResultsCount"), "maxResultsCount", 1, 100);
            if (Fail(res, v)) return;
            max = v.value();
        }
        // The cast loses nothing, since max is the default 10 or was checked to be 1 to 100.
        auto r = service_.GetLeaderboard(BearerToken(req), req.matches[1], start, static_cast<int>(max));
        if (Fail(res, r)) return;
        SendJson(res, 200, ToJson(r.value()));
    });
    on(6, [this](const httplib::Request& req, httplib::Response& res) {
        long long max = 1;
        if (req.has_param("maxResultsCount")) {
            auto v = ParseIntParam(req.get_param_value("maxResultsCount"), "maxResultsCount", 1, 100);
            if (Fail(res, v)) return;
            max = v.value();
        }
        // The arguments do not follow the path: the count sits between the statistic name and the
        // player id.
        auto r = service_.GetLeaderboardAroundPlayer(BearerToken(req), req.matches[1], static_cast<int>(max),
                                                     req.matches[2]);
        if (Fail(res, r)) return;
        SendJson(res, 200, ToJson(r.value()));
    });
    // Calls into storage, so "ok" means more than a running process. Catching here yields
    // StorageUnavailable, where the general handler would report Internal.
    on(7, [this](const httplib::Request&, httplib::Response& res) {
        try {
            int v = service_.storage().SchemaVersion();
            SendJson(res, 200, json{{"status", "ok"}, {"schemaVersion", v}});
        } catch (const std::exception&) {
            SendError(res, MakeError(ErrorCode::StorageUnavailable, "storage does not answer"));
        }
    });
    // The content type is that of the Prometheus text format. A scrape is recorded after its
    // handler returns, so it does not appear in its own output.
    on(8, [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(metrics_.Render(), "text/plain; version=0.0.4");
    });
}

}  // namespace zeph::server
