// A zephrana-server child process on a free loopback port, and a small JSON client.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "support.h"

namespace zeph::backend::test {

struct Reply {
    int status = 0;  // 0: no answer (connection failed)
    nlohmann::json body;
    std::string text;
    httplib::Headers headers;
};

class ServerProcess {
public:
    // Starts the server with the given flags (--listen is added) and waits for /healthz.
    ServerProcess(const std::vector<std::string>& flags, const std::filesystem::path& logFile);
    bool ok() const { return ok_; }
    int port() const { return port_; }
    Child& child() { return child_; }
    std::string Log() const;

    Reply Call(const std::string& method, const std::string& path, const std::string& token = {},
               const std::string& body = {}, const httplib::Headers& extra = {});

private:
    int port_ = 0;
    std::filesystem::path logFile_;
    Child child_;
    bool ok_ = false;
};

}  // namespace zeph::backend::test
