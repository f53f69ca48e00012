// The game-flow components that content may name: level, checkpoints, ground, screens,
// sound and analytics.
#pragma once

namespace zeph {
class ComponentRegistry;
void RegisterFlowComponents(ComponentRegistry& registry);
}  // namespace zeph
