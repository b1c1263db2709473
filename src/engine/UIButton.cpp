// Button clicks.
#include "engine/UIButton.h"

#include "engine/CanvasGroup.h"
#include "engine/GameObject.h"

namespace engine {

bool UIButton::Click() {
  if (!interactable || !isActiveAndEnabled() || !GroupsAllowInteraction(gameObject())) return false;
  // The result tells whether the press was accepted, not whether a listener heard it, so a button
  // with no listeners still returns true.
  onClick.Invoke();
  return true;
}

bool ClickObject(GameObject* object) {
  if (!object) return false;
  UIButton* button = object->GetComponent<UIButton>();
  return button && button->Click();
}

}  // namespace engine
