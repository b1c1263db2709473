// UIHelper as scripts see it: the static class "UIHelper". Operations on
// "an object" also take its transform; operations on a rect or transform
// also take the object.
#include <optional>
#include <string>

#include "engine/GameObject.h"
#include "engine/UISlider.h"
#include "lua/bind/Class.h"
#include "ui/UIHelper.h"

namespace lua {

namespace {

using engine::GameObject;
using engine::Transform;

// Exposes the static UIHelper functions to scripts so that most of them accept either a game
// object or a transform. onObject, onTransform and withOffset each turn one function pointer into
// a pair of lambdas: one for the function's own argument type, one that converts the other type
// through objectOf or transformOf. bind registers both halves under one name, and RegisterUIHelper
// goes through the list. A null stays null through either converter, so a missing object is left
// to the UIHelper function to handle.
GameObject* objectOf(Transform* t) { return t ? &t->gameObject() : nullptr; }
Transform* transformOf(GameObject* g) { return g ? &g->transform() : nullptr; }

// f(object, ...) bound for an object or its transform.
template <class... A>
auto onObject(void (*f)(GameObject*, A...)) {
  // The lambdas hold the function pointer by value, since they outlive this call. A... comes from
  // the signature: SetObjLocalScale yields one lambda taking (GameObject*, float, float, float)
  // and one taking (Transform*, float, float, float).
  return std::make_pair([f](GameObject* g, A... a) { f(g, a...); }, [f](Transform* t, A... a) { f(objectOf(t), a...); });
}

// f(transform, ...) bound for a transform or its object.
template <class... A>
auto onTransform(void (*f)(Transform*, A...)) {
  return std::make_pair([f](Transform* t, A... a) { f(t, a...); }, [f](GameObject* g, A... a) { f(transformOf(g), a...); });
}

// An offset that scripts may leave out.
auto withOffset(void (*f)(GameObject*, float)) {
  // A function pointer carries no default arguments, so the "offset = 0" of the header is lost
  // once the address is taken. The optional puts that 0 back.
  return std::make_pair([f](GameObject* g, std::optional<float> o) { f(g, o.value_or(0.0f)); },
                        [f](Transform* t, std::optional<float> o) { f(objectOf(t), o.value_or(0.0f)); });
}

// P has to be a template parameter because the pair holds two closure types that have no name to
// write here.
template <class C, class P>
C& bind(C& cls, const char* name, P pair) {
  return cls.method(name, pair.first, pair.second);
}

}  // namespace

void RegisterUIHelper(State& state) {
  using H = UIHelper;
  auto cls = Class<StaticClass<"UIHelper">>(state, "UIHelper");
  // The wrapper's types are deduced from the pointer, so a second overload of a UIHelper function
  // would make its line here ambiguous without a cast.
  bind(cls, "FindAndSetGridLayoutGroupPadding", onObject(&H::FindAndSetGridLayoutGroupPadding));
  bind(cls, "FindAndSetGridLayoutGroupCell", onObject(&H::FindAndSetGridLayoutGroupCell));
  bind(cls, "SetGridLayoutGroupAutoHeight", onObject(&H::SetGridLayoutGroupAutoHeight));
  // Through onObject the offset would be an ordinary float parameter instead of an optional one.
  bind(cls, "SetGridLayoutGroupAutoWidth", withOffset(&H::SetGridLayoutGroupAutoWidth));
  bind(cls, "SetVerticalLayoutGroupAutoHeight", withOffset(&H::SetVerticalLayoutGroupAutoHeight));
  bind(cls, "SetHorizontalLayoutGroupAutoWidth", withOffset(&H::SetHorizontalLayoutGroupAutoWidth));
  bind(cls, "FindAndSetSliderValue", onObject(&H::FindAndSetSliderValue));
  // These four take the slider itself, so there is no object or transform to convert and they are
  // bound directly.
  cls.method("SetSliderValue", &H::SetSliderValue)
      .method("GetSliderCurValue", &H::GetSliderCurValue)
      .method("GetSliderMinValue", &H::GetSliderMinValue)
      .method("GetSliderMaxValue", &H::GetSliderMaxValue);
  bind(cls, "FindAndSetDropdownData", onObject(&H::FindAndSetDropdownData));
  bind(cls, "ResetObjectZero", onObject(&H::ResetObjectZero));
  bind(cls, "SetObjLocalScale", onObject(&H::SetObjLocalScale));
  bind(cls, "SetObjAnchoredPosition3D", onObject(&H::SetObjAnchoredPosition3D));
  bind(cls, "SetObjAnchoredRotation3D", onObject(&H::SetObjAnchoredRotation3D));
  bind(cls, "SetObjAnchoredPositionX", onObject(&H::SetObjAnchoredPositionX));
  bind(cls, "SetObjAnchoredPositionY", onObject(&H::SetObjAnchoredPositionY));
  bind(cls, "SetObjAnchoredPositionZ", onObject(&H::SetObjAnchoredPositionZ));
  bind(cls, "RebuildRecttransformImmediate", onTransform(&H::RebuildRecttransformImmediate));
  bind(cls, "RebuildRecttransform", onTransform(&H::RebuildRecttransform));
  bind(cls, "SetAnchorCovered", onTransform(&H::SetAnchorCovered));
  bind(cls, "SetAnchorTopLeft", onTransform(&H::SetAnchorTopLeft));
  bind(cls, "SetAnchorTopRight", onTransform(&H::SetAnchorTopRight));
  bind(cls, "SetAnchorBottomLeft", onTransform(&H::SetAnchorBottomLeft));
  bind(cls, "SetAnchorBottomRight", onTransform(&H::SetAnchorBottomRight));
  bind(cls, "SetAnchorTopCenter", onTransform(&H::SetAnchorTopCenter));
  bind(cls, "SetAnchorBottomCenter", onTransform(&H::SetAnchorBottomCenter));
  bind(cls, "SetAnchorLeftCenter", onTransform(&H::SetAnchorLeftCenter));
  bind(cls, "SetAnchorRightCenter", onTransform(&H::SetAnchorRightCenter));
  bind(cls, "SetAnchorMidCenter", onTransform(&H::SetAnchorMidCenter));
  bind(cls, "SetPivot", onTransform(&H::SetPivot));
  bind(cls, "HideChild", onTransform(&H::HideChild));
  bind(cls, "ShowChild", onTransform(&H::ShowChild));
  // Takes a GameObject*, unlike the transform functions above, so it needs onObject again.
  bind(cls, "SetObjLastSibling", onObject(&H::SetObjLastSibling));
}

}  // namespace lua
