// The engine's user-interface classes as scripts see them: rect transforms,
// graphics and labels, the controls with their values and events, canvas
// groups, event triggers and their event data, canvases and cameras. Values
// that notify listeners (isOn, value, text, normalizedPosition) are set
// through the control, so a script setting one is heard like a user
// changing it.
//
// A control's event (button.onClick, slider.onValueChanged) reaches scripts
// as a small record naming the control: AddListener(fn), RemoveListener(fn),
// RemoveAllListeners() and Invoke(...). Script listeners are called on the
// main thread like any host-to-script call (an error is logged, the other
// listeners still run) and are held until removed or until the control is
// destroyed.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/Camera.h"
#include "engine/Canvas.h"
#include "engine/CanvasGroup.h"
#include "engine/EventTrigger.h"
#include "engine/MaterialRenderer.h"
#include "engine/RectTransform.h"
#include "engine/UIButton.h"
#include "engine/UIComponents.h"
#include "engine/UIControls.h"
#include "engine/UISlider.h"
#include "engine/UISprite.h"
#include "lua/bind/Class.h"
#include "lua/bind/Registry.h"

namespace lua {

namespace {

// ---- enumerations as tables of names ----

// A table {Name = number, ...} held for a class's static property (Image.Type).
LuaRef enumTable(State& state, std::initializer_list<std::pair<const char*, int>> entries) {
  // Each number is pushed above the table, so the table sits at -2 when lua_setfield stores the
  // number and pops it. The size given to lua_createtable only reserves room for the names.
  lua_State* L = state.L();
  lua_createtable(L, 0, static_cast<int>(entries.size()));
  for (const auto& [name, value] : entries) {
    lua_pushnumber(L, value);
    lua_setfield(L, -2, name);
  }
  // The reference must be taken before the pop, since it is what keeps the table from being
  // collected. After the pop the stack is back at the height it had on entry.
  LuaRef ref = state.makeRef(-1);
  lua_pop(L, 1);
  return ref;
}

// The global tables `TextAnchor` and `EventTriggerType`.
struct TextAnchors {};
// An empty tag type, as the class registry tells tables apart by C++ type.
struct EventTriggerTypes {};

// ---- control events ----

// Calls a script listener with the event's arguments; an error is logged.
template <class... A>
void callListener(const LuaRef& fn, const A&... args) {
  // A control may still hold a listener when the reference no longer has a state; there is then
  // nothing to call, and the event goes on.
  State* s = fn.state();
  if (!s) return;
  State::Entry entry(*s);
  lua_State* L = s->L();
  // Everything is placed relative to base. With base 5 and one argument, the traceback handler
  // lands at 6, the function at 7 and the argument at 8, and SafeCallAt gets 6 and the count 1.
  // That count is sizeof...(A), so each Push has to leave exactly one value.
  const int base = lua_gettop(L);
  PushTraceback(L);
  PushRef(L, fn);
  (Push(L, args), ...);
  // No results are asked for, so after a call that returns true only the handler remains, and
  // resetting to base removes it.
  if (SafeCallAt(entry, base + 1, static_cast<int>(sizeof...(A)), 0)) lua_settop(L, base);
}

// The identity of a script function while a listener holds it.
const void* functionKey(const LuaRef& fn) {
  // Two references to one function give the same address, while two closures made from the same
  // source line give different ones. A script must therefore pass RemoveListener the very function
  // it added, not a fresh copy of it. Without a state the key is null.
  State* s = fn.state();
  if (!s) return nullptr;
  lua_State* L = s->L();
  PushRef(L, fn);
  // The address serves for comparison only. It stays unique while the listener lives, because the
  // listener's own reference keeps the function from being collected and its address from being
  // reused.
  const void* key = lua_topointer(L, -1);
  lua_pop(L, 1);
  return key;
}

// One event of a live control: the control by handle, how to find the event
// on it, and the control's class for the error once it is gone.
template <class... A>
struct EventRef {
  using Event = engine::UIEvent<A...>;
  // A handle rather than a pointer: a script can keep button.onClick in a variable long after the
  // button is gone, and the handle then yields null instead of a dangling address.
  engine::Handle<engine::Component> owner;
  // A plain function pointer that hides the control's type, so controls whose events carry the
  // same arguments share one record type. It is null until eventGetter sets it.
  Event* (*find)(engine::Component&) = nullptr;
  // Not owned: the text has to outlive the record, which the string literals passed to eventGetter
  // do.
  const char* ownerClass = "";

  // Looks the control up anew on every use and throws once it is destroyed. The reference returned
  // points into the control, so callers use it at once and do not keep it.
  Event& event() const {
    engine::Component* c = owner.get();
    if (!c) throw std::runtime_error(std::string("attempt to use a destroyed object (") + ownerClass + ")");
    return *find(*c);
  }
};

// The position is 2 because the record itself is argument 1 in a colon call. Returning the
// reference lets RemoveListener nest the check inside its call.
LuaRef checkedFunction(const LuaRef& fn) {
  if (!fn.isFunction()) throw ArgError(2, "function expected");
  return fn;
}

// Makes one script class per argument list, not per control. Each method reaches the control
// through event(), so all four throw on a destroyed one. Invoke strips const and reference from
// its parameters: for const std::string& it takes a std::string of its own, which lives until the
// listeners have run.
template <class... A>
void registerEvent(State& state, const char* name) {
  using Ref = EventRef<A...>;
  Class<Ref>(state, name)
      .method("AddListener",
              [](Ref& r, LuaRef fn) {
                // Comes before r.event(), so a wrong argument is reported as such even when the
                // control is already gone.
                checkedFunction(fn);
                // The lambda copies fn, and that copy keeps the script function alive as long as
                // the listener exists. Since lambdas cannot be compared with each other, the
                // function's key is stored beside it for RemoveListener to match.
                r.event().AddListener([fn](A... args) { callListener(fn, args...); }, functionKey(fn));
              })
      .method("RemoveListener",
              [](Ref& r, LuaRef fn) { r.event().RemoveListenersWithKey(functionKey(checkedFunction(fn))); })
      .method("RemoveAllListeners", [](Ref& r) { r.event().RemoveAllListeners(); })
      .method("Invoke", [](Ref& r, std::remove_cvref_t<A>... args) { r.event().Invoke(args...); });
}

// Declared without a body, so that eventGetter fails to compile for a member that is not a
// UIEvent.
template <class M>
struct MemberEvent;
// Takes the class and the argument list out of the member pointer's type. A member of type
// UIEvent<bool> Toggle::* gives Control = Toggle and Ref = EventRef<bool>. An event declared in a
// base class gives that base as Control.
template <class C, class... A>
struct MemberEvent<engine::UIEvent<A...> C::*> {
  using Control = C;
  using Ref = EventRef<A...>;
};

// The getter of an event member (`&UIButton::onClick`): a new record each read.
template <auto Member>
auto eventGetter(const char* ownerClass) {
  using C = typename MemberEvent<decltype(Member)>::Control;
  using Ref = typename MemberEvent<decltype(Member)>::Ref;
  // Captures only the name's pointer; the member is a template argument and is part of the
  // function's type.
  return [ownerClass](C& control) {
    auto ref = std::make_shared<Ref>();
    ref->owner = engine::Handle<engine::Component>(&control);
    ref->ownerClass = ownerClass;
    // With nothing captured, this lambda converts to the plain function pointer that find needs.
    // The static_cast is valid because owner was made from a C just above, and it would be wrong
    // for a record whose owner had another type.
    ref->find = [](engine::Component& c) { return &(static_cast<C&>(c).*Member); };
    return ref;
  };
}

void registerRect(State& state) {
  using engine::RectTransform;
  // This is all or nothing: when the type is found, none of the members below are added, Axis and
  // Edge included, so the other binding has to supply them.
  if (state.classes().find(typeid(RectTransform))) return;  // bound elsewhere already
  // Axis and Edge are built once, here, and held by their getters. Every read returns the same
  // table, so a script that changes it changes it for all later readers.
  Class<RectTransform>(state, "RectTransform")
      .base<engine::Transform>()
      .property("anchorMin", &RectTransform::anchorMin, &RectTransform::setAnchorMin)
      .property("anchorMax", &RectTransform::anchorMax, &RectTransform::setAnchorMax)
      .property("pivot", &RectTransform::pivot, &RectTransform::setPivot)
      .property("sizeDelta", &RectTransform::sizeDelta, &RectTransform::setSizeDelta)
      .plainProperty("anchoredPosition", &RectTransform::anchoredPosition, &RectTransform::setAnchoredPosition)
      .plainProperty("anchoredPosition3D", &RectTransform::anchoredPosition3D, &RectTransform::setAnchoredPosition3D)
      .property("offsetMin", &RectTransform::offsetMin, &RectTransform::setOffsetMin)
      .property("offsetMax", &RectTransform::offsetMax, &RectTransform::setOffsetMax)
      .property("rect", &RectTransform::rect)
      .property("Axis", [ref = enumTable(state, {{"Horizontal", 0}, {"Vertical", 1}})] { return ref; })
      .property("Edge", [ref = enumTable(state, {{"Left", 0}, {"Right", 1}, {"Top", 2}, {"Bottom", 3}})] { return ref; })
      .method("SetSizeWithCurrentAnchors",
              [](RectTransform& r, int axis, float size) {
                // Checked before the cast, so no number without a named axis reaches the engine.
                // The two accepted values are those in the Axis table.
                if (axis != 0 && axis != 1) throw ArgError(2, "RectTransform.Axis expected");
                r.SetSizeWithCurrentAnchors(static_cast<engine::RectAxis>(axis), size);
              })
      .method("SetInsetAndSizeFromParentEdge", [](RectTransform& r, int edge, float inset, float size) {
        // The same guard for four edges: 3 (Bottom) passes, 4 throws before the rect is touched.
        if (edge < 0 || edge > 3) throw ArgError(2, "RectTransform.Edge expected");
        r.SetInsetAndSizeFromParentEdge(static_cast<engine::RectEdge>(edge), inset, size);
      });
}

// Graphic comes before Text and Image, which take colour, raycast target and material from it.
// Enumerated settings cross as integers and are range-checked on the way in.
void registerGraphics(State& state) {
  using namespace engine;
  Class<Sprite>(state, "Sprite")
      .field("name", &Sprite::name)
      .field("rect", &Sprite::rect)
      .field("pivot", &Sprite::pivot);

  Class<Graphic>(state, "Graphic")
      .base<Component>()
      .field("color", &Graphic::color)
      .field("raycastTarget", &Graphic::raycastTarget)
      .property("material", [](Graphic& g) { return GraphicMaterial(g); },
                [](Graphic& g, Material* m) {
                  // Scripts hand over a bare pointer, but the graphic needs a share in the
                  // ownership. Locking weak_from_this joins the existing owners and gives null if
                  // there are none, where shared_from_this would throw an error of its own.
                  std::shared_ptr<Material> held = m ? m->weak_from_this().lock() : nullptr;
                  // Both pointers are null when the script assigns nil, and that passes through to
                  // clear the material. Only a real material without an owner is refused.
                  if (m && !held) throw ArgError(2, "a material the host does not hold");
                  SetGraphicMaterial(g, std::move(held));
                });

  using A = TextAnchor;
  Class<TextAnchors>(state, "TextAnchor")
      .constant("UpperLeft", static_cast<int>(A::UpperLeft))
      .constant("UpperCenter", static_cast<int>(A::UpperCenter))
      .constant("UpperRight", static_cast<int>(A::UpperRight))
      .constant("MiddleLeft", static_cast<int>(A::MiddleLeft))
      .constant("MiddleCenter", static_cast<int>(A::MiddleCenter))
      .constant("MiddleRight", static_cast<int>(A::MiddleRight))
      .constant("LowerLeft", static_cast<int>(A::LowerLeft))
      .constant("LowerCenter", static_cast<int>(A::LowerCenter))
      .constant("LowerRight", static_cast<int>(A::LowerRight));
  Class<Text>(state, "Text")
      .base<Graphic>()
      .field("text", &Text::text)
      .field("font", &Text::font)
      .field("fontSize", &Text::fontSize)
      .field("supportRichText", &Text::supportRichText)
      .field("verticalOverflow", &Text::verticalOverflow)
      .property("alignment", [](Text& t) { return static_cast<int>(t.alignment); },
                [](Text& t, int anchor) {
                  // LowerRight is taken as the highest anchor, so an anchor added after it would
                  // be refused until this bound changes.
                  if (anchor < 0 || anchor > static_cast<int>(A::LowerRight)) throw ArgError(2, "TextAnchor expected");
                  t.alignment = static_cast<A>(anchor);
                })
      .property("preferredWidth", &Text::preferredWidth);

  // Names differing only in case are separate members: Image.Type is the table of numbers,
  // image.type the value in use. The tables' numbers are written out by hand and have to stay
  // equal to those of ImageType and FillMethod.
  Class<Image>(state, "Image")
      .base<Graphic>()
      // The picture, or one that only names the sprite when the image was
      // given a name alone; nil without a sprite. Takes a Sprite, a name or nil.
      .property("sprite",
                [](Image& image) -> std::shared_ptr<Sprite> {
                  // A picture wins over a name, and with neither the script reads nil.
                  if (auto shown = image.picture()) return shown;
                  if (image.sprite.empty()) return nullptr;
                  // Built afresh on each read with only its name filled in, so two reads give two
                  // objects, and changing one does not reach the image.
                  auto named = std::make_shared<Sprite>();
                  named->name = image.sprite;
                  return named;
                },
                [](Image& image, const Value& v) {
                  // The value may be of three kinds, tried in turn. A Boxed pointer has lost its
                  // type, so the typeid test must precede the cast; it matches Sprite exactly, not
                  // a class derived from it. The cast pointer shares ownership with the script's
                  // value.
                  if (v.isNil()) image.setPicture(nullptr);
                  else if (const std::string* name = v.get<std::string>()) image.sprite = *name;
                  else if (const Boxed* b = v.get<Boxed>(); b && b->type == typeid(Sprite))
                    image.setPicture(std::static_pointer_cast<Sprite>(b->ptr));
                  else throw ArgError(2, "Sprite, sprite name or nil expected");
                })
      .property("fillAmount", &Image::fillAmount, &Image::setFillAmount)
      .property("type", [](Image& i) { return static_cast<int>(i.type); },
                [](Image& i, int type) {
                  // Filled is the highest type, 3 in the Type table, so 4 throws and leaves the
                  // image as it was. A new type needs both this bound and that table extended.
                  if (type < 0 || type > static_cast<int>(ImageType::Filled)) throw ArgError(2, "Image.Type expected");
                  i.type = static_cast<ImageType>(type);
                })
      .property("fillMethod", [](Image& i) { return static_cast<int>(i.fillMethod); },
                [](Image& i, int method) {
                  // Works like the type check, with Radial360 (4) as the last accepted method.
                  if (method < 0 || method > static_cast<int>(FillMethod::Radial360))
                    throw ArgError(2, "Image.FillMethod expected");
                  i.fillMethod = static_cast<FillMethod>(method);
                })
      .field("fillOrigin", &Image::fillOrigin)
      .field("fillClockwise", &Image::fillClockwise)
      .field("preserveAspect", &Image::preserveAspect)
      .property("Type", [ref = enumTable(state, {{"Simple", 0}, {"Sliced", 1}, {"Tiled", 2}, {"Filled", 3}})] {
        return ref;
      })
      .property("FillMethod", [ref = enumTable(state, {{"Horizontal", 0},
                                                       {"Vertical", 1},
                                                       {"Radial90", 2},
                                                       {"Radial180", 3},
                                                       {"Radial360", 4}})] { return ref; })
      .method("SetNativeSize", &Image::SetNativeSize);

  Class<CanvasGroup>(state, "CanvasGroup")
      .base<Component>()
      .property("alpha", &CanvasGroup::alpha, &CanvasGroup::setAlpha)
      .field("interactable", &CanvasGroup::interactable)
      .field("blocksRaycasts", &CanvasGroup::blocksRaycasts)
      .field("ignoreParentGroups", &CanvasGroup::ignoreParentGroups);
}

void registerEventData(State& state) {
  using engine::BaseEventData;
  using engine::PointerEventData;
  Class<BaseEventData>(state, "BaseEventData")
      .field("used", &BaseEventData::used)
      .method("Use", &BaseEventData::Use);
  // No base is named here, so used and Use are bound again rather than taken from BaseEventData.
  // The lambda makes the method's self a PointerEventData whichever class declares Use.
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
  // The numbers are cast from the engine's enum instead of being written out, so the script table
  // follows any renumbering.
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

// Copies the texts in option order. The script gets a list of its own, so editing it leaves the
// dropdown unchanged; AddOptions and ClearOptions are the way to alter the options.
std::vector<std::string> optionTexts(const engine::Dropdown& d) {
  std::vector<std::string> out;
  for (const auto& o : d.options) out.push_back(o.text);
  return out;
}

}  // namespace

// Registers the classes in dependency order: rects and graphics, the event records, the controls
// whose getters hand those records out, then event data, canvases and the camera. Button comes
// before UIButton, which builds on it.
void RegisterEngineUIClasses(State& state) {
  using namespace engine;
  registerRect(state);

  registerGraphics(state);
  // One line per argument list in use. A control event with a new list of arguments needs its own
  // line here, or its record has no class to give scripts AddListener and the rest.
  registerEvent<>(state, "UnityEvent");
  registerEvent<bool>(state, "UnityEvent_bool");
  registerEvent<int>(state, "UnityEvent_int");
  registerEvent<float>(state, "UnityEvent_float");
  // The type must match the event's declaration to the letter: EventRef<const std::string&> and
  // EventRef<std::string> are unrelated types, and registering one does nothing for the other.
  registerEvent<const std::string&>(state, "UnityEvent_string");
  registerEvent<Vector2>(state, "UnityEvent_Vector2");

  Class<Button>(state, "Button").base<Component>().field("interactable", &Button::interactable);
  Class<UIButton>(state, "UIButton")
      .base<Button>()
      .method("Click", &UIButton::Click)
      .property("onClick", eventGetter<&UIButton::onClick>("UIButton"));

  // Reading toggle.onValueChanged makes a record whose find returns the address of that member in
  // this toggle. Once the toggle is destroyed, using the record raises "attempt to use a destroyed
  // object (Toggle)".
  Class<Toggle>(state, "Toggle")
      .base<Component>()
      .field("interactable", &Toggle::interactable)
      .property("isOn", &Toggle::isOn, &Toggle::setIsOn)
      .method("SetIsOnWithoutNotify", &Toggle::SetIsOnWithoutNotify)
      .method("Click", [](Toggle& t) { return t.Click(); })
      .property("onValueChanged", eventGetter<&Toggle::onValueChanged>("Toggle"));

  // Value and limits go through setters because they depend on one another, while fillRect and
  // handleRect have getters only: a script can move those rects but not swap them.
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
      .property("handleRect", &Slider::handleRectTransform)
      .property("onValueChanged", eventGetter<&Slider::onValueChanged>("Slider"));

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
      .method("StopMovement", &ScrollRect::StopMovement)
      .property("onValueChanged", eventGetter<&ScrollRect::onValueChanged>("ScrollRect"));

  // The options property gives the texts alone, by way of optionTexts, and has no setter.
  Class<Dropdown>(state, "Dropdown")
      .base<Component>()
      .field("interactable", &Dropdown::interactable)
      .property("value", &Dropdown::value, &Dropdown::setValue)
      .property("options", [](Dropdown& d) { return optionTexts(d); })
      .property("captionText", &Dropdown::captionLabel)
      .method("SetValueWithoutNotify", &Dropdown::SetValueWithoutNotify)
      .method("AddOptions", &Dropdown::AddOptions)
      .method("ClearOptions", &Dropdown::ClearOptions)
      .method("RefreshShownValue", &Dropdown::RefreshShownValue)
      .property("onValueChanged", eventGetter<&Dropdown::onValueChanged>("Dropdown"));

  // The text setters take their string by value and move it into the field, which avoids a second
  // copy. The two events share one argument type and so one record class, yet each getter names
  // its own member.
  Class<InputField>(state, "InputField")
      .base<Component>()
      .field("interactable", &InputField::interactable)
      .field("readOnly", &InputField::readOnly)
      .field("characterLimit", &InputField::characterLimit)
      .property("text", &InputField::text, [](InputField& f, std::string text) { f.setText(std::move(text)); })
      .property("isFocused", &InputField::isFocused)
      .method("SetTextWithoutNotify", [](InputField& f, std::string text) { f.SetTextWithoutNotify(std::move(text)); })
      .method("ActivateInputField", &InputField::ActivateInputField)
      .method("DeactivateInputField", &InputField::DeactivateInputField)
      .property("onValueChanged", eventGetter<&InputField::onValueChanged>("InputField"))
      .property("onEndEdit", eventGetter<&InputField::onEndEdit>("InputField"));

  registerEventData(state);
  // Scripts learn only how many entries there are; the size is cast to int to cross as an ordinary
  // number.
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

  // The getter of main takes no camera, so it answers for the class rather than for one object.
  // The rect member is bound directly, whereas pixelRect has a getter alone and cannot be
  // assigned.
  Class<Camera>(state, "Camera")
      .base<Component>()
      .field("clearFlags", &Camera::clearFlags)
      .field("backgroundColor", &Camera::backgroundColor)
      .field("depth", &Camera::depth)
      .field("cullingMask", &Camera::cullingMask)
      .field("orthographic", &Camera::orthographic)
      .field("orthographicSize", &Camera::orthographicSize)
      .field("fieldOfView", &Camera::fieldOfView)
      .field("rect", &Camera::rect)
      .property("pixelRect", &Camera::pixelRect)
      .property("main", [] { return Camera::main(); })
      .method("WorldToScreenPoint", &Camera::WorldToScreenPoint)
      .method("ScreenToWorldPoint", &Camera::ScreenToWorldPoint)
      .method("WorldToViewportPoint", &Camera::WorldToViewportPoint)
      .method("ViewportToWorldPoint", &Camera::ViewportToWorldPoint)
      .method("ViewportToScreenPoint", &Camera::ViewportToScreenPoint)
      .method("ScreenToViewportPoint", &Camera::ScreenToViewportPoint);
}

}  // namespace lua
