// The clickable button: the scene's "Button" with its click listeners, and
// the synthetic click that tests and headless automation use.
#pragma once

#include "engine/UIComponents.h"
#include "engine/UIEvent.h"

namespace engine {

class GameObject;

class UIButton : public Button {
 public:
  UIButton() = default;
  UIButton(const UIButton& other) : Button(other), onClick() {}

  UIEvent<> onClick;

  // Calls the click listeners as a press would: only while the button is
  // interactable and active and enabled. False when the press was refused.
  bool Click();
};

// Clicks the button on `object` (the first UIButton on it). False when there
// is none or it refused the click.
bool ClickObject(GameObject* object);

}  // namespace engine
