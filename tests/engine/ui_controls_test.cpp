// The value controls and the event trigger: what their synthetic input
// changes and reports, what they refuse, and how scene files describe them.
#include <memory>
#include <string>
#include <vector>

#include "engine/ComponentRegistry.h"
#include "engine/EventTrigger.h"
#include "engine/Lifetime.h"
#include "engine/SceneLoader.h"
#include "engine/UIComponents.h"
#include "engine/UIControls.h"
#include "engine/UIRegistry.h"
#include "loop_fixture.h"

using namespace engine;
using enginetest::EngineTest;

namespace {

// Drives toggles, scroll views, dropdowns, input fields and event triggers by calling their own
// methods, then checks three things: the state left behind, the returned bool and what the
// listeners recorded. A test usually builds a fresh control with make(), hooks a listener that
// writes to a local vector or counter, and replays a short run of calls whose expected record is
// traced at the end. A refused call must return false and leave the state alone. The derived
// fixture further down adds component registration, so the same controls can be built from JSON
// templates and copied.
class UIControls : public EngineTest {
 protected:
  // Puts the control on a new rect object with no parent or canvas, because these tests call the
  // control directly instead of going through screen positions.
  template <class T>
  T* make(const std::string& name = "Control") {
    GameObject* g = GameObject::Create(name, TransformKind::Rect);
    return g->AddComponent<T>();
  }
};

// Ways a control stops taking synthetic input.
enum class Off { NotInteractable, Disabled, Inactive };

// Each case acts at a different level: a flag on the control, the enabled state of the component,
// or the active state of the whole object. T must have a public interactable member, so this does
// not fit every component.
template <class T>
void switchOff(T* c, Off how) {
  switch (how) {
    case Off::NotInteractable: c->interactable = false; break;
    case Off::Disabled: c->setEnabled(false); break;
    case Off::Inactive: c->gameObject().SetActive(false); break;
  }
}

// Listed by hand: a value added to Off is not tried by the loops until it is added here too.
constexpr Off kOffs[] = {Off::NotInteractable, Off::Disabled, Off::Inactive};

// Trace from the initial on state: two clicks report false then true, setting true again is
// silent, the quiet set is silent, and the last set reports true.
TEST_F(UIControls, ToggleTapsFlipAndReportWhileCodeChangesReportOnlyRealChanges) {
  Toggle* t = make<Toggle>();
  std::vector<bool> heard;
  t->onValueChanged.AddListener([&](bool on) { heard.push_back(on); });
  EXPECT_TRUE(t->isOn());
  EXPECT_TRUE(t->Click());
  EXPECT_TRUE(t->Click());
  t->setIsOn(true);  // already on
  // Leaves the toggle off without a report, which is what makes the next setIsOn(true) a real
  // change and gives the third entry.
  t->SetIsOnWithoutNotify(false);
  t->setIsOn(true);
  EXPECT_EQ(heard, (std::vector<bool>{false, true, true}));

  // A new toggle for each way, so that one refusal cannot be caused by the way tried before it.
  for (Off how : kOffs) {
    Toggle* off = make<Toggle>();
    int calls = 0;
    off->onValueChanged.AddListener([&](bool) { ++calls; });
    switchOff(off, how);
    EXPECT_FALSE(off->Click()) << static_cast<int>(how);
    EXPECT_TRUE(off->isOn());
    EXPECT_EQ(calls, 0);
  }
}

// Three changes are heard: the clamped set to (1, 0), the scroll to (1, 0.25) and the NaN set to
// (0, 0.5).
TEST_F(UIControls, ScrollPositionStaysInsideTheViewAndMovesOnlyAlongScrollingAxes) {
  ScrollRect* s = make<ScrollRect>();
  std::vector<Vector2> heard;
  s->onValueChanged.AddListener([&](Vector2 p) { heard.push_back(p); });
  EXPECT_EQ(s->normalizedPosition(), Vector2(0, 1));
  s->setNormalizedPosition({1.5f, -2});
  EXPECT_EQ(s->normalizedPosition(), Vector2(1, 0));
  s->setNormalizedPosition({1, 0});  // no change, nothing heard
  s->horizontal = false;
  // With horizontal off the -0.5 is dropped and x stays 1, while y goes from 0 to 0.25. The call
  // still succeeds because one axis moved.
  EXPECT_TRUE(s->Scroll({-0.5f, 0.25f}));
  EXPECT_EQ(s->normalizedPosition(), Vector2(1, 0.25f));
  // NaN compares false with everything, so a plain range check can let it through; here it must
  // become 0. The set also moves x from 1 to 0 although horizontal is still off: that flag limits
  // Scroll, not positions set by code.
  s->setNormalizedPosition({std::nanf(""), 0.5f});
  EXPECT_EQ(s->normalizedPosition(), Vector2(0, 0.5f));
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[1], Vector2(1, 0.25f));

  s->gameObject().SetActive(false);
  EXPECT_FALSE(s->Scroll({0, 0.1f}));
}

TEST_F(UIControls, ScrollContentIsFoundByPath) {
  ScrollRect* s = make<ScrollRect>("View");
  GameObject* content = GameObject::Create("Content", TransformKind::Rect);
  content->transform().SetParent(&s->transform());
  // The child is already in place, but without a path nothing is looked up, not even a child with
  // a likely name.
  EXPECT_EQ(s->contentRectTransform(), nullptr);
  s->content = "Content";
  EXPECT_EQ(s->contentRectTransform(), content->rectTransform());
}

TEST_F(UIControls, DropdownValueStaysOnAnOptionAndTheCaptionShowsIt) {
  Dropdown* d = make<Dropdown>("Pick");
  GameObject* label = GameObject::Create("Label", TransformKind::Rect);
  label->transform().SetParent(&d->transform());
  Text* caption = label->AddComponent<Text>();
  d->captionText = "Label";
  std::vector<int> heard;
  d->onValueChanged.AddListener([&](int v) { heard.push_back(v); });

  d->setValue(2);  // no options yet: ignored
  EXPECT_EQ(d->value(), 0);
  // Adding options refreshes the caption at once: value 0 now has the text "en", with no setValue
  // call.
  d->AddOptions({"en", "ar", "th"});
  EXPECT_EQ(caption->text, "en");
  // With three options the last index is 2, so 7 is clamped to 2 and reported as 2.
  d->setValue(7);
  EXPECT_EQ(d->value(), 2);
  EXPECT_EQ(caption->text, "th");
  d->setValue(2);  // same: nothing heard
  // Select stands for a user's pick and refuses an index outside the options, where setValue
  // clamps it.
  EXPECT_FALSE(d->Select(3));
  EXPECT_FALSE(d->Select(-1));
  EXPECT_TRUE(d->Select(1));
  // Only the clamped 7 and the accepted Select(1) were real changes. The check comes before
  // ClearOptions, so it says nothing about whether clearing is reported.
  EXPECT_EQ(heard, (std::vector<int>{2, 1}));
  d->ClearOptions();
  EXPECT_EQ(d->value(), 0);
  EXPECT_EQ(caption->text, "");

  for (Off how : kOffs) {
    Dropdown* off = make<Dropdown>();
    off->AddOptions({"a", "b"});
    switchOff(off, how);
    // Index 1 exists and differs from the current 0, so the switched-off state is the only reason
    // left to refuse.
    EXPECT_FALSE(off->Select(1)) << static_cast<int>(how);
    EXPECT_EQ(off->value(), 0);
  }
}

TEST_F(UIControls, TypingReportsEveryKeystrokeAndTheEndOfTheEditOnce) {
  InputField* f = make<InputField>();
  std::vector<std::string> changes, ends;
  f->onValueChanged.AddListener([&](const std::string& t) { changes.push_back(t); });
  f->onEndEdit.AddListener([&](const std::string& t) { ends.push_back(t); });

  EXPECT_FALSE(f->EndEdit());  // never focused
  // Typing focuses the field by itself. Listeners get the whole text so far after each character,
  // so three characters give three growing strings.
  EXPECT_TRUE(f->Type("hé!"));
  EXPECT_TRUE(f->isFocused());
  EXPECT_EQ(changes, (std::vector<std::string>{"h", "hé", "hé!"}));
  EXPECT_TRUE(f->Backspace());
  EXPECT_TRUE(f->Backspace());
  EXPECT_EQ(f->text(), "h");  // the two-byte é went as one character
  EXPECT_TRUE(f->EndEdit());
  // The first EndEdit ended the edit, so a second one has nothing to report and returns false,
  // just as before any typing.
  EXPECT_FALSE(f->EndEdit());
  EXPECT_EQ(ends, (std::vector<std::string>{"h"}));
}

TEST_F(UIControls, TheCharacterLimitCountsCharactersNotBytes) {
  InputField* f = make<InputField>();
  f->characterLimit = 3;
  int changes = 0;
  f->onValueChanged.AddListener([&](const std::string&) { ++changes; });
  // Seven characters of three bytes each: three fit, giving nine bytes of text and three reports.
  // A limit counted in bytes would keep only the first.
  f->Type("日本語テキスト");
  EXPECT_EQ(f->text(), "日本語");
  EXPECT_EQ(changes, 3);
  // Cut to "abc" before it is stored, which is the fourth change.
  f->setText("abcdef");
  EXPECT_EQ(f->text(), "abc");
  f->setText("abc");  // unchanged after the cut: not heard again
  EXPECT_EQ(changes, 4);
  // A broken sequence is one character and does not swallow what follows.
  f->SetTextWithoutNotify(std::string("\xE6\x97", 2) + "xyz");
  // The unfinished two-byte sequence uses one place of the three, leaving room for x and y.
  EXPECT_EQ(f->text(), std::string("\xE6\x97", 2) + "xy");
  // Bytes that can start no character (an overlong form) are one each, as
  // the U+FFFD each of them shows as.
  f->SetTextWithoutNotify("\xC0\xAFxyz");
  // Two stray bytes and x fill the limit of 3. The letter after the escapes must not be a hex
  // digit: \xAF followed by "abc" would be read as one longer escape.
  EXPECT_EQ(f->text(), "\xC0\xAFx");
  EXPECT_TRUE(f->Backspace());
  EXPECT_TRUE(f->Backspace());
  // The first Backspace took x and the second took only \xAF, so deleting splits characters the
  // same way as the limit does.
  EXPECT_EQ(f->text(), "\xC0");
}

TEST_F(UIControls, FieldsThatTakeNoInputRefuseTyping) {
  struct Case {
    const char* name;
    void (*prepare)(InputField&);
  } cases[] = {
      {"read only", [](InputField& f) { f.readOnly = true; }},
      {"not interactable", [](InputField& f) { f.interactable = false; }},
      {"disabled", [](InputField& f) { f.setEnabled(false); }},
      {"inactive", [](InputField& f) { f.gameObject().SetActive(false); }},
  };
  for (const auto& c : cases) {
    InputField* f = make<InputField>();
    // Runs before any typing, so the field has never had focus when the refusals are checked.
    c.prepare(*f);
    EXPECT_FALSE(f->Type("x")) << c.name;
    EXPECT_FALSE(f->Backspace()) << c.name;
    EXPECT_EQ(f->text(), "") << c.name;
    EXPECT_FALSE(f->isFocused()) << c.name;
  }
}

TEST_F(UIControls, AListenerThatSwitchesTheFieldOffStopsTheRestOfTheTyping) {
  InputField* f = make<InputField>();
  // The state has to be looked at again before each character: "a" and "ab" go in, the listener
  // then clears interactable, and c and d are refused.
  f->onValueChanged.AddListener([f](const std::string& t) {
    if (t == "ab") f->interactable = false;
  });
  f->Type("abcd");
  EXPECT_EQ(f->text(), "ab");
}

TEST_F(UIControls, AListenerThatDestroysTheFieldAtOnceEndsTheTypingSafely) {
  InputField* f = make<InputField>();
  // Tells whether the field still exists without touching f, which dangles once the typing has
  // returned.
  const engine::Handle<InputField> field(f);
  std::vector<std::string> heard;
  f->onValueChanged.AddListener([f](const std::string&) { engine::DestroyImmediate(&f->gameObject()); });
  // Added after the destroying listener, to show that the report of "a" still reaches the
  // remaining listeners while b and c are never typed.
  f->onValueChanged.AddListener([&heard](const std::string& t) { heard.push_back(t); });
  EXPECT_TRUE(f->Type("abc"));  // the field lives until the typing returns
  EXPECT_EQ(heard, std::vector<std::string>{"a"});
  EXPECT_FALSE(field);
}

TEST_F(UIControls, TriggersCallOnlyTheEntriesOfTheEventType) {
  EventTrigger* t = make<EventTrigger>();
  std::vector<std::string> heard;
  // Makes a listener that records its label, plus the x position if the event carries pointer
  // data. The label is captured by copy because the parameter is gone when the listener runs.
  auto note = [&](std::string what) {
    return [&heard, what](const std::shared_ptr<BaseEventData>& d) {
      auto* p = dynamic_cast<PointerEventData*>(d.get());
      heard.push_back(what + (p ? "@" + std::to_string(static_cast<int>(p->position.x)) : ""));
    };
  };
  t->AddEntry(EventTriggerType::PointerDown)->callback.AddListener(note("down"));
  t->AddEntry(EventTriggerType::PointerUp)->callback.AddListener(note("up"));
  t->AddEntry(EventTriggerType::PointerClick)->callback.AddListener(note("click"));
  t->AddEntry(EventTriggerType::PointerDown)->callback.AddListener(note("down2"));

  // No entry has this type, yet the result is true: it says that the trigger took the event, not
  // that something listened.
  EXPECT_TRUE(t->Fire(EventTriggerType::Drag));
  EXPECT_TRUE(heard.empty());
  EXPECT_TRUE(t->Tap({7, 0}));
  // Both down entries run in the order they were added, before up and click, and all four carry
  // the tap's x of 7.
  EXPECT_EQ(heard, (std::vector<std::string>{"down@7", "down2@7", "up@7", "click@7"}));

  heard.clear();
  t->gameObject().SetActive(false);
  EXPECT_FALSE(t->Fire(EventTriggerType::PointerDown));
  EXPECT_FALSE(t->Tap());
  EXPECT_TRUE(heard.empty());
}

TEST_F(UIControls, ADragDeliversTheFingerSequenceWithItsMovement) {
  EventTrigger* t = make<EventTrigger>();
  std::vector<int> order;
  Vector2 moved;
  // One entry for every type, so an unexpected event would show up in the order as well as a
  // missing one.
  for (int type = 0; type < kEventTriggerTypeCount; ++type) {
    t->AddEntry(static_cast<EventTriggerType>(type))->callback.AddListener([&, type](const auto& d) {
      order.push_back(type);
      if (type == static_cast<int>(EventTriggerType::Drag)) moved = static_cast<PointerEventData&>(*d).delta;
    });
  }
  EXPECT_TRUE(t->Drag({10, 10}, {40, 30}));
  EXPECT_EQ(order, (std::vector<int>{12, 2, 13, 5, 14, 3}));
  // The movement is end minus start: 40 - 10 and 30 - 10.
  EXPECT_EQ(moved, Vector2(30, 20));
}

TEST_F(UIControls, EntriesAddedDuringAnEventWaitForTheNextOne) {
  EventTrigger* t = make<EventTrigger>();
  int late = 0;
  t->AddEntry(EventTriggerType::Submit)->callback.AddListener([&](const auto&) {
    t->AddEntry(EventTriggerType::Submit)->callback.AddListener([&](const auto&) { ++late; });
  });
  t->Fire(EventTriggerType::Submit);
  EXPECT_EQ(late, 0);
  // The original listener runs again and adds another entry, but only the one from the first event
  // counts, so late is 1 and not 2.
  t->Fire(EventTriggerType::Submit);
  EXPECT_EQ(late, 1);
}

TEST_F(UIControls, ACopiedTriggerKeepsItsEntriesButNotTheirListeners) {
  EventTrigger* t = make<EventTrigger>("Slot");
  int calls = 0;
  t->AddEntry(EventTriggerType::Drop)->callback.AddListener([&](const auto&) { ++calls; });
  EventTrigger* copy = Instantiate(*t);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->triggers.size(), 1u);
  // The entries are held by pointer, so the copy needs its own; a shared entry would bring the
  // original's listener along.
  EXPECT_NE(copy->triggers[0], t->triggers[0]);
  EXPECT_EQ(copy->triggers[0]->eventID, EventTriggerType::Drop);
  copy->Fire(EventTriggerType::Drop);
  EXPECT_EQ(calls, 0);
}

// Registers the component types first, so that the "type" names in the templates can be resolved.
class UIControlFiles : public UIControls {
 protected:
  void SetUp() override {
    UIControls::SetUp();
    registerUIComponents(ComponentRegistry::instance());
  }
};

TEST_F(UIControlFiles, TemplatesDescribeTheControlsByTheirMemberNames) {
  // Order matters here: "value" stands before "options" and "text" before "characterLimit", and
  // both must still come out right, although setValue on an empty dropdown is ignored.
  const char* prefab = R"({"name": "Panel", "rect": {}, "components": [
      {"type": "Toggle", "isOn": false, "interactable": false},
      {"type": "ScrollRect", "content": "View/Content", "horizontal": false, "normalizedPosition": [0.5, 2]},
      {"type": "Dropdown", "value": 1, "options": ["a", "b", "c"], "interactable": true},
      {"type": "InputField", "text": "abcdef", "characterLimit": 4, "readOnly": true},
      {"type": "EventTrigger"}]})";
  TemplateResult t = LoadTemplate(prefab, "ui/Panel.prefab.json");
  ASSERT_TRUE(t.ok) << t.error;
  GameObject* root = t.root.get();
  Toggle* toggle = root->GetComponent<Toggle>();
  ScrollRect* scroll = root->GetComponent<ScrollRect>();
  Dropdown* dropdown = root->GetComponent<Dropdown>();
  InputField* input = root->GetComponent<InputField>();
  ASSERT_TRUE(toggle && scroll && dropdown && input && root->GetComponent<EventTrigger>());
  EXPECT_FALSE(toggle->isOn());
  EXPECT_FALSE(toggle->interactable);
  // The path is kept as plain text even though the template has no such child.
  EXPECT_EQ(scroll->content, "View/Content");
  EXPECT_FALSE(scroll->horizontal);
  // The loaded 2 is clamped to 1, as in a set by code.
  EXPECT_EQ(scroll->normalizedPosition(), Vector2(0.5f, 1));
  EXPECT_EQ(dropdown->options.size(), 3u);
  EXPECT_EQ(dropdown->value(), 1);
  EXPECT_EQ(input->text(), "abcd");
  EXPECT_TRUE(input->readOnly);

  // Copies carry the values.
  GameObject* copy = Instantiate(*root);
  EXPECT_EQ(copy->GetComponent<Dropdown>()->value(), 1);
  EXPECT_EQ(copy->GetComponent<InputField>()->text(), "abcd");
  EXPECT_FALSE(copy->GetComponent<Toggle>()->isOn());
}

TEST_F(UIControlFiles, BadControlFieldsNameTheFileAndObject) {
  // In turn: an unknown key, options that are not a list, options that are not strings, and a
  // position and a limit of the wrong type.
  const char* bad[] = {
      R"({"name": "P", "components": [{"type": "Toggle", "on": true}]})",
      R"({"name": "P", "components": [{"type": "Dropdown", "options": "a"}]})",
      R"({"name": "P", "components": [{"type": "Dropdown", "options": [1, 2]}]})",
      R"({"name": "P", "components": [{"type": "ScrollRect", "normalizedPosition": "top"}]})",
      R"({"name": "P", "components": [{"type": "InputField", "characterLimit": "many"}]})",
  };
  for (const char* text : bad) {
    TemplateResult t = LoadTemplate(text, "bad.prefab.json");
    EXPECT_FALSE(t.ok) << text;
    EXPECT_NE(t.error.find("bad.prefab.json"), std::string::npos) << t.error;
  }
}

}  // namespace
