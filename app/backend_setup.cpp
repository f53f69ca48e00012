#include "app/backend_setup.h"

#include "engine/backend/clients.h"
#include "engine/core/read_file.h"
#include "platform/json.h"

namespace zeph {

namespace fs = std::filesystem;

BackendChoice OpenBackend(const RunOptions& o, const fs::path& configFolder, const fs::path& dataFolder) {
    BackendChoice choice;
    std::string url = o.backend;
    std::string titleId;
    const fs::path settings = configFolder / "backend.json";
    std::error_code ec;
    // A few settings: anything larger, or not a file (a named pipe would hold the start
    // for ever), is not this file.
    ReadResult read = ReadSmallFile(settings, 64 * 1024);
    if (!read.missing && !read.text) {
        choice.error = settings.string() + ": cannot be read (" + read.error + ")";
        return choice;
    }
    if (read.text) {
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
            if (url.empty()) url = it->get<std::string>();
        }
        if (auto it = j.find("titleId"); it != j.end()) {
            if (!it->is_string() || it->get<std::string>().empty()) {
                choice.error = settings.string() + ": \"titleId\" must be a non-empty text";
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
                choice.storageFailed = true;
                throw;
            }
        } else {
            choice.client = OpenHttpBackend(url);
        }
    } catch (const std::exception& e) {
        choice.error = e.what();
        return choice;
    }
    if (!titleId.empty()) choice.client->SetTitleId(titleId);
    return choice;
}

}  // namespace zeph
