#include <fstream>
#include <sstream>

#include "engine/content/content_store.h"
#include "platform/resources.h"
#include "platform/world.h"

namespace zeph {

std::optional<std::string> LoadTextResource(const World& world, const std::string& path) {
    namespace fs = std::filesystem;
    fs::path relative(path);
    if (path.empty() || relative.is_absolute() || relative.has_root_name()) return std::nullopt;
    for (const auto& part : relative)
        if (part == "..") return std::nullopt;
    const fs::path& root = world.content().Root();
    if (root.empty()) return std::nullopt;
    fs::path file = root / relative;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    std::string s = std::move(text).str();
    if (s.compare(0, 3, "\xEF\xBB\xBF") == 0) s.erase(0, 3);
    return s;
}

}  // namespace zeph
