// Canvas groups up the object tree.
#include "engine/CanvasGroup.h"

#include "engine/ComponentRegistry.h"
#include "engine/GameObject.h"

namespace engine {

namespace {

// Calls `visit` for each group that counts, nearest first, until it returns
// false or a group ignores its parents.
template <class Visit>
void walkGroups(const GameObject& object, Visit&& visit) {
  // Starts at the object itself, so its own groups count before those of its parents.
  for (const GameObject* g = &object; g; g = g->parentObject()) {
    bool stop = false;
    for (CanvasGroup* group : g->GetComponents<CanvasGroup>()) {
      if (!group->isActiveAndEnabled()) continue;
      if (!visit(*group)) return;
      // The flag is only noted here, so the remaining groups on the same object are still visited
      // before the walk ends.
      stop = stop || group->ignoreParentGroups;
    }
    if (stop) return;
  }
}

}  // namespace

float GroupAlpha(const GameObject& object) {
  float alpha = 1;
  // Returning true keeps the walk going, as every group that counts contributes: 0.5 under a
  // parent of 0.5 gives 0.25. With no groups the result is 1.
  walkGroups(object, [&](const CanvasGroup& g) {
    alpha *= g.alpha();
    return true;
  });
  return alpha;
}

bool GroupsAllowInteraction(const GameObject& object) {
  bool allowed = true;
  // The assignment is also the return value, so the first group that forbids interaction ends the
  // walk with false, and no parent can allow it again.
  walkGroups(object, [&](const CanvasGroup& g) { return allowed = g.interactable; });
  return allowed;
}

bool GroupsBlockRaycasts(const GameObject& object) {
  bool blocks = true;
  walkGroups(object, [&](const CanvasGroup& g) { return blocks = g.blocksRaycasts; });
  return blocks;
}

void registerCanvasGroup(ComponentRegistry& registry) {
  registry.add<CanvasGroup>("CanvasGroup")
      .custom("alpha",
              [](CanvasGroup& g, const Json& j, std::string& why) {
                float alpha = 1;
                // Returning before setAlpha() leaves the group's alpha untouched when the value
                // cannot be read, with the reason passed through `why`.
                if (!readValue(j, alpha, why)) return false;
                g.setAlpha(alpha);
                return true;
              })
      .field("interactable", &CanvasGroup::interactable)
      .field("blocksRaycasts", &CanvasGroup::blocksRaycasts)
      .field("ignoreParentGroups", &CanvasGroup::ignoreParentGroups);
}

}  // namespace engine
