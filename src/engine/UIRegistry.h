// Scene-file registration of the interactive controls: "Button" (clickable,
// replacing the field-only entry) and "Slider".
#pragma once

namespace engine {

class ComponentRegistry;

void registerUIComponents(ComponentRegistry& registry);

}  // namespace engine
