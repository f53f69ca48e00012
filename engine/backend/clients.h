// The two backend clients the game ships, and the desktop's device identifier.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/backend.h"

namespace zeph {

class Log;

// The game service in this process, over a SQLite file (the player's profile folder):
// nothing to run beside the game. `titleId` is the one title it serves. Throws
// std::runtime_error (with the reason) when the database cannot be opened.
std::unique_ptr<BackendClient> OpenEmbeddedBackend(const std::filesystem::path& database,
                                                   const std::string& titleId);

// A zephrana-server at `baseUrl` ("http://127.0.0.1:8080"). Throws std::invalid_argument
// for an address it cannot use.
std::unique_ptr<BackendClient> OpenHttpBackend(const std::string& baseUrl);

// The device's identifier for the login: random, made at the first start and kept in
// `file` (its own file, readable only by the user). A file that is missing or does not
// hold a usable identifier gets a new one; a damaged one is logged and kept aside.
std::string LoadOrCreateDeviceId(const std::filesystem::path& file, Log& log);

}  // namespace zeph
