// The flight and camera components that content may name.
#pragma once

namespace zeph {
class ComponentRegistry;
void RegisterFlightComponents(ComponentRegistry& registry);
}  // namespace zeph
