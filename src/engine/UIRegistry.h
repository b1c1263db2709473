// Scene-file registration of the interactive controls: "Button" (clickable,
// replacing the field-only entry), "Slider", "Toggle", "ScrollRect",
// "Dropdown", "InputField" and "EventTrigger".
#pragma once

namespace engine {

class ComponentRegistry;

void registerUIComponents(ComponentRegistry& registry);

}  // namespace engine
