// The widgets, the guide mask, the shadow and outline effects and
// Util.SetMaskFilterForObj as scripts see them.
#include <memory>
#include <string>
#include <vector>

#include "engine/Canvas.h"
#include "engine/CanvasGroup.h"
#include "engine/GameObject.h"
#include "engine/RectTransform.h"
#include "engine/UIEffects.h"
#include "lua/bind/Class.h"
#include "ui/CustomButtonArea.h"
#include "ui/DragBehaviour.h"
#include "ui/MaskImage.h"
#include "ui/Widgets.h"

namespace lua {

namespace {

using engine::PointerEventData;
using Event = std::shared_ptr<PointerEventData>;

// A handler called from a script with the event data, or with none.
template <class C, void (C::*Handler)(PointerEventData&)>
auto handler() {
  // Turns a pointer handler into a function that scripts can call with or without event data.
  return [](C& c, std::optional<Event> data) {
    PointerEventData fresh;
    // Two tests are needed: the argument may be left out, or it may be an empty pointer. In both
    // cases the handler gets the local event, which lives only for this call, so whatever it
    // writes there is dropped.
    PointerEventData& d = data && *data ? **data : fresh;
    (c.*Handler)(d);
  };
}

// A scene object, or a component's object.
engine::GameObject* objectOf(engine::Object* o) {
  // dynamic_cast of a null pointer gives null, so a null object passes both tests and ends at the
  // final return.
  if (auto* g = dynamic_cast<engine::GameObject*>(o)) return g;
  if (auto* c = dynamic_cast<engine::Component*>(o)) return &c->gameObject();
  return nullptr;
}

// Lets scripts pass an object or any of its components where a rect transform is needed.
engine::RectTransform* rectOf(engine::Object* o) {
  engine::GameObject* g = objectOf(o);
  return g ? g->rectTransform() : nullptr;
}

// The range is checked before the cast, so no value outside the enum gets in: 2 becomes DOWN, 3
// throws. In both callers the type is the second argument, after the component itself, hence the 2
// in ArgError.
AlphaEffType alphaEffType(int type) {
  if (type < 0 || type > 2) throw ArgError(2, "AlphaEffType expected (0 None, 1 UP, 2 DOWN)");
  return static_cast<AlphaEffType>(type);
}

}  // namespace

void RegisterWidgets(State& state) {
  using engine::Color;
  using engine::Vector2;

  Class<engine::Shadow>(state, "Shadow")
      .base<engine::Component>()
      .field("effectColor", &engine::Shadow::effectColor)
      .field("effectDistance", &engine::Shadow::effectDistance)
      .field("useGraphicAlpha", &engine::Shadow::useGraphicAlpha);
  // Outline adds no members of its own here; colour, distance and alpha use come from the Shadow
  // entry above.
  Class<engine::Outline>(state, "Outline").base<engine::Shadow>();

  // The handles are unwrapped with get(), so scripts receive the object itself. _target and clone
  // have no setter: the target is changed through SetTarget, while _maskImg can be assigned.
  Class<MaskImage>(state, "MaskImage")
      .base<engine::Graphic>()
      .field("offsetX", &MaskImage::offsetX)
      .field("offsetY", &MaskImage::offsetY)
      .property("_target", [](MaskImage& m) { return m._target.get(); })
      .property("_maskImg", [](MaskImage& m) { return m._maskImg.get(); },
                [](MaskImage& m, engine::Image* image) { m._maskImg = image; })
      .property("clone", [](MaskImage& m) { return m.clone.get(); })
      .method("SetTarget", [](MaskImage& m, engine::Object* target, std::optional<bool> replace) {
        // Any object or component can serve as the target, and leaving out the last argument means
        // no replacement.
        m.SetTarget(rectOf(target), replace.value_or(false));
      });
  Class<StaticClass<"Util">>(state, "Util")
      .method("SetMaskFilterForObj", [](engine::Object* object, engine::Object* target, float offsetX, float offsetY,
                                        int type, std::optional<bool> replaceTarget) {
        // The two objects are converted differently: the first to its game object, the second to
        // its rect transform.
        SetMaskFilterForObj(objectOf(object), rectOf(target), offsetX, offsetY, type, replaceTarget.value_or(false));
      });

  // Assigning state from a script goes through setState, so the sprite changes with the name.
  Class<CustomImage>(state, "CustomImage")
      .base<engine::Component>()
      .property("state", &CustomImage::state, &CustomImage::setState)
      .property("img", [](CustomImage& c) { return c.img.get(); },
                [](CustomImage& c, engine::Image* image) { c.img = image; })
      .property("stateList",
                [](CustomImage& c) {
                  // Scripts get a copy as pairs, for example {{"on", "a"}, {"off", "b"}}. Changing
                  // it does not reach the component, and there is no setter.
                  std::vector<std::vector<std::string>> out;
                  for (const ImageState& s : c.stateList) out.push_back({s.state, s.sprite});
                  return out;
                });

  // The pointer handlers are bound so that a script can press and release the button itself. They
  // ignore the event data, so calling them with none has the same effect.
  Class<ElasticButton>(state, "ElasticButton")
      .base<engine::Component>()
      .field("PowerMax", &ElasticButton::PowerMax)
      .field("Friction", &ElasticButton::Friction)
      .field("Coefficient", &ElasticButton::Coefficient)
      .method("OnPointerDown", handler<ElasticButton, &ElasticButton::OnPointerDown>())
      .method("OnPointerUp", handler<ElasticButton, &ElasticButton::OnPointerUp>())
      .method("OnPointerExit", handler<ElasticButton, &ElasticButton::OnPointerExit>());

  // The handlers need the handler wrapper because they take the event by reference, whereas
  // scripts hold it as a shared pointer or pass none.
  Class<DragBehaviour>(state, "DragBehaviour")
      .base<engine::Component>()
      .property("canvas", [](DragBehaviour& d) { return d.canvas.get(); },
                [](DragBehaviour& d, engine::RectTransform* rect) { d.canvas = rect; })
      .field("isOpen", &DragBehaviour::isOpen)
      .field("luat", &DragBehaviour::luat)
      .method("OnPointerDown", handler<DragBehaviour, &DragBehaviour::OnPointerDown>())
      .method("OnPointerUp", handler<DragBehaviour, &DragBehaviour::OnPointerUp>())
      .method("OnPointerEnter", handler<DragBehaviour, &DragBehaviour::OnPointerEnter>())
      .method("OnPointerExit", handler<DragBehaviour, &DragBehaviour::OnPointerExit>())
      .method("OnDrag", handler<DragBehaviour, &DragBehaviour::OnDrag>())
      .method("OnEndDrag", handler<DragBehaviour, &DragBehaviour::OnEndDrag>());

  // Setting alphaType or alphaSwitch alone does not reset the alpha to its starting end;
  // OpenAlphaEffect does. A script call to AlphaEffect adds a further step to the one Update makes
  // in that frame.
  Class<CanvasGroupEffect>(state, "CanvasGroupEffect")
      .base<engine::Component>()
      .property("canvasGroup", [](CanvasGroupEffect& e) { return e.canvasGroup.get(); })
      .field("alphalifetime", &CanvasGroupEffect::alphalifetime)
      .field("alphaSwitch", &CanvasGroupEffect::alphaSwitch)
      .property("alphaType", [](CanvasGroupEffect& e) { return static_cast<int>(e.alphaType); },
                [](CanvasGroupEffect& e, int type) { e.alphaType = alphaEffType(type); })
      .field("suicide", &CanvasGroupEffect::suicide)
      .method("OpenAlphaEffect",
              [](CanvasGroupEffect& e, int type, float time, bool doKill) {
                // The type is converted before the call, so a bad number throws and leaves a
                // running effect as it was.
                e.OpenAlphaEffect(alphaEffType(type), time, doKill);
              })
      .method("AlphaEffect", &CanvasGroupEffect::AlphaEffect);

  // Only the image side is named as a base; the raycast filter works through the C++ override.
  Class<ImageMouseDisable>(state, "ImageMouseDisable").base<engine::Image>();
  Class<CustomButtonArea>(state, "CustomButtonArea")
      .base<engine::Image>()
      .method("ContainsPoint", &CustomButtonArea::ContainsPoint);
  Class<TextOutLine>(state, "TextOutLine").base<engine::Component>();
  Class<TextShadow>(state, "TextShadow").base<engine::Component>();
  // The lambda's parameter type fixes what scripts pass: an array of strings.
  Class<ZDropdown>(state, "ZDropdown")
      .base<engine::Dropdown>()
      .method("AddOptions", [](ZDropdown& d, std::vector<std::string> options) { d.AddOptions(options); });
  // Scripts see Component as the base, although the C++ class derives from BaseMeshEffect. The
  // colours are read in ModifyMesh, so a change shows only when the mesh is next built.
  Class<Gradient>(state, "Gradient")
      .base<engine::Component>()
      .field("topColor", &Gradient::topColor)
      .field("bottomColor", &Gradient::bottomColor);
  // Both fields are read in Start alone, so a script has to set them before then.
  Class<UIDepth>(state, "UIDepth").base<engine::Component>().field("order", &UIDepth::order).field("isUI", &UIDepth::isUI);
  // Needs no method entry for the sound: Click is virtual, so a call made through engine::Toggle
  // reaches the override.
  Class<MyToggle>(state, "MyToggle").base<engine::Toggle>();
}

}  // namespace lua
