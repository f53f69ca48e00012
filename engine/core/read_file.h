// Reads a whole file that is meant to be small (content, scripts, preferences): a
// regular file up to a size limit. A folder, a device such as /dev/zero, a path too long
// for the system or a symbolic-link loop is an error message, never an exception or a
// read that fills the memory.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace zeph {

struct ReadResult {
    std::optional<std::string> text;  // the contents, or nothing
    bool missing = false;             // no file by that name (and no other trouble)
    std::string error;                // why it could not be read: "is a folder", ...
};

ReadResult ReadSmallFile(const std::filesystem::path& path, size_t maxBytes);

// Whether a regular file is there (following links), looked at without opening it: for
// the files a library opens by name (images, fonts), which a named pipe in their place
// would hold at open for ever.
bool IsRegularFile(const std::filesystem::path& path);

// Whether a regular file or folder is there, without throwing: an unreadable path (too
// long, a link loop, no access) gives its reason in `error`.
bool PathExists(const std::filesystem::path& path, std::string* error = nullptr);

}  // namespace zeph
