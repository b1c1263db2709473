// The address test panel.
#include "launcher/TestPanel.h"

#include <string>

#include "core/AppConst.h"
#include "engine/Canvas.h"
#include "engine/GameObject.h"
#include "engine/RectTransform.h"
#include "engine/UIButton.h"
#include "engine/UIComponents.h"
#include "engine/UIControls.h"
#include "launcher/Main.h"

using engine::GameObject;
using engine::RectTransform;

namespace {

// Builds a small overlay canvas with two address fields and a start button, and keeps the fields
// in step with AppConst. Typing writes straight into AppConst::HttpAddress or AppConst::WebUrl,
// while Place copies the current values back and positions the controls. Create doesn't position
// them, so Place must run before the layout is right.
GameObject* child(const char* name, GameObject* parent) {
  GameObject* g = GameObject::Create(name, engine::TransformKind::Rect);
  g->transform().SetParent(&parent->transform(), false);
  return g;
}

// A label filling its parent.
engine::Text* fill(GameObject* parent, const std::string& text, int size, engine::Color color, engine::TextAnchor at) {
  GameObject* g = child("Text", parent);
  RectTransform* r = g->rectTransform();
  r->setAnchorMin({0, 0});
  r->setAnchorMax({1, 1});
  // With the anchors stretched to the parent's corners, this size is relative: the label is 16
  // units narrower than its parent and equally tall.
  r->setSizeDelta({-16, 0});
  auto* t = g->AddComponent<engine::Text>();
  t->text = text;
  t->fontSize = size;
  t->color = color;
  t->alignment = at;
  // Lets clicks pass through the label to the field or button behind it.
  t->raycastTarget = false;
  return t;
}

engine::InputField* field(const char* name, GameObject* parent, std::string* target) {
  GameObject* g = child(name, parent);
  g->AddComponent<engine::Image>()->color = {1, 1, 1, 0.92f};
  fill(g, "", 24, {0.1f, 0.1f, 0.1f, 1}, engine::TextAnchor::MiddleLeft);
  auto* f = g->AddComponent<engine::InputField>();
  // Matches the child name that fill gives its label.
  f->textComponent = "Text";
  f->SetTextWithoutNotify(*target);
  // Keeps the raw pointer for as long as the field lives, so the target must outlive it; Create
  // passes static strings.
  f->onValueChanged.AddListener([target](const std::string& text) { *target = text; });
  return f;
}

// The GUI rect (top-left origin, y down) on the screen-sized overlay canvas.
void place(engine::Component* c, const engine::Rect& gui) {
  if (!c) return;
  RectTransform* r = c->gameObject().rectTransform();
  r->setAnchorMin({0, 1});
  r->setAnchorMax({0, 1});
  r->setPivot({0, 1});
  r->setSizeDelta({gui.width, gui.height});
  // The canvas's y axis points up, so a GUI y of 100 becomes -100 from the top edge.
  r->setAnchoredPosition({gui.x, -gui.y});
}

void showUnlessEditing(engine::InputField* f, const std::string& value) {
  // A focused field is left alone so that the player's typing isn't replaced. Setting without
  // notification keeps the update from being written back through the listener.
  if (f && !f->isFocused() && f->text() != value) f->SetTextWithoutNotify(value);
}

}  // namespace

TestPanel* TestPanel::Create(Main& launcher) {
  GameObject* root = GameObject::Create("TestPanel", engine::TransformKind::Rect);
  auto* canvas = root->AddComponent<engine::Canvas>();
  canvas->renderMode = engine::RenderMode::ScreenSpaceOverlay;
  canvas->sortingOrder = kSortingOrder;
  auto* panel = root->AddComponent<TestPanel>();
  panel->httpAddress_ = field("HttpAddress", root, &AppConst::HttpAddress);
  panel->webUrl_ = field("WebUrl", root, &AppConst::WebUrl);

  GameObject* start = child("Start", root);
  start->AddComponent<engine::Image>()->color = {0.2f, 0.45f, 0.8f, 1};
  fill(start, "开 始", 30, engine::Color::white(), engine::TextAnchor::MiddleCenter);
  auto* button = start->AddComponent<engine::UIButton>();
  // The click handler holds a handle, not a pointer, so a click after the launcher is gone does
  // nothing.
  engine::Handle<Main> owner(&launcher);
  button->onClick.AddListener([owner] {
    if (Main* m = owner.get()) m->PressTestPanelStart();
  });
  panel->start_ = button;
  return panel;
}

engine::InputField* TestPanel::httpAddressField() const { return httpAddress_.get(); }
engine::InputField* TestPanel::webUrlField() const { return webUrl_.get(); }
engine::UIButton* TestPanel::startButton() const { return start_.get(); }

void TestPanel::Place(const Main::TestPanelLayout& layout) {
  // All three handles may be empty by now; the helpers skip a null control.
  place(httpAddress_.get(), layout.httpAddressField);
  place(webUrl_.get(), layout.webUrlField);
  place(start_.get(), layout.startButton);
  showUnlessEditing(httpAddress_.get(), AppConst::HttpAddress);
  showUnlessEditing(webUrl_.get(), AppConst::WebUrl);
}
