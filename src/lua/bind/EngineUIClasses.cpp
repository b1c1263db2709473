// The engine's user-interface classes as scripts see them: rect transforms,
// graphics and labels, the controls with their values, event triggers and
// their event data, canvases and cameras. Values that notify listeners
// (isOn, value, text, normalizedPosition) are set through the control, so a
// script setting one is heard like a user changing it.
#include "engine/Camera.h"
#include "engine/Canvas.h"
#include "engine/EventTrigger.h"
#include "engine/RectTransform.h"
#include "engine/UIButton.h"
#include "engine/UIComponents.h"
#include "engine/UIControls.h"
#include "engine/UISlider.h"
#include "lua/bind/Class.h"
#include "lua/bind/Registry.h"

namespace lua {

namespace {

// The global table `EventTriggerType` with the engine's event numbers.
struct EventTriggerTypes {};

void registerRect(State& state) {
  using engine::RectTransform;
  if (state.classes().find(typeid(RectTransform))) return;  // bound elsewhere already
  Class<RectTransform>(state, "RectTransform")
      .base<engine::Transform>()
      .property("anchorMin", &RectTransform::anchorMin, &RectTransform::setAnchorMin)
      .property("anchorMax", &RectTransform::anchorMax, &RectTransform::setAnchorMax)
      .property("pivot", &RectTransform::pivot, &RectTransform::setPivot)
      .property("sizeDelta", &RectTransform::sizeDelta, &RectTransform::setSizeDelta)
      .property("anchoredPosition", &RectTransform::anchoredPosition, &RectTransform::setAnchoredPosition)
      .property("anchoredPosition3D", &RectTransform::anchoredPosition3D, &RectTransform::setAnchoredPosition3D)
      .property("offsetMin", &RectTransform::offsetMin, &RectTransform::setOffsetMin)
      .property("offsetMax", &RectTransform::offsetMax, &RectTransform::setOffsetMax)
      .method("SetSizeWithCurrentAnchors", [](RectTransform& r, int axis, float size) {
        r.SetSizeWithCurrentAnchors(axis == 1 ? engine::RectAxis::Vertical : engine::RectAxis::Horizontal, size);
      });
}

void registerEventData(State& state) {
  using engine::BaseEventData;
  using engine::PointerEventData;
  Class<BaseEventData>(state, "BaseEventData")
      .field("used", &BaseEventData::used)
      .method("Use", &BaseEventData::Use);
  Class<PointerEventData>(state, "PointerEventData")
      .field("used", &PointerEventData::used)
      .method("Use", [](PointerEventData& d) { d.Use(); })
      .field("position", &PointerEventData::position)
      .field("pressPosition", &PointerEventData::pressPosition)
      .field("delta", &PointerEventData::delta)
      .field("scrollDelta", &PointerEventData::scrollDelta)
      .field("pointerId", &PointerEventData::pointerId)
      .field("clickCount", &PointerEventData::clickCount)
      .field("button", &PointerEventData::button)
      .field("dragging", &PointerEventData::dragging);

  using T = engine::EventTriggerType;
  Class<EventTriggerTypes>(state, "EventTriggerType")
      .constant("PointerEnter", static_cast<int>(T::PointerEnter))
      .constant("PointerExit", static_cast<int>(T::PointerExit))
      .constant("PointerDown", static_cast<int>(T::PointerDown))
      .constant("PointerUp", static_cast<int>(T::PointerUp))
      .constant("PointerClick", static_cast<int>(T::PointerClick))
      .constant("Drag", static_cast<int>(T::Drag))
      .constant("Drop", static_cast<int>(T::Drop))
      .constant("Scroll", static_cast<int>(T::Scroll))
      .constant("UpdateSelected", static_cast<int>(T::UpdateSelected))
      .constant("Select", static_cast<int>(T::Select))
      .constant("Deselect", static_cast<int>(T::Deselect))
      .constant("Move", static_cast<int>(T::Move))
      .constant("InitializePotentialDrag", static_cast<int>(T::InitializePotentialDrag))
      .constant("BeginDrag", static_cast<int>(T::BeginDrag))
      .constant("EndDrag", static_cast<int>(T::EndDrag))
      .constant("Submit", static_cast<int>(T::Submit))
      .constant("Cancel", static_cast<int>(T::Cancel));
}

std::vector<std::string> optionTexts(const engine::Dropdown& d) {
  std::vector<std::string> out;
  for (const auto& o : d.options) out.push_back(o.text);
  return out;
}

}  // namespace

void RegisterEngineUIClasses(State& state) {
  using namespace engine;
  registerRect(state);

  Class<Graphic>(state, "Graphic")
      .base<Component>()
      .field("color", &Graphic::color)
      .field("raycastTarget", &Graphic::raycastTarget);
  Class<Text>(state, "Text")
      .base<Graphic>()
      .field("text", &Text::text)
      .field("font", &Text::font)
      .field("fontSize", &Text::fontSize)
      .field("verticalOverflow", &Text::verticalOverflow);
  Class<Image>(state, "Image").base<Graphic>().field("sprite", &Image::sprite);

  Class<Button>(state, "Button").base<Component>().field("interactable", &Button::interactable);
  Class<UIButton>(state, "UIButton").base<Button>().method("Click", &UIButton::Click);

  Class<Toggle>(state, "Toggle")
      .base<Component>()
      .field("interactable", &Toggle::interactable)
      .property("isOn", &Toggle::isOn, &Toggle::setIsOn)
      .method("SetIsOnWithoutNotify", &Toggle::SetIsOnWithoutNotify)
      .method("Click", [](Toggle& t) { return t.Click(); });

  Class<Slider>(state, "Slider")
      .base<Component>()
      .field("interactable", &Slider::interactable)
      .field("wholeNumbers", &Slider::wholeNumbers)
      .field("direction", &Slider::direction)
      .property("value", &Slider::value, &Slider::setValue)
      .property("minValue", &Slider::minValue, &Slider::setMinValue)
      .property("maxValue", &Slider::maxValue, &Slider::setMaxValue)
      .property("normalizedValue", &Slider::normalizedValue, &Slider::setNormalizedValue)
      .property("fillRect", &Slider::fillRectTransform)
      .property("handleRect", &Slider::handleRectTransform);

  Class<ScrollRect>(state, "ScrollRect")
      .base<Component>()
      .field("horizontal", &ScrollRect::horizontal)
      .field("vertical", &ScrollRect::vertical)
      .field("velocity", &ScrollRect::velocity)
      .property("content", &ScrollRect::contentRectTransform)
      .property("normalizedPosition", &ScrollRect::normalizedPosition, &ScrollRect::setNormalizedPosition)
      .property("horizontalNormalizedPosition", &ScrollRect::horizontalNormalizedPosition,
                &ScrollRect::setHorizontalNormalizedPosition)
      .property("verticalNormalizedPosition", &ScrollRect::verticalNormalizedPosition,
                &ScrollRect::setVerticalNormalizedPosition)
      .method("StopMovement", &ScrollRect::StopMovement);

  Class<Dropdown>(state, "Dropdown")
      .base<Component>()
      .field("interactable", &Dropdown::interactable)
      .property("value", &Dropdown::value, &Dropdown::setValue)
      .property("options", [](Dropdown& d) { return optionTexts(d); })
      .property("captionText", &Dropdown::captionLabel)
      .method("SetValueWithoutNotify", &Dropdown::SetValueWithoutNotify)
      .method("AddOptions", &Dropdown::AddOptions)
      .method("ClearOptions", &Dropdown::ClearOptions)
      .method("RefreshShownValue", &Dropdown::RefreshShownValue);

  Class<InputField>(state, "InputField")
      .base<Component>()
      .field("interactable", &InputField::interactable)
      .field("readOnly", &InputField::readOnly)
      .field("characterLimit", &InputField::characterLimit)
      .property("text", &InputField::text, [](InputField& f, std::string text) { f.setText(std::move(text)); })
      .property("isFocused", &InputField::isFocused)
      .method("SetTextWithoutNotify", [](InputField& f, std::string text) { f.SetTextWithoutNotify(std::move(text)); })
      .method("ActivateInputField", &InputField::ActivateInputField)
      .method("DeactivateInputField", &InputField::DeactivateInputField);

  registerEventData(state);
  Class<EventTrigger>(state, "EventTrigger")
      .base<Component>()
      .property("entryCount", [](EventTrigger& t) { return static_cast<int>(t.triggers.size()); });

  Class<Canvas>(state, "Canvas")
      .base<Component>()
      .field("renderMode", &Canvas::renderMode)
      .field("overrideSorting", &Canvas::overrideSorting)
      .field("sortingOrder", &Canvas::sortingOrder)
      .field("planeDistance", &Canvas::planeDistance);
  Class<CanvasScaler>(state, "CanvasScaler")
      .base<Component>()
      .field("uiScaleMode", &CanvasScaler::uiScaleMode)
      .field("referenceResolution", &CanvasScaler::referenceResolution)
      .field("screenMatchMode", &CanvasScaler::screenMatchMode)
      .field("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight);

  Class<Camera>(state, "Camera")
      .base<Component>()
      .field("clearFlags", &Camera::clearFlags)
      .field("backgroundColor", &Camera::backgroundColor)
      .field("depth", &Camera::depth)
      .field("cullingMask", &Camera::cullingMask)
      .field("orthographic", &Camera::orthographic)
      .field("orthographicSize", &Camera::orthographicSize)
      .field("fieldOfView", &Camera::fieldOfView)
      .property("main", [] { return Camera::main(); });
}

}  // namespace lua
