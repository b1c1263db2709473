// Small widgets that panel templates carry and scripts configure: a
// state-switched image, a press-to-shrink button, a fade for a whole group,
// an image that never catches pointers, outline and shadow switches for
// texts, a vertical colour gradient for texts, a sorting-order setter, a
// toggle with a click sound and a dropdown that takes a string array. Each
// stands alone. (The drag and drop item is DragBehaviour.h, the polygon
// button CustomButtonArea.h, the guide mask MaskImage.h.)
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/EventHandlers.h"
#include "engine/EventSystem.h"
#include "engine/Math.h"
#include "engine/Object.h"
#include "engine/UIComponents.h"
#include "engine/UIControls.h"
#include "engine/UIEffects.h"
#include "engine/UIMesh.h"

namespace engine {
class CanvasGroup;
class ComponentRegistry;
}  // namespace engine

struct ImageState {
  std::string state;
  std::string sprite;  // the sprite's name
};

// Shows one sprite per named state on the image beside it.
class CustomImage : public engine::Component {
 public:
  engine::Handle<engine::Image> img;
  std::vector<ImageState> stateList;
  std::map<std::string, std::string> spriteDict;  // built when created
  std::string m_state;

  const std::string& state() const { return m_state; }
  // Stores the state; shows its sprite when the state is known.
  void setState(const std::string& state);

 protected:
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
};

// Shrinks while pressed: the scale moves 10 percent points a frame toward
// 1 - PowerMax / 100 and snaps back on release.
class ElasticButton : public engine::Component,
                      public engine::IPointerDownHandler,
                      public engine::IPointerUpHandler,
                      public engine::IPointerExitHandler {
 public:
  float PowerMax = 25;
  float Friction = 0.6f;   // not read
  float Coefficient = 2;   // not read
  float NormalScale = 0;
  float scaleNum = 0;
  float clickPower = 0;
  float speed = 0;         // not read
  engine::Handle<engine::Button> button;

  void OnPointerDown(engine::PointerEventData& eventData) override;
  void OnPointerUp(engine::PointerEventData& eventData) override;
  void OnPointerExit(engine::PointerEventData& eventData) override;

 protected:
  void OnEnable() override;
  void Update() override;

 private:
  void ApplyScale();
};

enum class AlphaEffType { None = 0, UP = 1, DOWN = 2 };

// Fades the canvas group beside it in (UP) or out (DOWN) over a time, then
// stops, or destroys its object.
class CanvasGroupEffect : public engine::Component {
 public:
  engine::Handle<engine::CanvasGroup> canvasGroup;
  float alphalifetime = 1;
  bool alphaSwitch = false;
  AlphaEffType alphaType = AlphaEffType::None;
  bool suicide = false;

  // time 0 means 1 second.
  void OpenAlphaEffect(AlphaEffType type, float time, bool doKill);
  // One frame's step (Update calls it while the effect is on).
  void AlphaEffect();

 protected:
  void Awake() override;
  void Update() override;
};

// An image that never catches or blocks pointers.
class ImageMouseDisable : public engine::Image, public engine::RaycastFilter {
 public:
  bool IsRaycastLocationValid(engine::Vector2, const engine::Camera*) const override { return false; }
};

// An outline at (2, 2), off until something switches it on.
class TextOutLine : public engine::Component {
 protected:
  void Awake() override;
};

// A shadow at (2, -2), off until something switches it on.
class TextShadow : public engine::Component {
 protected:
  void Awake() override;
};

// The dropdown that takes the options as a string array.
class ZDropdown : public engine::Dropdown {};

// Recolours each quad of the graphic: topColor on its top edge, bottomColor
// on its bottom edge (the 1st, 2nd and 6th and the 3rd, 4th and 5th vertex
// of each six of the triangle stream).
class Gradient : public engine::BaseMeshEffect {
 public:
  engine::Color topColor = engine::Color::white();
  engine::Color bottomColor = engine::Color::black();

  void ModifyMesh(engine::VertexHelper& vh) override;

 private:
  std::vector<engine::UIVertex> vertices_;  // reused between builds
};

// Sets a sorting order when it starts: on its own canvas (isUI) or on every
// renderer below it.
class UIDepth : public engine::Component {
 public:
  int order = 0;
  bool isUI = false;

 protected:
  void Start() override;
};

// A toggle that plays the button sound after its own click.
class MyToggle : public engine::Toggle {
 public:
  bool Click() override;
};

// Scene-file entries of the widgets (MaskImage, DragBehaviour and
// CustomButtonArea included).
void registerWidgetComponents(engine::ComponentRegistry& registry);
