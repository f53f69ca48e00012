// Text resources packaged with the content, found by a path such as "localization/English"
// (no extension), relative to the content folder.
#pragma once

#include <optional>
#include <string>

namespace zeph {

class World;

// The resource's whole text, UTF-8 (a leading byte-order mark dropped), or nullopt when
// there is no such resource. A path that would leave the content folder ("..", an
// absolute path) names no resource.
std::optional<std::string> LoadTextResource(const World& world, const std::string& path);

}  // namespace zeph
