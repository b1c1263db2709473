// The splash screen: the fade curve, the picture sequence and its callback.
#include "engine/UISprite.h"
#include "launcher/LauncherFixture.h"
#include "launcher/SplashScreen.h"

namespace {

using launchertest::LauncherTest;
using engine::ScriptedResponse;

class SplashTest : public LauncherTest {
 protected:
  // The status query is left unanswered so that the launcher stays put while the splash runs. The
  // scene must be loaded before the component is used, because Show places the splash under
  // ForwardCanvas.
  SplashScreen* makeSplash() {
    onIOS("");
    statusAnswer = [](int) { return ScriptedResponse{.delayFrames = -1}; };
    loadScene();
    step();
    auto* go = engine::GameObject::Create("Splash", engine::TransformKind::Rect);
    return go->AddComponent<SplashScreen>();
  }
  void picture(const std::string& name) { writeFile(tempDir + "/package/Raw/game/" + name, launchertest::pngBytes(10, 10)); }
};

TEST(FadeCurve, RisesHoldsAndFalls) {
  FadeCurve curve{{{0, 0}, {0.3f, 1}, {0.7f, 1}, {0.99f, 0}}};
  EXPECT_FLOAT_EQ(curve.Evaluate(0), 0);
  EXPECT_FLOAT_EQ(curve.Evaluate(0.15f), 0.5f);  // zero tangents: the midpoint is half way
  EXPECT_FLOAT_EQ(curve.Evaluate(0.3f), 1);
  EXPECT_FLOAT_EQ(curve.Evaluate(0.5f), 1);
  EXPECT_FLOAT_EQ(curve.Evaluate(0.99f), 0);
  EXPECT_FLOAT_EQ(curve.Evaluate(1.5f), 0);
  // A straight line would give 0.05 / 0.3 = 0.167 here. With flat tangents the cubic 3t² - 2t³ at
  // t = 1/6 gives about 0.074. After the last key the curve keeps that key's value, 0.
  EXPECT_LT(curve.Evaluate(0.05f), 0.05f / 0.3f) << "eases in";
}

TEST_F(SplashTest, ShowsEachPictureAndCallsBackOnce) {
  picture("a.png");
  picture("b.png");
  SplashScreen* splash = makeSplash();
  int calls = 0;
  std::vector<std::string> shown;
  splash->Show([&] { ++calls; }, 1.0f, {"a.png", "b.png"});
  EXPECT_EQ(splash->gameObject().tag(), "ForwardRoot");
  EXPECT_EQ(splash->transform().parent(), &engine::GameObject::Find("ForwardCanvas")->transform());
  ASSERT_TRUE(splash->splashImg);
  EXPECT_EQ(splash->splashImg->gameObject().rectTransform()->sizeDelta(), engine::Vector2(1334, 750));
  float peak = 0;
  // The limit of 200 steps turns a callback that does not come into a failed check instead of an
  // endless loop.
  for (int i = 0; i < 200 && calls == 0; ++i) {
    step();
    if (engine::Image* img = splash->splashImg.get(); img && img->gameObject().activeSelf()) {
      // A picture stays up for many steps, so a name is added just when it differs from the last
      // one. The list then gives the order of the pictures, not the number of frames.
      if (shown.empty() || shown.back() != img->sprite) shown.push_back(img->sprite);
      peak = std::max(peak, img->color.a);
    }
  }
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(shown, (std::vector<std::string>{"a.png", "b.png"}));
  EXPECT_GT(peak, 0.99f);
  EXPECT_FALSE(splash->gameObject().activeSelf());
  step(10);
  EXPECT_EQ(calls, 1);
}

TEST_F(SplashTest, AMissingSecondPictureEndsAfterTheFirst) {
  picture("a.png");
  SplashScreen* splash = makeSplash();
  int calls = 0;
  std::vector<std::string> shown;
  splash->Show([&] { ++calls; }, 0.5f, {"a.png", "gone.png", "a.png"});
  for (int i = 0; i < 200 && calls == 0; ++i) {
    step();
    if (engine::Image* img = splash->splashImg.get(); img && img->gameObject().activeSelf() && shown.empty())
      shown.push_back(img->sprite);
  }
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(shown, (std::vector<std::string>{"a.png"}));
  // A missing file counts as finished too and leaves a null sprite. If it stayed unfinished,
  // anything waiting for all three entries would wait forever.
  EXPECT_EQ(splash->loadingFinish, (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(splash->sprites[1], nullptr);
}

TEST_F(SplashTest, AnEmptyListClosesAtOnce) {
  SplashScreen* splash = makeSplash();
  int calls = 0;
  splash->Show([&] { ++calls; }, 1.0f, {});
  // There is no step between Show and this check, so with nothing to display the callback must run
  // inside Show itself.
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(splash->gameObject().activeSelf());
}

}  // namespace
