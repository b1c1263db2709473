// Registration of the layout components for scene and template files.
#include "engine/ComponentRegistry.h"
#include "engine/Layout.h"

namespace engine {

namespace {

// The names accepted for "childAlignment", shared by the linear groups and the grid. The table is
// built during static initialisation, so registerLayoutComponents must not be called from another
// file's static initialiser, which might run before it is filled.
const std::vector<std::pair<std::string, TextAnchor>> kAnchors = {
    {"UpperLeft", TextAnchor::UpperLeft},     {"UpperCenter", TextAnchor::UpperCenter},
    {"UpperRight", TextAnchor::UpperRight},   {"MiddleLeft", TextAnchor::MiddleLeft},
    {"MiddleCenter", TextAnchor::MiddleCenter}, {"MiddleRight", TextAnchor::MiddleRight},
    {"LowerLeft", TextAnchor::LowerLeft},     {"LowerCenter", TextAnchor::LowerCenter},
    {"LowerRight", TextAnchor::LowerRight}};

// [left, right, top, bottom] or {"left": .., "right": .., "top": .., "bottom": ..}.
template <class G>
bool readPadding(G& group, const Json& j, std::string& why) {
  // Sides are gathered in a local and copied to the group only at the end, so a failed read leaves
  // the group's padding as it was.
  RectOffset p;
  // An array of any other length is not an object either, so it ends in the last branch with the
  // "expected" message.
  if (j.is_array() && j.size() == 4) {
    // The pointer order sets the meaning of the array: [1, 2, 3, 4] gives left 1, right 2, top 3,
    // bottom 4.
    int* parts[4] = {&p.left, &p.right, &p.top, &p.bottom};
    for (size_t i = 0; i < 4; ++i)
      if (!readValue(j[i], *parts[i], why)) return false;
  } else if (j.is_object()) {
    for (auto& [key, value] : j.items()) {
      // Sides the object leaves out keep the value a new RectOffset has; a key that is none of the
      // four gives null and fails the whole read.
      int* part = key == "left" ? &p.left : key == "right" ? &p.right : key == "top" ? &p.top : key == "bottom" ? &p.bottom : nullptr;
      if (!part) {
        why = "unknown padding side \"" + key + "\"";
        return false;
      }
      if (!readValue(value, *part, why)) return false;
    }
  } else {
    why = "expected [left, right, top, bottom]";
    return false;
  }
  group.padding = p;
  return true;
}

// G needs a padding and a childAlignment member; both are named here per type, while
// linearGroupFields adds the rest to the same chain.
template <class G>
void addLinearGroup(ComponentRegistry& registry, const std::string& name) {
  auto fields = registry.add<G>(name);
  linearGroupFields(fields.custom("padding", readPadding<G>).enumField("childAlignment", &G::childAlignment, kAnchors));
}

}  // namespace

void registerLayoutComponents(ComponentRegistry& registry) {
  addLinearGroup<HorizontalLayoutGroup>(registry, "HorizontalLayoutGroup");
  addLinearGroup<VerticalLayoutGroup>(registry, "VerticalLayoutGroup");

  using Grid = GridLayoutGroup;
  registry.add<Grid>("GridLayoutGroup")
      .custom("padding", readPadding<Grid>)
      .enumField("childAlignment", &Grid::childAlignment, kAnchors)
      .field("cellSize", &Grid::cellSize)
      .field("spacing", &Grid::spacing)
      .enumField("startCorner", &Grid::startCorner,
                 {{"UpperLeft", Grid::Corner::UpperLeft},
                  {"UpperRight", Grid::Corner::UpperRight},
                  {"LowerLeft", Grid::Corner::LowerLeft},
                  {"LowerRight", Grid::Corner::LowerRight}})
      .enumField("startAxis", &Grid::startAxis, {{"Horizontal", Grid::Axis::Horizontal}, {"Vertical", Grid::Axis::Vertical}})
      .enumField("constraint", &Grid::constraint,
                 {{"Flexible", Grid::Constraint::Flexible},
                  {"FixedColumnCount", Grid::Constraint::FixedColumnCount},
                  {"FixedRowCount", Grid::Constraint::FixedRowCount}})
      .field("constraintCount", &Grid::constraintCount);

  using Fit = ContentSizeFitter::FitMode;
  // Both axes use the same enum type, so one table of names serves both fields.
  const std::vector<std::pair<std::string, Fit>> modes = {
      {"Unconstrained", Fit::Unconstrained}, {"MinSize", Fit::MinSize}, {"PreferredSize", Fit::PreferredSize}};
  registry.add<ContentSizeFitter>("ContentSizeFitter")
      .enumField("horizontalFit", &ContentSizeFitter::horizontalFit, modes)
      .enumField("verticalFit", &ContentSizeFitter::verticalFit, modes);

  auto element = registry.add<LayoutElement>("LayoutElement");
  layoutElementFields(element);
}

}  // namespace engine
