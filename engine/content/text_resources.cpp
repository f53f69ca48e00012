/*
 * Resolves a relative path under the content root and returns the file's text, or nullopt when the
 * path is refused, no root is set or the read fails.
 */
#include <fstream>
#include <sstream>

#include "engine/content/content_store.h"
#include "engine/core/read_file.h"
#include "platform/resources.h"
#include "platform/world.h"

namespace zeph {

std::optional<std::string> LoadTextResource(const World& world, const std::string& path) {
    namespace fs = std::filesystem;
    fs::path relative(path);
    if (path.empty() || relative.is_absolute() || relative.has_root_name()) return std::nullopt;
    // Compares whole path parts, so "a..b" passes while "a/../b" is refused.
    for (const auto& part : relative)
        if (part == "..") return std::nullopt;
    const fs::path& root = world.content().Root();
    if (root.empty()) return std::nullopt;
    fs::path file = root / relative;
    // Language tables and the like: 16 MiB is far past any of them.
    ReadResult read = ReadSmallFile(file, 16u << 20);
    if (!read.text) return std::nullopt;
    std::string s = std::move(*read.text);
    // Drops a UTF-8 byte order mark, which would otherwise stick to the first word.
    if (s.compare(0, 3, "\xEF\xBB\xBF") == 0) s.erase(0, 3);
    return s;
}

}  // namespace zeph
