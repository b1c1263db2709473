// TweenManager through Lua: unscaled time, the callback rules and their log
// lines, DoKill completing, the eases scripts pick, and empty targets.
#include <gtest/gtest.h>

#include <string>

#include "engine/GameObject.h"
#include "engine/Lifetime.h"
#include "engine/RectTransform.h"
#include "engine/Transform.h"
#include "engine/Tween.h"
#include "engine/UIComponents.h"
#include "lua/TweenManager.h"
#include "lua_fixture.h"
#include "core/HostLog.h"

namespace {

using engine::Vector3;

// Starts tweens from Lua on a plain transform and on a panel's rect, image and text, then steps
// frames and compares the engine objects, the Lua globals set by callbacks and the captured log.
// SetUp publishes the targets as the globals tr, rect, img and txt. A frame is a tenth of a second
// here, so a tween of 0.5 seconds ends on its fifth step, and the step counts in the tests follow
// from that. Scripts pass the target, the end value, the duration and the ease number, then
// optional start, update and complete functions.
class Tweens : public luatest::LuaFixture {
 protected:
  void SetUp() override {
    LuaFixture::SetUp();
    lua::RegisterEngineClasses(*state);
    lua::RegisterTween(*state);
    mover = engine::GameObject::Create("mover");
    panel = engine::GameObject::Create("panel", engine::TransformKind::Rect);
    image = panel->AddComponent<engine::Image>();
    text = panel->AddComponent<engine::Text>();
    // transform() gives the base type; the pointer form of the cast yields null for a plain
    // transform, which the next line turns into a clear failure.
    rect = dynamic_cast<engine::RectTransform*>(&panel->transform());
    ASSERT_NE(rect, nullptr);
    setGlobal("tr", &mover->transform());
    setGlobal("rect", rect);
    setGlobal("img", image);
    setGlobal("txt", text);
  }

  void setGlobal(const char* name, const engine::Object* object) {
    // PushObject leaves the value on the Lua stack and lua_setglobal takes it off again, so the
    // stack stays level.
    lua::PushObject(state->L(), object);
    lua_setglobal(state->L(), name);
  }

  // lua_tonumber gives 0 for a global that was never set, so an expected 0 does not prove that the
  // script assigned it.
  double number(const char* global) {
    lua_getglobal(state->L(), global);
    const double v = lua_tonumber(state->L(), -1);
    lua_pop(state->L(), 1);
    return v;
  }

  // Follows Lua's rules: an unset global is nil and reads as false, while the number 0 reads as
  // true. Tests therefore use flags such as done without setting them to false first.
  bool truthy(const char* global) {
    lua_getglobal(state->L(), global);
    const bool v = lua_toboolean(state->L(), -1) != 0;
    lua_pop(state->L(), 1);
    return v;
  }

  Vector3 position() const { return mover->transform().position(); }

  // Plain pointers into the scene. Once a test has destroyed mover, it looks only at Lua globals
  // and the scheduler.
  engine::GameObject* mover = nullptr;
  engine::GameObject* panel = nullptr;
  engine::RectTransform* rect = nullptr;
  engine::Image* image = nullptr;
  engine::Text* text = nullptr;
};

TEST_F(Tweens, FadeCompletesAfterOneSecondOfRealTimeAtTimeScaleZero) {
  // With the time scale at 0, scaled time stands still, so the fade can only advance on real time.
  engine::Time::setTimeScale(0);
  run("TweenManager.DoImgFade(img, 0, 1, 1, nil, nil, function(t) done = (t == img) end)");
  // After 0.9 of 1 second the linear fade has about a tenth of the alpha left, and the tenth step
  // finishes it.
  step(9);
  EXPECT_GT(image->color.a, 0.05f);
  EXPECT_FALSE(truthy("done"));
  step();
  EXPECT_FLOAT_EQ(image->color.a, 0);
  EXPECT_TRUE(truthy("done"));
  EXPECT_EQ(log.count("Kinora事件完毕"), 1u);
}

TEST_F(Tweens, EveryOperationReachesItsEndAndLogsNothingWithoutCallbacks) {
  struct Case {
    const char* call;
    std::function<bool()> atEnd;
  };
  // The rows run in order on the same objects, so each tween starts where an earlier one left its
  // target: DoMoveX to 0.3 sets out from the 1.5 of the DoMove row. The comparisons are exact
  // because the last update has to land on the end value whatever the ease.
  const Case cases[] = {
      {"TweenManager.DoMoveAnchorPos3D(rect, Vector3.New(10, 20, 5), 0.5, 1)",
       [&] { return rect->anchoredPosition3D() == Vector3(10, 20, 5); }},
      {"TweenManager.DoMoveAnchorPosX(rect, -7.25, 0.5, 6)", [&] { return rect->anchoredPosition().x == -7.25f; }},
      {"TweenManager.DoMoveAnchorPosY(rect, 3.5, 0.5, 6)", [&] { return rect->anchoredPosition().y == 3.5f; }},
      {"TweenManager.DoMove(tr, Vector3.New(1.5, 2.25, 3), 0.5, 9)", [&] { return position() == Vector3(1.5f, 2.25f, 3); }},
      {"TweenManager.DoMoveX(tr, 0.3, 0.5, 0)", [&] { return position().x == 0.3f; }},
      {"TweenManager.DoMoveY(tr, -0.7, 0.5, 0)", [&] { return position().y == -0.7f; }},
      {"TweenManager.DoScale(tr, Vector3.New(2, 3, 4), 0.5, 27)",
       [&] { return mover->transform().localScale() == Vector3(2, 3, 4); }},
      {"TweenManager.DoRotate(tr, Vector3.New(0, 90, 0), 0.5, 1)",
       [&] { return mover->transform().rotation() == engine::Quaternion::Euler(0, 90, 0); }},
      {"TweenManager.DoImgFade(img, 0.25, 0.5, 1)", [&] { return image->color.a == 0.25f; }},
      {"TweenManager.DoTxtFade(txt, 0.5, 0.5, 1)", [&] { return text->color.a == 0.5f; }},
  };
  for (const auto& c : cases) {
    run(c.call);
    step(5);
    EXPECT_TRUE(c.atEnd()) << c.call;
    // A finished tween must have left the scheduler, or it could still write to the target while
    // the next row runs.
    EXPECT_EQ(engine::TweenScheduler::instance().ActiveCount(), 0u) << c.call;
  }
  EXPECT_EQ(log.count("Kinora"), 0u);
}

TEST_F(Tweens, PositionsDoNotSnapToWholeUnits) {
  run("TweenManager.DoMoveX(tr, 1, 1, 1)");
  step(3);
  // Three of ten linear steps towards 1 give 0.3; a position rounded to whole units would read 0.
  EXPECT_NEAR(position().x, 0.3f, 1e-5);
}

TEST_F(Tweens, CallbacksGetTheTargetAndLogOnceEach) {
  run(R"(
    starts, updates, completes = 0, 0, 0
    TweenManager.DoMove(tr, Vector3.New(4, 0, 0), 0.5, 1,
      function(t) starts = starts + 1; startOk = (t == tr) end,
      function(t) updates = updates + 1; updateOk = (t == tr) end,
      function(t) completes = completes + 1; completeOk = (t == tr); atEnd = tr.position.x end)
  )");
  // Three steps more than the five the tween needs, so a callback that kept firing would raise the
  // counts.
  step(8);
  EXPECT_EQ(number("starts"), 1);
  EXPECT_EQ(number("completes"), 1);
  EXPECT_EQ(number("updates"), 5);  // every update, the last one included
  EXPECT_TRUE(truthy("startOk"));
  EXPECT_TRUE(truthy("updateOk"));
  EXPECT_TRUE(truthy("completeOk"));
  // The complete function reads the position itself, which shows that the end value is written
  // before the call.
  EXPECT_EQ(number("atEnd"), 4);
  EXPECT_EQ(log.count("Kinora事件开始"), 1u);
  EXPECT_EQ(log.count("Kinora事件完毕"), 1u);
  // Through Util.Log: the frame number and a blank before the text.
  EXPECT_TRUE(log.containsExact("1 Kinora事件开始", engine::LogLevel::Info));
  // The frame numbers show the timing: the start function runs on the first step, not inside
  // DoMove, and the complete function on the fifth.
  EXPECT_TRUE(log.containsExact("5 Kinora事件完毕", engine::LogLevel::Info));
}

TEST_F(Tweens, UtilLogSwitchSilencesTheCallbackLines) {
  // The switch mutes only the log lines; the start and complete functions still have to run.
  HostLog::EnableLog = false;
  run("TweenManager.DoMove(tr, Vector3.New(4, 0, 0), 0.2, 1, function() s = true end, nil, function() c = true end)");
  step(3);
  EXPECT_TRUE(truthy("s"));
  EXPECT_TRUE(truthy("c"));
  EXPECT_EQ(log.count("Kinora"), 0u);
}

TEST_F(Tweens, DoKillCompletesTheMoveAtItsEndPosition) {
  run(R"(
    completes, updates = 0, 0
    TweenManager.DoMove(tr, Vector3.New(10, 0, 0), 1, 1, nil,
      function() updates = updates + 1 end,
      function(t) completes = completes + 1; who = t; x = tr.position.x end)
  )");
  step(3);
  EXPECT_NEAR(position().x, 3, 1e-4);
  // The completion happens inside DoKill: the count, the position seen by the callback and the
  // final position are all checked before another frame runs.
  run("TweenManager.DoKill(tr)");
  EXPECT_EQ(number("completes"), 1);
  EXPECT_EQ(number("x"), 10);
  run("assert(who == tr)");
  EXPECT_EQ(position(), Vector3(10, 0, 0));
  // Taken after the kill, so the comparison below covers only later frames. Ten more steps pass
  // the move's original end, where a surviving tween would complete a second time.
  const double updates = number("updates");
  step(10);
  EXPECT_EQ(number("completes"), 1);
  EXPECT_EQ(number("updates"), updates);
  EXPECT_EQ(position(), Vector3(10, 0, 0));
  EXPECT_EQ(log.count("Kinora事件完毕"), 1u);
}

TEST_F(Tweens, DoKillStopsEveryTweenOfTheTransformOnly) {
  run(R"(
    n = 0
    TweenManager.DoMove(tr, Vector3.New(10, 0, 0), 1, 1, nil, nil, function() n = n + 1 end)
    TweenManager.DoScale(tr, Vector3.New(2, 2, 2), 1, 1, nil, nil, function() n = n + 1 end)
    TweenManager.DoImgFade(img, 0, 1, 1)
  )");
  step(2);
  run("TweenManager.DoKill(tr)");
  // Both the move and the scale complete, each through its own function, because DoKill goes by
  // target and not by kind of tween.
  EXPECT_EQ(number("n"), 2);
  EXPECT_EQ(mover->transform().localScale(), Vector3(2, 2, 2));
  EXPECT_EQ(engine::TweenScheduler::instance().ActiveCount(), 1u);  // the fade is the image's
}

TEST_F(Tweens, LinearMovesEvenlyOutBackOvershootsAndSettles) {
  run("TweenManager.DoMoveX(tr, 100, 1, 1)");
  step(5);
  EXPECT_NEAR(position().x, 50, 1e-3);
  // Lets the first move finish before the position is reset; otherwise two tweens would write x at
  // once.
  step(5);
  mover->transform().setPosition({0, 0, 0});
  run("TweenManager.DoMoveX(tr, 100, 1, 27)");
  float highest = 0;
  // Two steps beyond the ten of the tween, so the loop sees the overshoot above 100 and also the
  // value it settles on.
  for (int i = 0; i < 12; ++i) {
    step();
    highest = std::max(highest, position().x);
  }
  EXPECT_GT(highest, 105);
  EXPECT_FLOAT_EQ(position().x, 100);
}

TEST_F(Tweens, RotateGoesTheShortWay) {
  mover->transform().setEulerAngles({0, 0, 350});
  run("TweenManager.DoRotate(tr, Vector3.New(0, 0, 10), 1, 1)");
  // From 350 to 10 degrees the short way is 20 degrees, so halfway lies at 0. The long way round
  // would be at 180 by then.
  step(5);
  EXPECT_EQ(mover->transform().rotation(), engine::Quaternion::identity());
}

TEST_F(Tweens, EmptyTargetsMakeNoTweenAndNoError) {
  run("TweenManager.DoImgFade(nil, 0, 1, 1, function() s = true end)");
  run("TweenManager.DoTxtFade(nil, 0, 1, 1)");
  run("TweenManager.DoMove(nil, Vector3.New(1, 1, 1), 1, 1)");
  run("TweenManager.DoKill(nil)");
  EXPECT_EQ(engine::TweenScheduler::instance().ActiveCount(), 0u);
  // Longer than the one second asked for, so a start function queued in spite of the nil target
  // would have run by now.
  step(12);
  EXPECT_FALSE(truthy("s"));
}

TEST_F(Tweens, DestroyedTargetCallsNoMoreFunctions) {
  run("TweenManager.DoMove(tr, Vector3.New(10, 0, 0), 1, 1, nil, nil, function() c = true end)");
  step(2);
  engine::Destroy(mover);
  // Eight more steps would have ended the move. Unlike DoKill, destroying the target drops the
  // tween without calling its complete function.
  step(12);
  EXPECT_FALSE(truthy("c"));
  EXPECT_EQ(engine::TweenScheduler::instance().ActiveCount(), 0u);
}

TEST_F(Tweens, FunctionsAreReleasedAfterUse) {
  // The weak table does not keep the functions alive, and the locals end with the chunk, so
  // afterwards only the tween can hold them.
  run(R"(
    weak = setmetatable({}, { __mode = "v" })
    local s = function() end
    local u = function() end
    local c = function() end
    weak.s, weak.u, weak.c = s, u, c
    TweenManager.DoMove(tr, Vector3.New(10, 0, 0), 0.5, 1, s, u, c)
  )");
  // Two of five steps: the start function has been called and must be free, while the other two
  // are still needed and must survive the collection.
  step(2);
  run("collectgarbage('collect')");
  run("assert(weak.s == nil, 'start kept after its call')");
  run("assert(weak.u ~= nil and weak.c ~= nil, 'update or complete dropped early')");
  step(5);
  run("collectgarbage('collect')");
  run("assert(weak.u == nil and weak.c == nil, 'update or complete kept after completion')");
}

TEST_F(Tweens, AScriptErrorInACallbackIsLoggedAndTheTweenGoesOn) {
  run("TweenManager.DoMove(tr, Vector3.New(4, 0, 0), 0.3, 1, function() error('bad start') end, nil, "
      "function() c = true end)");
  // One step more than the three of the tween. The error must neither stop the move nor keep the
  // complete function from being called.
  step(4);
  EXPECT_TRUE(log.contains("bad start"));
  EXPECT_TRUE(truthy("c"));
  EXPECT_EQ(position(), Vector3(4, 0, 0));
}

}  // namespace
