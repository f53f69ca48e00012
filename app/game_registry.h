// Every component type that content may name, registered once at start-up.
#pragma once

namespace zeph {
class ComponentRegistry;
void RegisterGameComponents(ComponentRegistry& registry);
}  // namespace zeph
