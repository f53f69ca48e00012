// Which backend a run talks to, and where the player's online identity lives.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "app/run.h"
#include "platform/backend.h"

namespace zeph {

class Log;

struct BackendChoice {
    std::unique_ptr<BackendClient> client;
    std::string error;  // why there is none: the message names the setting at fault
    // The saves could not be opened (a damaged database, a full disk): a failure of the
    // run, not of its arguments or settings.
    bool storageFailed = false;
};

// --backend URL, else the "backend" setting of backend.json in the config folder (beside
// the preferences, not in them: a reset of progress erases those), else the embedded
// service over data/backend.sqlite. The file may also set "titleId", the client's title
// identifier setting.
BackendChoice OpenBackend(const RunOptions& options, const std::filesystem::path& configFolder,
                          const std::filesystem::path& dataFolder);

}  // namespace zeph
