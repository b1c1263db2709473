// Input from scripts: what a script's Update reads frame by frame while the
// engine's synthetic input is fed between frames, by key name and by key
// code, the mouse, touches per platform profile and the two axes.
#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/Input.h"
#include "engine/Time.h"
#include "engine_lua_fixture.h"

namespace {

using engine::Input;
using engine::KeyCode;
using luatest::EngineLua;

// Feeds timed synthetic input to the engine and compares what a Lua script saw, frame by frame,
// with an expected string. A test hands record an expression that runs in each Update and appends
// to the global table seen; the Input calls queue events for coming frames; step runs those frames
// and seen() joins the entries. Input has to be queued before step, and a loop over cases clears
// the old recorder before adding the next.
class EngineInputLua : public EngineLua {
 protected:
  void SetUp() override {
    EngineLua::SetUp();
    run("seen = {}");
  }

  // Records `expression` (a string built by the script) in every Update.
  void record(const std::string& expression) {
    // The global seen is looked up again on each call, so assigning it a new table redirects a
    // recorder that is already installed.
    run("UpdateBeat:Add(function() seen[#seen + 1] = " + expression + " end)");
  }

  // What was recorded, joined with ",".
  std::string seen() {
    auto r = state->DoString("return table.concat(seen, ',')", "=seen");
    // A failed chunk gives "?", which matches no expected string, so the test fails with a
    // readable value.
    return r && !r->empty() && r->front().text() ? *r->front().text() : "?";
  }
};

// "d" down this frame, "h" held, "u" up this frame, "-" none of them.
constexpr const char* kKeyFlags = R"(
  function flags(down, held, up)
    local s = (down and "d" or "") .. (held and "h" or "") .. (up and "u" or "")
    return s == "" and "-" or s
  end
)";

// The key is pasted in as Lua source, hence the inner quotes of 'space' beside the bare 32. The
// last argument of keyDown and keyUp counts frames ahead: keyUp(LeftShift, 2) lets go in the third
// frame, giving dh,h,u,-. Down and up within one frame report both edges but no hold: du.
TEST_F(EngineInputLua, KeyEdgesLastOneFrameByNameAndByCode) {
  struct Case {
    const char* what;
    const char* key;  // as the script names it
    std::function<void()> feed;
    int frames;
    const char* expected;
  };
  const Case cases[] = {
      {"a press: down for one frame, up in the next", "'space'", [] { Input::pressKey(KeyCode::Space); }, 3,
       "dh,u,-"},
      {"by key code", "KeyCode.Space", [] { Input::pressKey(KeyCode::Space); }, 3, "dh,u,-"},
      {"by number", "32", [] { Input::pressKey(KeyCode::Space); }, 2, "dh,u"},
      {"held over frames by its input name", "'left shift'",
       [] {
         Input::keyDown(KeyCode::LeftShift);
         Input::keyUp(KeyCode::LeftShift, 2);
       },
       4, "dh,h,u,-"},
      {"down and up in the same frame", "'a'",
       [] {
         Input::keyDown(KeyCode::A);
         Input::keyUp(KeyCode::A);
       },
       2, "du,-"},
      {"a second down while held is no new press", "KeyCode.Return",
       [] {
         Input::keyDown(KeyCode::Return);
         Input::keyDown(KeyCode::Return, 1);
         Input::keyUp(KeyCode::Return, 2);
       },
       3, "dh,h,u"},
      {"the mouse buttons as keys", "KeyCode.Mouse0",
       [] {
         Input::mouseDown(0, {5, 5});
         Input::mouseUp(0, {5, 5}, 1);
       },
       3, "dh,u,-"},
  };
  run(kKeyFlags);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without Clear, recorders of earlier cases would keep appending too, leaving several entries
    // per frame.
    run("seen = {} UpdateBeat:Clear()");
    record(std::string("flags(Input.GetKeyDown(") + c.key + "), Input.GetKey(" + c.key + "), Input.GetKeyUp(" + c.key + "))");
    c.feed();
    step(c.frames);
    EXPECT_EQ(seen(), c.expected);
  }
  EXPECT_NE(failure("Input.GetKey('warp')").find("Input Key named: warp is unknown"), std::string::npos);
}

// The events land in frames one to four; the fifth has none and shows the pointer staying at 50,60
// after the release.
TEST_F(EngineInputLua, MouseButtonsAndPosition) {
  record("string.format('%s%s%s@%d,%d', Input.GetMouseButtonDown(1) and 'd' or '', Input.GetMouseButton(1) and 'h' or '',"
         " Input.GetMouseButtonUp(1) and 'u' or '', Input.mousePosition.x, Input.mousePosition.y)");
  Input::mouseMove({10, 20});
  Input::mouseDown(1, {30, 40}, 1);
  Input::mouseMove({35, 45}, 2);
  Input::mouseUp(1, {50, 60}, 3);
  step(5);
  EXPECT_EQ(seen(), "@10,20,dh@30,40,h@35,45,u@50,60,@50,60");
  run("assert(Input.mousePosition.z == 0 and not Input.GetMouseButton(7))");
}

// On the phone profiles one pointer gives both a touch and mouse button 0. The second frame's
// delta is 130-100 by 210-200, so 30,10, while rawPosition keeps the starting x of 100. An ended
// touch is still counted in its last frame.
TEST_F(EngineInputLua, ATapIsATouchOnPhonesAndAClickElsewhere) {
  struct Case {
    engine::Platform platform;
    const char* expected;
  };
  // Each frame: touch count, then the first touch (phase, position, delta), then mouse button 0.
  const Case cases[] = {
      {engine::Platform::Android, "1:0@100,200+0,0|d,1:1@130,210+30,10|h,1:3@130,210+0,0|u,0|-"},
      {engine::Platform::IOS, "1:0@100,200+0,0|d,1:1@130,210+30,10|h,1:3@130,210+0,0|u,0|-"},
      {engine::Platform::Desktop, "0|d,0|h,0|u,0|-"},
      {engine::Platform::Editor, "0|d,0|h,0|u,0|-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(engine::platformName(c.platform));
    engine::Application::setPlatform(c.platform);
    run("seen = {} UpdateBeat:Clear()");
    // GetMouseButton is asked last because it is also true in the frame of the press and would
    // turn d into h.
    record(R"((function()
      local s = tostring(Input.touchCount)
      if Input.touchCount > 0 then
        local t = Input.GetTouch(0)
        assert(t.fingerId == 0 and t.tapCount == 1 and t.rawPosition.x == 100)
        s = s .. string.format(':%d@%d,%d+%d,%d', t.phase, t.position.x, t.position.y, t.deltaPosition.x, t.deltaPosition.y)
        assert(#Input.touches == Input.touchCount)
      end
      local m = Input.GetMouseButtonDown(0) and 'd' or Input.GetMouseButtonUp(0) and 'u' or Input.GetMouseButton(0) and 'h' or '-'
      return s .. '|' .. m
    end)())");
    Input::pointerDown({100, 200});
    Input::pointerMove({130, 210}, 1);
    Input::pointerUp({130, 210}, 2);
    step(4);
    EXPECT_EQ(seen(), c.expected);
  }
  run("assert(TouchPhase.Began == 0 and TouchPhase.Moved == 1 and TouchPhase.Ended == 3)");
  EXPECT_NE(failure("Input.GetTouch(0)").find("Index out of bounds"), std::string::npos);
}

// The smoothed value stops at 1 instead of 1.2, and falling from 0.1 it stops at 0 instead of
// -0.2. On a reversal it drops to 0 first, so 0.9 is followed by -0.3, not 0.6.
TEST_F(EngineInputLua, AxesFromArrowsAndWasd) {
  // The fixture's frames are 0.1 s: GetAxis moves 0.3 a frame (3 a second).
  struct Case {
    const char* what;
    const char* axis;
    std::function<void()> feed;
    int frames;
    const char* raw;
    const char* smooth;
  };
  const Case cases[] = {
      {"held right, then released", "Horizontal",
       [] {
         Input::keyDown(KeyCode::RightArrow);
         Input::keyUp(KeyCode::RightArrow, 5);
       },
       9, "1,1,1,1,1,0,0,0,0", "0.3,0.6,0.9,1,1,0.7,0.4,0.1,0"},
      {"W is up", "Vertical",
       [] {
         Input::keyDown(KeyCode::W);
         Input::keyUp(KeyCode::W, 2);
       },
       3, "1,1,0", "0.3,0.6,0.3"},
      {"both directions cancel", "Horizontal",
       [] {
         Input::keyDown(KeyCode::A);
         Input::keyDown(KeyCode::D);
         Input::keyUp(KeyCode::A, 2);
         Input::keyUp(KeyCode::D, 2);
       },
       2, "0,0", "0,0"},
      {"turning goes through 0 at once", "Horizontal",
       [] {
         Input::keyDown(KeyCode::D);
         Input::keyUp(KeyCode::D, 3);
         Input::keyDown(KeyCode::LeftArrow, 3);
         Input::keyUp(KeyCode::LeftArrow, 5);
       },
       5, "1,1,1,-1,-1", "0.3,0.6,0.9,-0.3,-0.6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    run("raw, smooth = {}, {} UpdateBeat:Clear()");
    run(std::string("UpdateBeat:Add(function() raw[#raw + 1] = string.format('%g', Input.GetAxisRaw('") + c.axis +
        "')) smooth[#smooth + 1] = string.format('%.3g', Input.GetAxis('" + c.axis + "')) end)");
    c.feed();
    step(c.frames);
    auto r = state->DoString("return table.concat(raw, ','), table.concat(smooth, ',')", "=axes");
    ASSERT_TRUE(r && r->size() == 2);
    EXPECT_EQ(*(*r)[0].text(), c.raw);
    EXPECT_EQ(*(*r)[1].text(), c.smooth);
    // The cancelling and turning cases end before their queued keyUp calls are due; these frames
    // deliver them.
    step(12);  // every axis back at rest
  }
  // Axes run on unscaled time: a paused game still reads them.
  engine::Time::setTimeScale(0);
  // The axis starts from 0 after the idle frames, so two frames give 0.3 + 0.3 = 0.6.
  Input::keyDown(KeyCode::UpArrow);
  step(2);
  EXPECT_TRUE(truthy("math.abs(Input.GetAxis('Vertical') - 0.6) < 1e-6"));
  EXPECT_NE(failure("Input.GetAxis('Jump')").find("Input Axis Jump is not setup"), std::string::npos);
}

}  // namespace
