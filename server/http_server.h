// The HTTP/1.1 front of the game service: routes of the versioned API (server/API.md),
// bearer tokens, limits on what one connection or one player may take, metrics and an
// access log that never carries a token, device identifier or user-data value.
//
// Event-driven: a few I/O threads read and write every socket without ever waiting on a
// client, and the service core's work (storage, ranks) runs on a pool of its own, so a slow
// client never holds a thread and a slow database never stalls the sockets.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backend/service.h"
#include "server/metrics.h"
#include "server/rate_limiter.h"

namespace zeph::server {

struct ServerOptions {
    int threads = 4;                         // service-core workers (storage, ranks)
    int ioThreads = 2;                       // threads reading and writing sockets
    std::size_t maxBodyBytes = 4 * 1024 * 1024;
    std::size_t maxHeaderBytes = 16 * 1024;  // request line and headers together
    int maxHeaders = 64;
    double headerTimeout = 10;               // seconds from a request's first byte to its last header
    double bodyTimeout = 30;                 // seconds to read a body (and to write an answer)
    double idleTimeout = 60;                 // seconds a connection may wait between requests
    int maxConnections = 10000;              // over it, the connection idle the longest is closed
    double rateLimit = 20;                   // requests a second per session; 0 for none
    double rateBurst = 40;
    double loginRateLimit = 10;              // logins a second per address; 0 for none
    double loginRateBurst = 300;
    double accountsPerHour = 600;            // new accounts an hour per address; 0 for no limit
    std::string clientIpHeader;              // e.g. "X-Forwarded-For" behind a proxy; else the peer address
    std::vector<std::string> corsOrigins;    // origins a browser may call the game's routes from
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
    // May be called from any thread.
    void Stop();

    Metrics& metrics() { return metrics_; }

    struct Impl;

private:
    void Log(const std::string& line);

    ServerOptions options_;
    backend::GameService& service_;
    Metrics metrics_;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

}  // namespace zeph::server
