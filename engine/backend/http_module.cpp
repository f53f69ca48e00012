// The HTTP client is a module of its own (zephrana-http.so), loaded the first time a
// server address is chosen. Linked into the game, cpp-httplib and the TLS library under
// it would be loaded and relocated at every start, while the game by default plays on the
// embedded service and never opens a connection.
#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "engine/backend/clients.h"

#ifndef ZEPH_HTTP_MODULE
#define ZEPH_HTTP_MODULE "zephrana-http.so"
#endif

namespace zeph {

namespace fs = std::filesystem;

namespace {

using OpenFn = BackendClient* (*)(const char* baseUrl, std::string* error);

struct Module {
    OpenFn open = nullptr;
    std::string error;
};

// Beside the executable (a build folder, the tests), else where an install puts it
// relative to the executable, so that a prefix can move as a whole.
std::vector<fs::path> Candidates() {
    std::vector<fs::path> out;
    std::error_code ec;
    const fs::path exe = fs::canonical("/proc/self/exe", ec);
    if (ec) return out;
    out.push_back(exe.parent_path() / ZEPH_HTTP_MODULE);
#ifdef ZEPH_INSTALLED_MODULE_DIR
    out.push_back((exe.parent_path() / ZEPH_INSTALLED_MODULE_DIR / ZEPH_HTTP_MODULE).lexically_normal());
#endif
    return out;
}

// Loaded once, and kept for the life of the process (clients made by it may live as long).
const Module& LoadModule() {
    static const Module module = [] {
        Module m;
        std::string why;
        for (const fs::path& candidate : Candidates()) {
            std::error_code ec;
            if (!fs::exists(candidate, ec)) continue;
            void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                const char* e = dlerror();
                why = e ? e : candidate.string();
                continue;
            }
            m.open = reinterpret_cast<OpenFn>(dlsym(handle, "zeph_open_http_backend"));
            if (m.open) return m;
            why = candidate.string() + " is not the game's HTTP client";
        }
        m.error = why.empty() ? "the game's HTTP client " ZEPH_HTTP_MODULE " is not installed beside the game"
                              : "the game's HTTP client cannot be loaded: " + why;
        return m;
    }();
    return module;
}

}  // namespace

std::unique_ptr<BackendClient> OpenHttpBackend(const std::string& baseUrl) {
    // A mistyped address is said as the client itself says it, without loading anything.
    std::string url = baseUrl;
    while (!url.empty() && url.back() == '/') url.pop_back();
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
        throw std::invalid_argument("the backend address must start with http:// or https://: " + url);
    const Module& module = LoadModule();
    if (!module.open) throw std::invalid_argument("cannot use the backend address " + url + ": " + module.error);
    std::string error;
    BackendClient* client = module.open(baseUrl.c_str(), &error);
    if (!client) throw std::invalid_argument(error);
    return std::unique_ptr<BackendClient>(client);
}

}  // namespace zeph
