// The interactive controls the first scene uses: buttons with click
// listeners and synthetic clicks, and the slider with its fill.
#include <gtest/gtest.h>

#include "engine/ComponentRegistry.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/RectTransform.h"
#include "engine/SceneManager.h"
#include "engine/UIButton.h"
#include "engine/Lifetime.h"
#include "engine/UIRegistry.h"
#include "engine/UISlider.h"

namespace {

using engine::GameObject;

// The engine is one instance for the whole process, so it is reset both before and after a test;
// objects of one test would otherwise be found by name in the next.
class UIControls : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Log::setStderrEnabled(false);
    engine::Engine::instance().reset();
    // The scene texts below name their components as "Button" and "Slider", so the registry must
    // know these types before a scene is loaded.
    engine::registerUIComponents(engine::ComponentRegistry::instance());
  }
  void TearDown() override {
    engine::Engine::instance().reset();
    engine::Log::setStderrEnabled(true);
  }
};

// Each block (not interactable, object inactive, component disabled) is lifted before the next is
// set, so every refused click has a single cause. Only the first and the last press count, which
// gives 2.
TEST_F(UIControls, ClickRunsListenersOnlyWhenTheButtonCanBePressed) {
  GameObject* go = GameObject::Create("B", engine::TransformKind::Rect);
  auto* b = go->AddComponent<engine::UIButton>();
  int clicks = 0;
  b->onClick.AddListener([&] { ++clicks; });
  EXPECT_TRUE(b->Click());
  b->interactable = false;
  EXPECT_FALSE(b->Click());
  b->interactable = true;
  go->SetActive(false);
  EXPECT_FALSE(engine::ClickObject(go));
  go->SetActive(true);
  b->setEnabled(false);
  EXPECT_FALSE(b->Click());
  b->setEnabled(true);
  EXPECT_TRUE(engine::ClickObject(go));
  EXPECT_EQ(clicks, 2);
  // Neither a null object nor one without a button is an error; the click just reports false.
  EXPECT_FALSE(engine::ClickObject(nullptr));
  EXPECT_FALSE(engine::ClickObject(GameObject::Create("plain")));
}

TEST_F(UIControls, AListenerMayRearmTheButtonAndAThrowingOneIsContained) {
  GameObject* go = GameObject::Create("B");
  auto* b = go->AddComponent<engine::UIButton>();
  std::vector<std::string> calls;
  b->onClick.AddListener([&] {
    calls.push_back("first");
    // The listeners are removed while they are being called. The running press still reaches
    // "third", and "rearmed" has to wait for the next press.
    b->onClick.RemoveAllListeners();
    b->onClick.AddListener([&] { calls.push_back("rearmed"); });
  });
  b->onClick.AddListener([&]() { throw std::runtime_error("boom"); });
  b->onClick.AddListener([&] { calls.push_back("third"); });
  // The capture starts before the press so that the text of the thrown exception is caught in it.
  engine::LogCapture log;
  b->Click();
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "third"})) << "the press calls the listeners it began with";
  EXPECT_TRUE(log.contains("boom"));
  b->Click();
  EXPECT_EQ(calls.back(), "rearmed");
  // The throwing listener and "third" went with the removal, so only the new one is left.
  EXPECT_EQ(b->onClick.listenerCount(), 1u);
}

TEST_F(UIControls, SceneButtonsAreClickableAndCopiesDropListeners) {
  auto loaded = engine::SceneManager::LoadSceneFromText(
      R"({"objects": [{"name": "B", "components": [{"type": "Button", "interactable": false}]}]})", "b.scene.json");
  ASSERT_TRUE(loaded.ok) << loaded.error;
  auto* b = GameObject::Find("B")->GetComponent<engine::UIButton>();
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(b->interactable);
  int clicks = 0;
  b->onClick.AddListener([&] { ++clicks; });
  b->interactable = true;
  EXPECT_TRUE(b->Click());
  EXPECT_EQ(clicks, 1);
  // The copy gets the button but not the listeners added at run time, so pressing it cannot change
  // this test's counter.
  GameObject* copy = engine::Instantiate(b->gameObject());
  ASSERT_NE(copy->GetComponent<engine::UIButton>(), nullptr);
  EXPECT_EQ(copy->GetComponent<engine::UIButton>()->onClick.listenerCount(), 0u);
}

TEST_F(UIControls, SliderClampsAndStretchesItsFill) {
  auto loaded = engine::SceneManager::LoadSceneFromText(R"({"objects": [{"name": "S",
      "rect": {"sizeDelta": [200, 20]},
      "components": [{"type": "Slider", "fillRect": "Area/Fill", "handleRect": "Handle", "maxValue": 10, "value": 4}],
      "children": [{"name": "Area", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
                    "children": [{"name": "Fill", "rect": {"anchorMin": [0, 0], "anchorMax": [0, 1], "sizeDelta": [0, 0]}}]},
                   {"name": "Handle", "rect": {"sizeDelta": [10, 10]}}]}]})",
                                                        "s.scene.json");
  ASSERT_TRUE(loaded.ok) << loaded.error;
  auto* s = GameObject::Find("S")->GetComponent<engine::Slider>();
  ASSERT_NE(s, nullptr);
  EXPECT_FLOAT_EQ(s->value(), 4);
  // The value 4 in a range of 0 to 10 gives 0.4, which then becomes the right anchor of the fill.
  EXPECT_FLOAT_EQ(s->normalizedValue(), 0.4f);
  engine::RectTransform* fill = s->fillRectTransform();
  ASSERT_NE(fill, nullptr);
  EXPECT_FLOAT_EQ(fill->anchorMax().x, 0.4f);
  // Area stretches over the slider's full width of 200, and 0.4 of that is 80.
  EXPECT_FLOAT_EQ(fill->rect().width, 80);
  EXPECT_FLOAT_EQ(s->handleRectTransform()->anchorMin().x, 0.4f);

  std::vector<float> heard;
  // Added after the load, so the starting value 4 is not among the values heard.
  s->onValueChanged.AddListener([&](float v) { heard.push_back(v); });
  // 25 is clamped to the maximum, and the event carries the clamped value 10.
  s->setValue(25);
  EXPECT_FLOAT_EQ(s->value(), 10);
  s->setValue(10);  // no change, no event
  s->setMaxValue(5);
  EXPECT_FLOAT_EQ(s->value(), 5) << "a smaller range pulls the value in";
  // NaN cannot be ordered against the limits. It ends up as 0, which is heard as a change from 5.
  s->setValue(std::nanf(""));
  EXPECT_FLOAT_EQ(s->value(), 0);
  EXPECT_EQ(heard, (std::vector<float>{10, 5, 0}));
  // With both ends at 0 the fraction would be 0 divided by 0, so it is given as 0.
  s->setMaxValue(0);
  EXPECT_FLOAT_EQ(s->normalizedValue(), 0) << "an empty range";
  s->wholeNumbers = true;
  s->setMaxValue(10);
  // With whole numbers on, 3.6 is rounded to 4 and not cut to 3.
  s->setValue(3.6f);
  EXPECT_FLOAT_EQ(s->value(), 4);
}

}  // namespace
