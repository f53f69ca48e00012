// Registers every component the content may name. Placeholder until the scene model lands.
void RegisterPlaceholder() {}
