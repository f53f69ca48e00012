// Shared by the content store and its read-ahead (engine/content/ only).
#pragma once

#include <filesystem>
#include <string>

#include "platform/json.h"

namespace zeph {

// A content file read and parsed, its version checked. Throws ContentError naming the
// file if it is unreadable, not JSON, or of a version this build does not read.
Json ParseContentFile(const std::filesystem::path& path);
// A scene or template name that is a plain file name, so that no name from content or
// the command line can reach outside the content folder.
bool PlainContentName(const std::string& name);

}  // namespace zeph
