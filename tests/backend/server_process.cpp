/*
 * Launches the server binary as a child process and sends it HTTP requests on loopback. The
 * constructor reads the port the server chose from its log file, then polls the health route until
 * it answers 200, which sets ok_. Call uses that port with a new client for each request.
 */
#include "server_process.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace zeph::backend::test {

ServerProcess::ServerProcess(const std::vector<std::string>& flags, const std::filesystem::path& logFile)
    : logFile_(logFile) {
    // The server picks its own port and says which: no race with other tests for one.
    std::vector<std::string> argv = {ZEPH_SERVER_BINARY, "--listen", "127.0.0.1:0"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    // A log left by an earlier run could still hold a port line, and the loop below would take
    // that old port.
    std::filesystem::remove(logFile);
    child_ = Child(argv, logFile.string());
    // Start-up builds the rank index from storage; give a slow sanitizer build its time.
    const std::string said = "listening on 127.0.0.1:";
    // The sleeps add up to about 12 s if the port never shows and 30 s if only the health check
    // fails. A child that exits ends the wait with ok_ still false.
    for (int i = 0; i < 600; ++i) {
        if (!child_.Running()) return;
        if (port_ == 0) {
            std::string log = Log();
            auto at = log.find(said);
            if (at != std::string::npos) port_ = std::atoi(log.c_str() + at + said.size());
            if (port_ == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
        }
        httplib::Client c("127.0.0.1", port_);
        c.set_connection_timeout(1);
        auto r = c.Get("/healthz");
        if (r && r->status == 200) {
            ok_ = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::string ServerProcess::Log() const {
    std::ifstream in(logFile_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

Reply ServerProcess::Call(const std::string& method, const std::string& path, const std::string& token,
                          const std::string& body, const httplib::Headers& extra) {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(30);
    httplib::Headers h = extra;
    if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
    // A method other than the four named goes out as DELETE, without the body.
    httplib::Result r = method == "GET"     ? c.Get(path.c_str(), h)
                        : method == "POST"  ? c.Post(path.c_str(), h, body, "application/json")
                        : method == "PUT"   ? c.Put(path.c_str(), h, body, "application/json")
                        : method == "PATCH" ? c.Patch(path.c_str(), h, body, "application/json")
                                            : c.Delete(path.c_str(), h);
    Reply out;
    if (!r) return out;
    out.status = r->status;
    out.text = r->body;
    out.headers = r->headers;
    // With exceptions off, a body that is not JSON gives a discarded value instead of a throw;
    // text keeps the raw reply.
    out.body = nlohmann::json::parse(r->body, nullptr, false);
    return out;
}

}  // namespace zeph::backend::test
