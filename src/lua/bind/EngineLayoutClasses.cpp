// The layout components, LayoutRebuilder and LayoutUtility as scripts see
// them. Enums read and write as their integer values.
#include "engine/Layout.h"
#include "engine/RectTransform.h"
#include "lua/bind/Class.h"
#include "lua/bind/Registry.h"

namespace lua {

// Registers the layout components from the base down, then two static classes that forward to the
// engine. LayoutGroup stands on LayoutController, and the linear and grid groups stand on
// LayoutGroup, so each base is registered before the classes that name it. Settings are bound as
// data members, whereas computed sizes are read through getters.
void RegisterEngineLayoutClasses(State& state) {
  using namespace engine;
  layoutElementFields(Class<LayoutElement>(state, "LayoutElement").base<Component>());

  Class<LayoutController>(state, "LayoutController").base<Component>();
  // The six size properties have no setter: a script changes a group's size through its settings
  // or its children, not by assigning here.
  Class<LayoutGroup>(state, "LayoutGroup")
      .base<LayoutController>()
      .field("childAlignment", &LayoutGroup::childAlignment)
      .property("minWidth", &LayoutGroup::minWidth)
      .property("preferredWidth", &LayoutGroup::preferredWidth)
      .property("flexibleWidth", &LayoutGroup::flexibleWidth)
      .property("minHeight", &LayoutGroup::minHeight)
      .property("preferredHeight", &LayoutGroup::preferredHeight)
      .property("flexibleHeight", &LayoutGroup::flexibleHeight);
  using HV = HorizontalOrVerticalLayoutGroup;
  // The base is set first, and the builder that base() returns is what linearGroupFields receives.
  linearGroupFields(Class<HV>(state, "HorizontalOrVerticalLayoutGroup").base<LayoutGroup>());
  // Neither the horizontal nor the vertical class adds a member; the script names differ, but what
  // they offer comes from HV.
  Class<HorizontalLayoutGroup>(state, "HorizontalLayoutGroup").base<HV>();
  Class<VerticalLayoutGroup>(state, "VerticalLayoutGroup").base<HV>();
  Class<GridLayoutGroup>(state, "GridLayoutGroup")
      .base<LayoutGroup>()
      .field("cellSize", &GridLayoutGroup::cellSize)
      .field("spacing", &GridLayoutGroup::spacing)
      .field("startCorner", &GridLayoutGroup::startCorner)
      .field("startAxis", &GridLayoutGroup::startAxis)
      .field("constraint", &GridLayoutGroup::constraint)
      .field("constraintCount", &GridLayoutGroup::constraintCount);
  Class<ContentSizeFitter>(state, "ContentSizeFitter")
      .base<LayoutController>()
      .field("horizontalFit", &ContentSizeFitter::horizontalFit)
      .field("verticalFit", &ContentSizeFitter::verticalFit);

  // These lambdas pass the pointer on without looking at it, so the engine call decides what a
  // null one means.
  Class<StaticClass<"LayoutRebuilder">>(state, "LayoutRebuilder")
      .method("ForceRebuildLayoutImmediate", [](RectTransform* r) { LayoutRebuilder::ForceRebuildLayoutImmediate(r); })
      .method("MarkLayoutForRebuild", [](RectTransform* r) { LayoutRebuilder::MarkLayoutForRebuild(r); });
  Class<StaticClass<"LayoutUtility">>(state, "LayoutUtility")
      .method("GetMinWidth", [](RectTransform* r) { return LayoutUtility::GetMinWidth(r); })
      .method("GetPreferredWidth", [](RectTransform* r) { return LayoutUtility::GetPreferredWidth(r); })
      .method("GetFlexibleWidth", [](RectTransform* r) { return LayoutUtility::GetFlexibleWidth(r); })
      .method("GetMinHeight", [](RectTransform* r) { return LayoutUtility::GetMinHeight(r); })
      .method("GetPreferredHeight", [](RectTransform* r) { return LayoutUtility::GetPreferredHeight(r); })
      .method("GetFlexibleHeight", [](RectTransform* r) { return LayoutUtility::GetFlexibleHeight(r); });
}

}  // namespace lua
