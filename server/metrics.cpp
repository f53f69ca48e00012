/*
 * Keeps running totals per route and prints them as Prometheus text. Record files one finished
 * request under its route, and Render walks the same table once per metric family. One mutex
 * guards both, so a printout never shows a request half counted.
 */
#include "server/metrics.h"

#include <sstream>

namespace zeph::server {

void Metrics::Record(const std::string& route, int status, double seconds) {
    std::lock_guard lock(mu_);
    // A route is added on first use and never dropped, so pass names from a fixed set, not raw
    // request paths.
    Route& r = routes_[route];
    ++r.byStatus[status];
    if (status >= 400) ++r.errors;
    // Buckets are cumulative, as the format requires: a request of 0.003 s raises the 0.005 bucket
    // and those above it, nine of twelve. One slower than 2.5 s raises none and shows only in
    // count.
    for (std::size_t i = 0; i < kBounds.size(); ++i)
        if (seconds <= kBounds[i]) ++r.buckets[i];
    ++r.count;
    r.sum += seconds;
}

std::string Metrics::Render() const {
    std::lock_guard lock(mu_);
    std::ostringstream o;
    o << "# HELP zephrana_http_requests_total Requests answered, by route and status.\n"
         "# TYPE zephrana_http_requests_total counter\n";
    for (const auto& [name, r] : routes_)
        for (const auto& [status, n] : r.byStatus)
            o << "zephrana_http_requests_total{route=\"" << name << "\",status=\"" << status << "\"} " << n << "\n";
    o << "# HELP zephrana_http_request_errors_total Requests answered with a status of 400 or more, by route.\n"
         "# TYPE zephrana_http_request_errors_total counter\n";
    for (const auto& [name, r] : routes_)
        o << "zephrana_http_request_errors_total{route=\"" << name << "\"} " << r.errors << "\n";
    o << "# HELP zephrana_http_request_duration_seconds Time from the request's arrival to its answer, by route.\n"
         "# TYPE zephrana_http_request_duration_seconds histogram\n";
    for (const auto& [name, r] : routes_) {
        for (std::size_t i = 0; i < kBounds.size(); ++i)
            o << "zephrana_http_request_duration_seconds_bucket{route=\"" << name << "\",le=\"" << kBounds[i] << "\"} "
              << r.buckets[i] << "\n";
        o << "zephrana_http_request_duration_seconds_bucket{route=\"" << name << "\",le=\"+Inf\"} " << r.count << "\n";
        o << "zephrana_http_request_duration_seconds_sum{route=\"" << name << "\"} " << r.sum << "\n";
        o << "zephrana_http_request_duration_seconds_count{route=\"" << name << "\"} " << r.count << "\n";
    }
    return o.str();
}

}  // namespace zeph::server
