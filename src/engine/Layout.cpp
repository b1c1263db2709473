// Layout elements, groups, the content size fitter and the rebuilder; see
// Layout.h for the order of a rebuild.
#include "engine/Layout.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <utility>

#include "engine/GameObject.h"
#include "engine/RectTransform.h"
#include "engine/StateReset.h"
#include "engine/UISprite.h"

namespace engine {

namespace {

// Controllers that are enabled and active, for the pass's change check.
std::vector<Handle<LayoutController>>& liveControllers() {
  // A function-local static is built on first use, so the list exists however early the first
  // caller runs. It holds handles because a controller may be gone by the time the list is read,
  // and readers must check for null.
  static std::vector<Handle<LayoutController>> list;
  return list;
}

// Roots waiting for the next layout pass. MarkLayoutForRebuild adds a root only if it is not here
// yet, and RunLayoutPass takes the whole list at once.
std::vector<Handle<RectTransform>>& queued() {
  static std::vector<Handle<RectTransform>> list;
  return list;
}

void resetLayoutState() {
  liveControllers().clear();
  queued().clear();
}

// Registers the reset during static initialisation, so both lists are emptied together and no
// handle of an earlier scene stays queued.
const StateReset layoutReset(&resetLayoutState, ResetStage::BeforeScene);

float component(Vector2 v, int axis) { return axis == 0 ? v.x : v.y; }

// One reported size: the value with its priority; a negative value sets nothing.
struct Reported {
  float value;
  int priority;
};

// What one component reports along an axis: min, preferred, flexible.
bool reports(const Component& c, int axis, int which, Reported& out) {
  // A disabled or inactive component has no say, so switching off a LayoutElement brings back the
  // sizes of the components it overrode.
  if (!c.isActiveAndEnabled()) return false;
  if (auto* e = dynamic_cast<const LayoutElement*>(&c)) {
    const float values[2][3] = {{e->minWidth, e->preferredWidth, e->flexibleWidth},
                                {e->minHeight, e->preferredHeight, e->flexibleHeight}};
    // The second index is `which`: 0 for min, 1 for preferred, 2 for flexible. The same numbering
    // holds in the branches below.
    out = {values[axis][which], e->layoutPriority};
    return true;
  }
  if (auto* g = dynamic_cast<const LayoutGroup*>(&c)) {
    // These are totals stored by the group's last calculate step, not fresh values, so calculate
    // must have run on this axis before anyone asks.
    const float values[3] = {g->minSize(axis), g->preferredSize(axis), g->flexibleSize(axis)};
    out = {values[which], 0};
    return true;
  }
  if (auto* t = dynamic_cast<const Text*>(&c)) {
    // The height depends on the rect's current width, so it is only right once the horizontal
    // control step has set that width. The -1 below leaves the flexible size unset.
    const float preferred = axis == 0 ? t->preferredWidth() : LayoutUtility::TextPreferredHeight(*t);
    const float values[3] = {0, preferred, -1};
    out = {values[which], 0};
    return true;
  }
  if (auto* i = dynamic_cast<const Image*>(&c)) {
    const float values[3] = {0, component(LayoutUtility::ImagePreferredSize(*i), axis), -1};
    out = {values[which], 0};
    return true;
  }
  return false;
}

// Picks one value among all components of the object. With a Text preferring 80 at priority 0 and
// a LayoutElement preferring 50 at priority 1 the result is 50; if the element holds -1 instead,
// it is 80.
float layoutProperty(const RectTransform* rect, int axis, int which, float fallback) {
  if (!rect) return fallback;
  float value = fallback;
  int best = INT_MIN;
  for (Component* c : rect->gameObject().GetComponents()) {
    Reported r{};
    // Negative values are dropped before priorities are compared; otherwise an unset size of high
    // priority would hide a real one below it.
    if (!reports(*c, axis, which, r) || r.value < 0) continue;
    if (r.priority > best) {
      best = r.priority;
      value = r.value;
    } else if (r.priority == best) {
      value = std::max(value, r.value);
    }
  }
  return value;
}

bool ignoresLayout(const GameObject& g) {
  for (LayoutElement* e : g.GetComponents<LayoutElement>())
    if (e->isActiveAndEnabled() && e->ignoreLayout) return true;
  return false;
}

// What decides whether a controller must be laid out again: its rect's
// size, the children it lays out, and the texts on them (a label that
// changes changes the sizes a group or fitter works from).
struct Signature {
  Vector2 size;
  size_t texts = 0;
  std::vector<ObjectId> children;
};

// Folds the text and font size of every Text on the object into one number; an object without
// texts gives 0. Multiplying by 31 at each step makes the order of the texts count.
size_t textStamp(const GameObject& g) {
  size_t h = 0;
  for (Text* t : g.GetComponents<Text>())
    h = h * 31 + std::hash<std::string>{}(t->text) + static_cast<size_t>(t->fontSize);
  return h;
}

// Built the same way after a rebuild, where it is stored, and in the pass, where it is compared.
// Both must use this function, or unchanged controllers would look changed.
Signature signatureOf(const LayoutController& c) {
  Signature s;
  const RectTransform* rect = c.gameObject().rectTransform();
  if (!rect) return s;
  s.size = rect->rect().size();
  size_t stamp = textStamp(c.gameObject());
  for (Transform* child : rect->children()) {
    auto* r = dynamic_cast<RectTransform*>(child);
    // The same filter as LayoutGroup::rectChildren, so hiding a child or setting ignoreLayout on
    // it changes the signature just as it changes the layout. Keep the two in step.
    if (!r || !r->gameObject().activeSelf() || ignoresLayout(r->gameObject())) continue;
    s.children.push_back(r->gameObject().objectId());
    // Only direct children are stamped; a text deeper down shows up through the controllers nearer
    // to it.
    stamp = stamp * 131 + textStamp(r->gameObject());
  }
  s.texts = stamp;
  return s;
}

// Recurses before it handles this rect's own groups, because a group reads the stored totals of
// nested groups through LayoutUtility. Inactive subtrees are skipped and keep their old totals.
void calculate(RectTransform* rect, int axis) {
  if (!rect || !rect->gameObject().activeInHierarchy()) return;
  for (Transform* child : rect->children())
    if (auto* r = dynamic_cast<RectTransform*>(child)) calculate(r, axis);
  for (LayoutGroup* g : rect->gameObject().GetComponents<LayoutGroup>()) {
    if (!g->isActiveAndEnabled()) continue;
    if (axis == 0) g->CalculateLayoutInputHorizontal();
    else g->CalculateLayoutInputVertical();
  }
}

void control(RectTransform* rect, int axis) {
  if (!rect || !rect->gameObject().activeInHierarchy()) return;
  const std::vector<LayoutController*> controllers = rect->gameObject().GetComponents<LayoutController>();
  // Two rounds over the same controllers: first those that size their own rect, then the groups,
  // which divide up the size that the first round set.
  for (bool self : {true, false})
    for (LayoutController* c : controllers) {
      if (!c->isActiveAndEnabled() || c->isSelfController() != self) continue;
      if (axis == 0) c->SetLayoutHorizontal();
      else c->SetLayoutVertical();
    }
  // Children come last because their own controllers work from the size this rect's groups have
  // just given them.
  for (Transform* child : rect->children())
    if (auto* r = dynamic_cast<RectTransform*>(child)) control(r, axis);
}

}  // namespace

// ---- components ----

void LayoutElement::OnEnable() { LayoutRebuilder::MarkLayoutForRebuild(gameObject().rectTransform()); }
void LayoutElement::OnDisable() { LayoutRebuilder::MarkLayoutForRebuild(gameObject().rectTransform()); }

void LayoutController::OnEnable() {
  // The controller stays listed until OnDisable, and RunLayoutPass checks each listed one for
  // changes in every pass.
  liveControllers().emplace_back(this);
  LayoutRebuilder::MarkLayoutForRebuild(gameObject().rectTransform());
}

void LayoutController::OnDisable() {
  auto& list = liveControllers();
  // Also sweeps out handles whose controller is gone, so the list does not grow with dead entries.
  list.erase(std::remove_if(list.begin(), list.end(),
                            [this](const Handle<LayoutController>& h) { return !h || h.get() == this; }),
             list.end());
  LayoutRebuilder::MarkLayoutForRebuild(gameObject().rectTransform());
}

RectTransform* LayoutGroup::rect() const { return gameObject().rectTransform(); }

std::vector<RectTransform*> LayoutGroup::rectChildren() const {
  std::vector<RectTransform*> out;
  if (RectTransform* r = rect())
    for (Transform* child : r->children()) {
      auto* c = dynamic_cast<RectTransform*>(child);
      // Tests activeSelf rather than activeInHierarchy, so the result does not depend on whether
      // the group's own parents are active.
      if (c && c->gameObject().activeSelf() && !ignoresLayout(c->gameObject())) out.push_back(c);
    }
  return out;
}

void LayoutGroup::SetLayoutInputForAxis(float totalMin, float totalPreferred, float totalFlexible, int axis) {
  totalMin_[axis] = totalMin;
  totalPreferred_[axis] = totalPreferred;
  totalFlexible_[axis] = totalFlexible;
}

float LayoutGroup::alignmentOnAxis(int axis) const {
  const int a = static_cast<int>(childAlignment);
  return axis == 0 ? static_cast<float>(a % 3) * 0.5f : static_cast<float>(a / 3) * 0.5f;
}

// The caller passes the content size without padding, since padding is added here. In a rect 200
// wide with 10 left and right, content of 100 leaves a surplus of 80; centred, it starts at 10 +
// 40 = 50. Content that is too large makes the surplus negative, and centre or right alignment
// then moves the start back.
float LayoutGroup::GetStartOffset(int axis, float requiredSpaceWithoutPadding) const {
  const float required = requiredSpaceWithoutPadding + static_cast<float>(axis == 0 ? padding.horizontal() : padding.vertical());
  const float available = rect() ? component(rect()->rect().size(), axis) : 0;
  const float surplus = available - required;
  return static_cast<float>(axis == 0 ? padding.left : padding.top) + surplus * alignmentOnAxis(axis);
}

void LayoutGroup::SetChildAlongAxis(RectTransform* child, int axis, float pos, float size) {
  if (!child) return;
  // The size has to be read before the call below, which sets inset and size together.
  if (size < 0) size = component(child->sizeDelta(), axis);
  child->SetInsetAndSizeFromParentEdge(axis == 0 ? RectEdge::Left : RectEdge::Top, pos, size);
}

void HorizontalOrVerticalLayoutGroup::childSizes(RectTransform* child, int axis, bool control, bool forceExpand,
                                                 float& min, float& preferred, float& flexible) const {
  // A child whose size the group does not control counts with its present size as both min and
  // preferred, so it is never shrunk or stretched in the sums.
  if (!control) {
    min = component(child->sizeDelta(), axis);
    preferred = min;
    flexible = 0;
  } else {
    min = LayoutUtility::GetMinSize(child, axis);
    preferred = LayoutUtility::GetPreferredSize(child, axis);
    flexible = LayoutUtility::GetFlexibleSize(child, axis);
  }
  // Expansion gives each child a share of at least 1; a child that already reports 3 keeps its 3
  // and so takes three times as much.
  if (forceExpand) flexible = std::max(flexible, 1.0f);
}

void HorizontalOrVerticalLayoutGroup::CalcAlongAxis(int axis, bool isVertical) {
  const float combinedPadding = static_cast<float>(axis == 0 ? padding.horizontal() : padding.vertical());
  const bool control = axis == 0 ? childControlWidth : childControlHeight;
  const bool forceExpand = axis == 0 ? childForceExpandWidth : childForceExpandHeight;
  float totalMin = combinedPadding, totalPreferred = combinedPadding, totalFlexible = 0;
  // True when the axis runs across the group's direction: width (0) in a vertical group, height
  // (1) in a horizontal one. Across, children overlap in extent and the largest counts; along,
  // their sizes add up.
  const bool alongOtherAxis = isVertical != (axis == 1);
  const std::vector<RectTransform*> children = rectChildren();
  for (RectTransform* child : children) {
    float min = 0, preferred = 0, flexible = 0;
    childSizes(child, axis, control, forceExpand, min, preferred, flexible);
    if (alongOtherAxis) {
      totalMin = std::max(min + combinedPadding, totalMin);
      totalPreferred = std::max(preferred + combinedPadding, totalPreferred);
      totalFlexible = std::max(flexible, totalFlexible);
    } else {
      // Each child adds one spacing, so one too many is taken off after the loop. Two children of
      // min 30 and 50 with spacing 10 and padding 8 give 8 + 40 + 60 - 10 = 98.
      totalMin += min + spacing;
      totalPreferred += preferred + spacing;
      totalFlexible += flexible;
    }
  }
  if (!alongOtherAxis && !children.empty()) {
    totalMin -= spacing;
    totalPreferred -= spacing;
  }
  // A child's flexible or preferred size may leave the preferred sum below the minimum; the
  // interpolation in SetChildrenAlongAxis relies on preferred being at least min.
  totalPreferred = std::max(totalMin, totalPreferred);
  SetLayoutInputForAxis(totalMin, totalPreferred, totalFlexible, axis);
}

// Along the group's direction this uses the totals that CalcAlongAxis stored for the same axis, so
// that must run first. The child sizes are asked for again and must come out the same for the sums
// to match.
void HorizontalOrVerticalLayoutGroup::SetChildrenAlongAxis(int axis, bool isVertical) {
  if (!rect()) return;
  const float size = component(rect()->rect().size(), axis);
  const bool control = axis == 0 ? childControlWidth : childControlHeight;
  const bool forceExpand = axis == 0 ? childForceExpandWidth : childForceExpandHeight;
  const float alignment = alignmentOnAxis(axis);
  const bool alongOtherAxis = isVertical != (axis == 1);
  const std::vector<RectTransform*> children = rectChildren();
  if (alongOtherAxis) {
    const float inner = size - static_cast<float>(axis == 0 ? padding.horizontal() : padding.vertical());
    for (RectTransform* child : children) {
      float min = 0, preferred = 0, flexible = 0;
      childSizes(child, axis, control, forceExpand, min, preferred, flexible);
      const float upper = flexible > 0 ? size : preferred;
      // A flexible child fills the inner space, another stops at its preferred size, and neither
      // goes below its min. With size 200 and padding 20, a flexible child gets 180, a fixed one
      // preferring 50 gets 50, and one with min 250 gets 250 and sticks out.
      const float required = std::max(min, std::min(inner, std::max(min, upper)));
      const float start = GetStartOffset(axis, required);
      if (control) {
        SetChildAlongAxis(child, axis, start, required);
      } else {
        // The child keeps its size and is only shifted within the space reckoned for it, by the
        // same alignment that placed that space.
        const float offsetInCell = (required - component(child->sizeDelta(), axis)) * alignment;
        SetChildAlongAxis(child, axis, start + offsetInCell);
      }
    }
    return;
  }
  float pos = static_cast<float>(axis == 0 ? padding.left : padding.top);
  float flexibleMultiplier = 0;
  // Space beyond the preferred total goes either to flexible children or, if there are none, to
  // aligning the block as a whole. With size 300, preferred 200 and a flexible total of 2, each
  // unit of flexibility is worth 50.
  const float surplus = size - preferredSize(axis);
  if (surplus > 0) {
    if (flexibleSize(axis) == 0)
      pos = GetStartOffset(axis, preferredSize(axis) - static_cast<float>(axis == 0 ? padding.horizontal() : padding.vertical()));
    else if (flexibleSize(axis) > 0)
      flexibleMultiplier = surplus / flexibleSize(axis);
  }
  float minMaxLerp = 0;
  // The test avoids dividing by zero when min and preferred are equal. With min 100, preferred 200
  // and size 150 the factor is 0.5, so each child gets half of its own span; below the min it
  // stays 0 and the children overflow.
  if (minSize(axis) != preferredSize(axis))
    minMaxLerp = std::clamp((size - minSize(axis)) / (preferredSize(axis) - minSize(axis)), 0.0f, 1.0f);
  for (RectTransform* child : children) {
    float min = 0, preferred = 0, flexible = 0;
    childSizes(child, axis, control, forceExpand, min, preferred, flexible);
    float childSize = min + (preferred - min) * minMaxLerp;
    childSize += flexible * flexibleMultiplier;
    if (control) {
      SetChildAlongAxis(child, axis, pos, childSize);
    } else {
      const float offsetInCell = (childSize - component(child->sizeDelta(), axis)) * alignment;
      SetChildAlongAxis(child, axis, pos + offsetInCell);
    }
    // Advances by the reckoned size even for a child that keeps its own, so the cells stay in line
    // with the totals.
    pos += childSize + spacing;
  }
}

int GridLayoutGroup::count() const { return static_cast<int>(rectChildren().size()); }

void GridLayoutGroup::CalculateLayoutInputHorizontal() {
  const int n = count();
  const int fixed = std::max(1, constraintCount);
  int minColumns = 1, preferredColumns = 1;
  if (constraint == Constraint::FixedColumnCount) {
    minColumns = preferredColumns = fixed;
  } else if (constraint == Constraint::FixedRowCount) {
    // Division rounded up: 7 children in 3 rows need (7 + 2) / 3 = 3 columns.
    minColumns = preferredColumns = (n + fixed - 1) / fixed;
  } else {
    minColumns = 1;
    // Prefers a roughly square grid: 10 children give a root of about 3.16, hence 4 columns. The
    // minimum stays at one column.
    preferredColumns = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(n))));
  }
  // N columns have N - 1 gaps: 3 columns of 100 with spacing 10 take 320 plus padding. With no
  // columns only the padding is left, without a negative gap.
  auto space = [&](int columns) {
    return static_cast<float>(padding.horizontal()) +
           (columns > 0 ? (cellSize.x + spacing.x) * static_cast<float>(columns) - spacing.x : 0);
  };
  // The flexible size of -1 counts as unset in layoutProperty, so a grid asks for no share of
  // spare space by itself.
  SetLayoutInputForAxis(space(minColumns), space(preferredColumns), -1, 0);
}

void GridLayoutGroup::CalculateLayoutInputVertical() {
  const int n = count();
  const int fixed = std::max(1, constraintCount);
  int minRows = 0;
  if (constraint == Constraint::FixedColumnCount) {
    minRows = (n + fixed - 1) / fixed;
  } else if (constraint == Constraint::FixedRowCount) {
    minRows = fixed;
  } else {
    // The free form wraps at the present width, so this must run after the horizontal control step
    // has settled it.
    const float width = rect() ? rect()->rect().width : 0;
    const float step = cellSize.x + spacing.x;
    // Adding one spacing makes up for the last cell having no gap after it: width 320, cells of
    // 100 and spacing 10 give 330 / 110 = 3. The small 0.001 keeps an exact fit from losing a
    // column to rounding. A step of zero or less puts all children in one row.
    const int perRow = step <= 0 ? std::max(1, n)
                                 : std::max(1, static_cast<int>(std::floor((width - static_cast<float>(padding.horizontal()) +
                                                                            spacing.x + 0.001f) / step)));
    // Rounds up, so a part-filled row counts as a whole one; with no children there are no rows
    // and the height is the padding alone.
    minRows = (n + perRow - 1) / perRow;
  }
  const float space = static_cast<float>(padding.vertical()) +
                      (minRows > 0 ? (cellSize.y + spacing.y) * static_cast<float>(minRows) - spacing.y : 0);
  SetLayoutInputForAxis(space, space, -1, 1);
}

void GridLayoutGroup::SetCellsAlongAxis(int axis) {
  const std::vector<RectTransform*> children = rectChildren();
  if (axis == 0) {
    // Cells take the cell size; the vertical pass places them.
    for (RectTransform* child : children) {
      // With both anchors on the same point, the parent's top left corner, the size delta is the
      // cell's actual size, whatever size the parent has.
      child->setAnchorMin({0, 1});
      child->setAnchorMax({0, 1});
      child->setSizeDelta(cellSize);
    }
    return;
  }
  if (!rect()) return;
  const int n = static_cast<int>(children.size());
  const float width = rect()->rect().width, height = rect()->rect().height;
  const int fixed = std::max(1, constraintCount);
  int cellCountX = 1, cellCountY = 1;
  auto fit = [](float avail, float cell, float gap) {
    const float step = cell + gap;
    if (step <= 0) return INT_MAX;
    return std::max(1, static_cast<int>(std::floor((avail + gap + 0.001f) / step)));
  };
  if (constraint == Constraint::FixedColumnCount) {
    cellCountX = fixed;
    // Rounds up: 7 children in 3 columns give 2 + 1 = 3 rows. With no more children than columns,
    // the single row set above stands.
    if (n > cellCountX) cellCountY = n / cellCountX + (n % cellCountX > 0 ? 1 : 0);
  } else if (constraint == Constraint::FixedRowCount) {
    cellCountY = fixed;
    if (n > cellCountY) cellCountX = n / cellCountY + (n % cellCountY > 0 ? 1 : 0);
  } else {
    cellCountX = fit(width - static_cast<float>(padding.horizontal()), cellSize.x, spacing.x);
    cellCountY = fit(height - static_cast<float>(padding.vertical()), cellSize.y, spacing.y);
  }
  // Splits the corner into a right flag and a bottom flag: UpperRight (1) gives 1 and 0, LowerLeft
  // (2) gives 0 and 1.
  const int cornerX = static_cast<int>(startCorner) % 2, cornerY = static_cast<int>(startCorner) / 2;
  int perMainAxis = std::max(1, startAxis == Axis::Horizontal ? cellCountX : cellCountY);
  const int lines = std::max(1, (n + perMainAxis - 1) / perMainAxis);
  int actualX = 1, actualY = 1;
  if (startAxis == Axis::Horizontal) {
    // Cuts the block down to the cells in use, so alignment works on what is visible: 2 children
    // in a grid with room for 5 columns are centred as a block of 2.
    actualX = std::clamp(cellCountX, 1, std::max(1, n));
    actualY = std::clamp(cellCountY, 1, lines);
  } else {
    actualY = std::clamp(cellCountY, 1, std::max(1, n));
    actualX = std::clamp(cellCountX, 1, lines);
  }
  const Vector2 required{static_cast<float>(actualX) * cellSize.x + static_cast<float>(actualX - 1) * spacing.x,
                         static_cast<float>(actualY) * cellSize.y + static_cast<float>(actualY - 1) * spacing.y};
  // GetStartOffset adds the padding itself, so `required` holds only cells and the gaps between
  // them.
  const Vector2 start{GetStartOffset(0, required.x), GetStartOffset(1, required.y)};
  for (int i = 0; i < n; ++i) {
    int posX = 0, posY = 0;
    if (startAxis == Axis::Horizontal) {
      // The index runs along the start axis first: with 3 to a line, child 4 lands in column 1 of
      // row 1, or in row 1 of column 1 when the grid fills vertically.
      posX = i % perMainAxis;
      posY = i / perMainAxis;
    } else {
      posX = i / perMainAxis;
      posY = i % perMainAxis;
    }
    // Mirrors the position inside the block for a right or bottom start: column 0 of 3 becomes
    // column 2.
    if (cornerX == 1) posX = actualX - 1 - posX;
    if (cornerY == 1) posY = actualY - 1 - posY;
    SetChildAlongAxis(children[static_cast<size_t>(i)], 0, start.x + (cellSize.x + spacing.x) * static_cast<float>(posX),
                      cellSize.x);
    SetChildAlongAxis(children[static_cast<size_t>(i)], 1, start.y + (cellSize.y + spacing.y) * static_cast<float>(posY),
                      cellSize.y);
  }
}

void ContentSizeFitter::fit(int axis) {
  const FitMode mode = axis == 0 ? horizontalFit : verticalFit;
  RectTransform* r = gameObject().rectTransform();
  if (mode == FitMode::Unconstrained || !r) return;
  // Asks for the sizes reported on the fitter's own object, which may be those of a Text or of a
  // group beside it. If nothing there reports a size, the result is 0 and the rect collapses on
  // this axis.
  const float size = mode == FitMode::MinSize ? LayoutUtility::GetMinSize(r, axis) : LayoutUtility::GetPreferredSize(r, axis);
  r->SetSizeWithCurrentAnchors(axis == 0 ? RectAxis::Horizontal : RectAxis::Vertical, size);
}

// ---- sizes ----

float LayoutUtility::GetMinSize(const RectTransform* rect, int axis) { return layoutProperty(rect, axis, 0, 0); }

float LayoutUtility::GetPreferredSize(const RectTransform* rect, int axis) {
  return std::max(layoutProperty(rect, axis, 0, 0), layoutProperty(rect, axis, 1, 0));
}

float LayoutUtility::GetFlexibleSize(const RectTransform* rect, int axis) { return layoutProperty(rect, axis, 2, 0); }

// Example: font size 20, line spacing 1 and width 100, with one line measuring 250 and one
// measuring 60. The first counts as 3 lines, the second as 1, so the height is 4 x 20 = 80.
float LayoutUtility::TextPreferredHeight(const Text& text) {
  const float lineHeight = static_cast<float>(text.fontSize) * text.lineSpacing;
  const RectTransform* r = text.gameObject().rectTransform();
  const float width = r ? r->rect().width : 0;
  // A rect without width cannot wrap; the test also keeps the division below from dividing by
  // zero.
  const bool wraps = text.horizontalOverflow == HorizontalWrapMode::Wrap && width > 0;
  int lines = 0;
  Text one;  // measures one line at a time, with the label's font settings
  one.font = text.font;
  one.fontSize = text.fontSize;
  one.fontStyle = text.fontStyle;
  one.supportRichText = text.supportRichText;
  size_t start = 0;
  for (;;) {
    const size_t end = text.text.find('\n', start);
    one.text = text.text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const float w = one.preferredWidth();
    // Wrapped lines are estimated from the measured width, without looking at where words break.
    // An empty line still counts as one.
    lines += wraps && w > width ? static_cast<int>(std::ceil(w / width)) : 1;
    if (end == std::string::npos) break;
    // After a closing newline the next round measures an empty rest, so "a\n" counts as two lines.
    start = end + 1;
  }
  if (text.text.empty()) lines = 1;
  return static_cast<float>(lines) * lineHeight;
}

Vector2 LayoutUtility::ImagePreferredSize(const Image& image) {
  // A picture set on the image wins over the sprite name, which is looked up only when it is not
  // empty.
  if (std::shared_ptr<Sprite> p = image.picture()) return p->rect.size();
  if (std::shared_ptr<Sprite> p = image.sprite.empty() ? nullptr : Sprite::FindLoaded(image.sprite)) return p->rect.size();
  return {};
}

// ---- rebuilder ----

void LayoutRebuilder::ForceRebuildLayoutImmediate(RectTransform* rect) {
  if (!rect) return;
  calculate(rect, 0);
  control(rect, 0);
  // Heights are gathered only now because wrapped texts and free-form grids read the widths that
  // the step before has set. Swapping the axes would size them from stale widths.
  calculate(rect, 1);
  control(rect, 1);
  // Whatever this rebuild laid out is current now: the live controllers of
  // the rect's subtree, found by walking it (the rebuild walked it already).
  std::vector<GameObject*> tree;
  rect->gameObject().collectTree(false, tree);
  for (GameObject* g : tree)
    g->forEachComponent([](Component* component) {
      auto* c = dynamic_cast<LayoutController*>(component);
      if (!c || !c->isActiveAndEnabled()) return;
      // Taken after both axes are done, so the stored size is the final one; otherwise the next
      // pass would see a difference and rebuild again.
      Signature s = signatureOf(*c);
      c->seenSize_ = s.size;
      c->seenTexts_ = s.texts;
      c->seenChildren_ = std::move(s.children);
    });
}

void LayoutRebuilder::MarkLayoutForRebuild(RectTransform* rect) {
  if (!rect) return;
  RectTransform* root = rect;
  // Climbs only through an unbroken chain of parents with an active group. A label in a vertical
  // group inside a horizontal group queues the horizontal one; a plain panel between the two would
  // end the climb at the vertical one.
  for (Transform* p = rect->parent(); p; p = p->parent()) {
    auto* r = dynamic_cast<RectTransform*>(p);
    if (!r) break;
    bool group = false;
    for (LayoutGroup* g : r->gameObject().GetComponents<LayoutGroup>()) group = group || g->isActiveAndEnabled();
    if (!group) break;
    root = r;
  }
  if (!isQueued(root)) queued().emplace_back(root);
}

bool LayoutRebuilder::isQueued(const RectTransform* rect) {
  for (const Handle<RectTransform>& h : queued())
    if (h.get() == rect) return true;
  return false;
}

void LayoutRebuilder::RunLayoutPass() {
  // Controllers whose rect or children changed join the queue.
  std::vector<Handle<LayoutController>> live = liveControllers();
  // Walks a copy of the list, so the loop does not depend on the shared one staying unchanged.
  for (Handle<LayoutController>& h : live) {
    LayoutController* c = h.get();
    if (!c || !c->isActiveAndEnabled()) continue;
    Signature s = signatureOf(*c);
    // The seen size starts at -1, -1, so a controller that no rebuild has recorded yet normally
    // differs here and gets queued. What is queued is its outermost group, which may lie further
    // up.
    if (!(s.size == c->seenSize_) || s.texts != c->seenTexts_ || s.children != c->seenChildren_) MarkLayoutForRebuild(c->gameObject().rectTransform());
  }
  // A rebuild may queue more (an element enabled by a listener); those wait for the next pass.
  std::vector<Handle<RectTransform>> queue;
  // The swap leaves the shared queue empty, so marks made during the rebuilds below start a fresh
  // list and cannot disturb this loop.
  queue.swap(queued());
  // Outer rects first, so an inner one rebuilt after them sees their sizes.
  // Each rect's depth is counted once; rects gone since they were queued drop out.
  std::vector<std::pair<int, Handle<RectTransform>>> now;
  for (Handle<RectTransform>& h : queue)
    if (const RectTransform* r = h.get()) {
      int d = 0;
      for (const Transform* p = r->parent(); p; p = p->parent()) ++d;
      now.emplace_back(d, std::move(h));
    }
  // Compares depths only; the stable sort keeps rects of equal depth in the order they were
  // queued.
  std::stable_sort(now.begin(), now.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [depth, h] : now)
    if (RectTransform* r = h.get()) ForceRebuildLayoutImmediate(r);
}

}  // namespace engine
