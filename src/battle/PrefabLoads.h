// What the battle and effect managers share when they load prefabs: bundles
// are named in lower case, and an answer's template is its first element.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>

#include "core/Ports.h"
#include "engine/GameObject.h"

namespace battle {

inline std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// The template an answer carries: its first element, when that is a scene object.
inline engine::GameObject* templateOf(const ObjectArray* objects) {
  if (!objects || objects->empty()) return nullptr;
  return dynamic_cast<engine::GameObject*>(objects->front());
}

}  // namespace battle
