// CanvasGroup: one switch for a whole user-interface subtree: how opaque it
// is, whether its controls take input and whether it catches pointer events.
// The groups on an object and on its parents combine (alphas multiply, any
// group that says no wins) up to and including a group that ignores its
// parents' groups. Only enabled groups on active objects count.
#pragma once

#include <algorithm>

#include "engine/Component.h"

namespace engine {

class GameObject;

class CanvasGroup : public Component {
 public:
  bool interactable = true;
  bool blocksRaycasts = true;
  bool ignoreParentGroups = false;

  float alpha() const { return alpha_; }
  void setAlpha(float alpha) { alpha_ = std::clamp(alpha, 0.0f, 1.0f); }

 private:
  float alpha_ = 1;
};

// What the groups over `object` (its own included) allow.
float GroupAlpha(const GameObject& object);
bool GroupsAllowInteraction(const GameObject& object);
bool GroupsBlockRaycasts(const GameObject& object);

class ComponentRegistry;
// Scene-file entry "CanvasGroup" (alpha, interactable, blocksRaycasts, ignoreParentGroups).
void registerCanvasGroup(ComponentRegistry& registry);

}  // namespace engine
