/*
 * Decides which game service a run logs in to and opens the client for it, or says in one message
 * why that failed. An address from the command line beats the one in backend.json, and with
 * neither the embedded service is opened over a database in the data folder. The settings file is
 * read and checked first, so a bad one is reported even when --backend is given. When error is
 * set, client is empty, so a caller looks at error first.
 */
#include "app/backend_setup.h"

#include <cctype>

#include "engine/backend/clients.h"
#include "engine/core/read_file.h"
#include "platform/json.h"

namespace zeph {

namespace fs = std::filesystem;

BackendChoice OpenBackend(const RunOptions& o, const fs::path& configFolder, const fs::path& dataFolder) {
    BackendChoice choice;
    std::string url = o.backend;
    std::string titleId;
    bool urlFromFile = false;
    const fs::path settings = configFolder / "backend.json";
    std::error_code ec;
    // A few settings: anything larger, or not a file (a named pipe would hold the start
    // for ever), is not this file.
    ReadResult read = ReadSmallFile(settings, 64 * 1024);
    // A missing file is normal and falls through to the defaults; one that is there but cannot be
    // read is an error.
    if (!read.missing && !read.text) {
        choice.error = settings.string() + ": cannot be read (" + read.error + ")";
        return choice;
    }
    if (read.text) {
        // With exceptions switched off, bad JSON comes back as a discarded value instead of a
        // throw.
        Json j = Json::parse(*read.text, nullptr, false);
        if (j.is_discarded() || !j.is_object()) {
            choice.error = settings.string() + " is not a JSON object";
            return choice;
        }
        if (auto it = j.find("backend"); it != j.end()) {
            if (!it->is_string()) {
                choice.error = settings.string() + ": \"backend\" must be a text (a server address, or \"embedded\")";
                return choice;
            }
            if (url.empty()) {
                url = it->get<std::string>();
                urlFromFile = true;
            }
        }
        if (auto it = j.find("titleId"); it != j.end()) {
            // The service's own rule, said here where the file can be named.
            auto plain = [](const std::string& id) {
                if (id.empty() || id.size() > 64) return false;
                for (unsigned char c : id)
                    if (!std::isalnum(c) && c != '-' && c != '_' && c != '.') return false;
                return true;
            };
            if (!it->is_string() || !plain(it->get<std::string>())) {
                choice.error = settings.string() + ": \"titleId\" must be 1 to 64 letters, digits, - _ or .";
                return choice;
            }
            titleId = it->get<std::string>();
        }
    }
    try {
        if (url.empty() || url == "embedded") {
            fs::create_directories(dataFolder, ec);
            try {
                choice.client = OpenEmbeddedBackend(dataFolder / "backend.sqlite", titleId.empty() ? "zephrana" : titleId);
            } catch (const std::exception&) {
                // Set before the rethrow: the outer handler then leaves backend.json out of the
                // message, even when the file said "embedded", since the setting is not what
                // failed.
                choice.storageFailed = true;
                throw;
            }
        } else {
            choice.client = OpenHttpBackend(url);
        }
    } catch (const std::exception& e) {
        choice.error = urlFromFile && !choice.storageFailed ? settings.string() + ": \"backend\": " + e.what() : e.what();
        return choice;
    }
    if (!titleId.empty()) choice.client->SetTitleId(titleId);
    return choice;
}

}  // namespace zeph
