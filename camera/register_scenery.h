// The scenery components that content may name: parallax layers, drifting clouds and
// ground shadows.
#pragma once

namespace zeph {
class ComponentRegistry;
void RegisterSceneryComponents(ComponentRegistry& registry);
}  // namespace zeph
