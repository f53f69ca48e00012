// The HTTP/1.1 front of the game service: routes of the versioned API (server/API.md),
// bearer tokens, body limits, per-client rate limits, metrics and an access log that
// never carries a token, device identifier or user-data value.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "backend/service.h"
#include "server/metrics.h"
#include "server/rate_limiter.h"

namespace httplib {
class Server;
}

namespace zeph::server {

struct ServerOptions {
    int threads = 4;
    std::size_t maxBodyBytes = 4 * 1024 * 1024;
    double rateLimit = 20;     // requests a second per client; 0 for none
    double rateBurst = 40;     // requests a client may make at once
    std::string clientIpHeader;  // e.g. "X-Forwarded-For" behind a load balancer; else the peer address
    bool accessLog = true;
    std::function<void(const std::string&)> log;  // one line, no newline; standard error if empty
};

class HttpServer {
public:
    HttpServer(ServerOptions options, backend::GameService& service);
    ~HttpServer();
    // Binds to host:port (port 0 picks one); false when the address cannot be bound.
    bool Bind(const std::string& host, int port);
    int port() const { return port_; }
    // Serves until Stop(); requests being answered when Stop() is called are finished.
    bool Run();
    void Stop();

    Metrics& metrics() { return metrics_; }

private:
    void Routes();
    void Log(const std::string& line);

    ServerOptions options_;
    backend::GameService& service_;
    std::unique_ptr<httplib::Server> http_;
    Metrics metrics_;
    RateLimiter limiter_;
    int port_ = 0;
};

}  // namespace zeph::server
