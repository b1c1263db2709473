// Pointer handler components, raycasts through the filters and canvas
// groups of a graphic's parents, and graphic meshes with mesh effects.
#include <functional>
#include <string>
#include <vector>

#include "engine/Canvas.h"
#include "engine/CanvasGroup.h"
#include "engine/EventHandlers.h"
#include "engine/EventSystem.h"
#include "engine/Input.h"
#include "engine/RectTransform.h"
#include "engine/RectTransformUtility.h"
#include "engine/Screen.h"
#include "engine/UIButton.h"
#include "engine/UIComponents.h"
#include "engine/UIMesh.h"
#include "loop_fixture.h"

using namespace engine;

namespace {

// Notes every pointer event it hears as its event type's number.
class Listener final : public Component,
                       public IPointerDownHandler,
                       public IPointerUpHandler,
                       public IPointerClickHandler,
                       public IBeginDragHandler,
                       public IDragHandler,
                       public IEndDragHandler,
                       public IDropHandler {
 public:
  // Must be set before the first event arrives, since the handlers write through it unchecked. The
  // vector belongs to the test.
  std::vector<int>* heard = nullptr;
  void OnPointerDown(PointerEventData&) override { heard->push_back(2); }
  void OnPointerUp(PointerEventData&) override { heard->push_back(3); }
  void OnPointerClick(PointerEventData&) override { heard->push_back(4); }
  void OnDrag(PointerEventData&) override { heard->push_back(5); }
  void OnDrop(PointerEventData&) override { heard->push_back(6); }
  void OnBeginDrag(PointerEventData&) override { heard->push_back(13); }
  void OnEndDrag(PointerEventData&) override { heard->push_back(14); }
};

// Refuses every point.
class Wall final : public Component, public RaycastFilter {
 public:
  bool IsRaycastLocationValid(Vector2, const Camera*) const override { return false; }
};

class UIHandlersTest : public enginetest::EngineTest {
 public:
  // Also called in the middle of a test to rebuild the scene, which is why it resets clicks as
  // well as creating the objects.
  void SetUp() override {
    EngineTest::SetUp();
    clicks = 0;
    // Comes before the canvas layout, which uses the screen size. The pixel numbers in these tests
    // all follow from the centre (667, 375).
    Screen::setSize(1334, 750);
    canvas = GameObject::Create("Canvas", TransformKind::Rect);
    canvas->AddComponent<Canvas>()->UpdateLayout();
    // 200 x 80 at the centre: pixels 567..767 x 335..415.
    button = rect(canvas, "Button", {200, 80}, {0, 0});
    button->AddComponent<Image>();
    button->AddComponent<UIButton>()->onClick.AddListener([this] { ++clicks; });
  }
  // `at` counts from the parent's centre. On the canvas, {-400, 0} puts the middle at x = 667 -
  // 400 = 267, so a width of 100 covers 217..317.
  static GameObject* rect(GameObject* parent, const std::string& name, Vector2 size, Vector2 at) {
    GameObject* g = GameObject::Create(name, TransformKind::Rect);
    g->transform().SetParent(&parent->transform(), false);
    g->rectTransform()->setSizeDelta(size);
    g->rectTransform()->setAnchoredPosition(at);
    return g;
  }
  GameObject* canvas = nullptr;
  GameObject* button = nullptr;
  int clicks = 0;
};

TEST_F(UIHandlersTest, HandlerComponentsHearPressesDragsAndDrops) {
  GameObject* item = rect(canvas, "Item", {100, 100}, {-400, 0});  // pixels 217..317 x 325..425
  item->AddComponent<Image>();
  GameObject* slot = rect(canvas, "Slot", {100, 100}, {400, 0});  // pixels 1017..1117
  slot->AddComponent<Image>();
  std::vector<int> itemHeard, slotHeard;
  item->AddComponent<Listener>()->heard = &itemHeard;
  slot->AddComponent<Listener>()->heard = &slotHeard;

  Input::tap({267, 375});
  step(3);
  EXPECT_EQ(itemHeard, (std::vector<int>{2, 3, 4}));

  itemHeard.clear();
  // From the middle of the item to the middle of the slot in four moves, which appear below as
  // four drag events (5).
  Input::drag({267, 375}, {1067, 375}, 4);
  step(7);
  // The release (3) comes before the end of the drag (14), and there is no click (4) because the
  // press turned into a drag.
  EXPECT_EQ(itemHeard, (std::vector<int>{2, 13, 5, 5, 5, 5, 3, 14}));
  // The slot hears the drop alone; the other events stay with the item that was pressed, even when
  // the pointer is over the slot.
  EXPECT_EQ(slotHeard, (std::vector<int>{6}));

  // A child without handlers passes the press up to the item.
  itemHeard.clear();
  // Covers 247..287 x 355..395, so the tap now lands on the icon first.
  rect(item, "Icon", {40, 40}, {0, 0})->AddComponent<Image>();
  Input::tap({267, 375});
  step(3);
  EXPECT_EQ(itemHeard, (std::vector<int>{2, 3, 4}));
}

TEST_F(UIHandlersTest, ParentsFiltersAndCanvasGroupsDecideWhatCatchesATap) {
  // The expected clicks tell who got the tap: 1 means it reached the button, 0 that something else
  // caught it or nothing did.
  struct Case {
    const char* what;
    std::function<void(UIHandlersTest&)> arrange;
    int clicks;
  };
  // A full-screen cover (on top of the button) inside a holder object.
  auto cover = [](UIHandlersTest& t) {
    GameObject* holder = rect(t.canvas, "Holder", {0, 0}, {0, 0});
    // Anchors on opposite corners with a size of zero stretch the rect over its whole parent. The
    // holder needs this too, or the cover inside it would have no area.
    holder->rectTransform()->setAnchorMin({0, 0});
    holder->rectTransform()->setAnchorMax({1, 1});
    GameObject* g = rect(holder, "Cover", {0, 0}, {0, 0});
    g->rectTransform()->setAnchorMin({0, 0});
    g->rectTransform()->setAnchorMax({1, 1});
    g->AddComponent<Image>();
    return g;
  };
  // The lambdas take the fixture as auto&, so member templates called through it need the
  // `template` keyword.
  const Case cases[] = {
      {"the cover catches the tap", [&](auto& t) { cover(t); }, 0},
      {"a filter on the cover's parent lets it through",
       [&](auto& t) { cover(t)->parentObject()->template AddComponent<Wall>(); }, 1},
      {"a disabled filter does not",
       [&](auto& t) { cover(t)->parentObject()->template AddComponent<Wall>()->setEnabled(false); }, 0},
      {"a group above that does not block raycasts lets it through",
       [&](auto& t) { cover(t)->parentObject()->template AddComponent<CanvasGroup>()->blocksRaycasts = false; }, 1},
      {"so does one on the cover itself",
       [&](auto& t) { cover(t)->template AddComponent<CanvasGroup>()->blocksRaycasts = false; }, 1},
      {"a group that ignores its parents' groups hides the one above",
       [&](auto& t) {
         GameObject* c = cover(t);
         c->parentObject()->template AddComponent<CanvasGroup>()->blocksRaycasts = false;
         // The search for groups stops at this one, which still blocks raycasts, so the parent's
         // setting is never reached and the cover catches the tap.
         c->template AddComponent<CanvasGroup>()->ignoreParentGroups = true;
       },
       0},
      {"a filter above a canvas that sorts on its own does not count",
       [&](auto& t) {
         GameObject* c = cover(t);
         auto* own = c->template AddComponent<Canvas>();
         // Ends the walk up the parents at the cover itself, so the filter on the holder is not
         // asked and the cover still catches the tap.
         own->overrideSorting = true;
         c->parentObject()->template AddComponent<Wall>();
       },
       0},
      {"a button under a group that does not block is not hit",
       [&](auto& t) { t.button->template AddComponent<CanvasGroup>()->blocksRaycasts = false; }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a clean scene, as a cover left from the one before would catch the tap.
    // Tearing down first pairs with the SetUp that the test framework ran, and its own final
    // TearDown pairs with the last SetUp here.
    TearDown();
    SetUp();
    c.arrange(*this);
    // The middle of the button, which the full-screen cover also contains.
    Input::tap({667, 375});
    step(3);
    EXPECT_EQ(clicks, c.clicks);
  }
}

TEST_F(UIHandlersTest, ScreenPointsMeetRectanglesOnTheirEdges) {
  const RectTransform& r = *button->rectTransform();
  struct Case {
    Vector2 at;
    bool inside;
  };
  // Both corners count as inside, so the edges are inclusive; a tenth of a pixel beyond the left
  // edge or the 415 edge is already outside.
  for (const Case& c : {Case{{667, 375}, true}, Case{{567, 335}, true}, Case{{767, 415}, true},
                        Case{{566.9f, 375}, false}, Case{{667, 415.1f}, false}}) {
    SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
    EXPECT_EQ(RectTransformUtility::RectangleContainsScreenPoint(r, c.at, nullptr), c.inside);
  }
  Vector2 local;
  ASSERT_TRUE(RectTransformUtility::ScreenPointToLocalPointInRectangle(r, {577, 345}, nullptr, local));
  // Measured from the middle of the rectangle: 577 - 667 = -90 and 345 - 375 = -30.
  EXPECT_EQ(local, Vector2(-90, -30));
}

// Recolours every vertex; counts its calls.
class Paint final : public BaseMeshEffect {
 public:
  Color to = Color::red();
  int calls = 0;
  // Each vertex is copied out, changed and written back under the same index. Without the
  // SetUIVertex call only the local copy would change.
  void ModifyMesh(VertexHelper& vh) override {
    ++calls;
    for (int i = 0; i < vh.currentVertCount(); ++i) {
      UIVertex v;
      vh.PopulateUIVertex(v, i);
      v.color = to;
      vh.SetUIVertex(v, i);
    }
  }
};

TEST_F(UIHandlersTest, GraphicsBuildTheirMeshOnceUntilSomethingChanges) {
  Image* image = button->GetComponent<Image>();
  const VertexHelper& first = image->mesh();
  // Four shared corners and six indices make two triangles; the stream below spells them out as
  // one vertex per index.
  ASSERT_EQ(first.currentVertCount(), 4);
  ASSERT_EQ(first.currentIndexCount(), 6);
  std::vector<UIVertex> stream;
  first.GetUIVertexStream(stream);
  // Positions are relative to the rect's middle, so 200 x 80 gives corners at plus and minus 100
  // and 40.
  EXPECT_EQ(stream[0].position, Vector3(-100, -40, 0));
  EXPECT_EQ(stream[2].position, Vector3(100, 40, 0));
  image->mesh();
  // Two calls but one build: the mesh is kept while nothing changes. Below, a new size and a new
  // colour each cost exactly one more.
  EXPECT_EQ(image->meshRebuilds(), 1);

  button->rectTransform()->setSizeDelta({300, 80});
  image->mesh();
  EXPECT_EQ(image->meshRebuilds(), 2);
  image->color = Color::blue();
  image->mesh();
  EXPECT_EQ(image->meshRebuilds(), 3);

  // An effect added recolours the next build; switching it off rebuilds without it.
  Paint* paint = button->AddComponent<Paint>();
  image->mesh().GetUIVertexStream(stream);
  EXPECT_EQ(stream[0].color, Color::red());
  paint->setEnabled(false);
  image->mesh().GetUIVertexStream(stream);
  EXPECT_EQ(stream[0].color, Color::blue());
  // The effect ran in the first of the two builds only. The second started again from the image's
  // own blue, so no red was left over.
  EXPECT_EQ(paint->calls, 1);
}

TEST_F(UIHandlersTest, ATextsMeshHasOneQuadPerVisibleCharacterInTheEnginesOrder) {
  GameObject* g = rect(canvas, "Label", {200, 40}, {0, 0});
  Text* text = g->AddComponent<Text>();
  // The expected positions depend on this size: a character is 10 wide and 20 high here.
  text->fontSize = 20;
  text->text = "a <b>b</b> c";
  std::vector<UIVertex> stream;
  text->mesh().GetUIVertexStream(stream);
  ASSERT_EQ(stream.size(), 18u);  // a, b and c; tags and blanks make none
  // top-left, top-right, bottom-right, bottom-right, bottom-left, top-left
  EXPECT_EQ(stream[0].position, Vector3(-100, 20, 0));
  EXPECT_EQ(stream[1].position, Vector3(-90, 20, 0));
  EXPECT_EQ(stream[2].position, Vector3(-90, 0, 0));
  EXPECT_EQ(stream[3].position, Vector3(-90, 0, 0));
  EXPECT_EQ(stream[4].position, Vector3(-100, 0, 0));
  EXPECT_EQ(stream[5].position, Vector3(-100, 20, 0));
  // The blank makes no quad but still takes its width: -100 + 2 * 10 = -80. The tag takes none.
  EXPECT_EQ(stream[6].position.x, -80);  // "b" after the blank
  text->mesh();
  EXPECT_EQ(text->meshRebuilds(), 1);
  text->text = "abcd";
  text->mesh().GetUIVertexStream(stream);
  // Four characters of six vertices. The stream is replaced and not added to, or the earlier 18
  // would still be in it.
  EXPECT_EQ(stream.size(), 24u);
}

}  // namespace
