// Plain properties reached from compiled script code: a loop that assigns
// or reads a transform's placement, or reads the frame's time, stays one looping trace
// (no stitch into a C function), and the road it takes keeps every check of
// the ordinary one: a destroyed object, an object of another class and a
// field that is no number still raise their errors, also from a loop the
// JIT has compiled.
#include <string>

#include "engine/GameObject.h"
#include "engine/Time.h"
#include "lua_fixture.h"

namespace {

using luatest::LuaFixture;

class DirectRoads : public LuaFixture {
 protected:
  void SetUp() override {
    LuaFixture::SetUp();
    lua::RegisterAll(*state);
    // traced(f, n): runs f(n) with the JIT watching and returns how the
    // traces started in f ended ("loop", "stitch", ...), space-separated.
    run(R"(
      function check(ok, what) if not ok then error(what or "check failed", 2) end end
      function traced(f, n)
        local util = require("jit.util")
        local info = util.funcinfo(f)
        local links = {}
        local function onTrace(what, tr, func, pc)
          if what == "stop" and util.funcinfo(func).linedefined == info.linedefined then
            links[#links + 1] = util.traceinfo(tr).linktype
          end
        end
        jit.flush()
        jit.attach(onTrace, "trace")
        f(n)
        jit.attach(onTrace)
        return table.concat(links, " ")
      end
    )");
  }

  std::string text(const std::string& expression) {
    auto r = state->DoString("return " + expression, "=text");
    if (!r || r->empty() || !r->front().is<std::string>()) return "<no text>";
    return *r->front().get<std::string>();
  }
};

TEST_F(DirectRoads, HotLoopsOfPlainPropertiesCompileToOneLoop) {
  engine::Time::advanceFrame(0.1);
  lua::PushObject(state->L(), &engine::GameObject::Create("panel", engine::TransformKind::Rect)->transform());
  lua_setglobal(state->L(), "rt");
  run(R"(
    t = GameObject.New("mover").transform
    function assign(n) local V = Vector3.New for i = 1, n do t.localPosition = V(i, i + 1, i + 2) end end
    function scale(n) for i = 1, n do t.localScale = Vector3.New(i, 2, 3) end end
    function anchor(n) for i = 1, n do rt.anchoredPosition = Vector2.New(i, -i) end end
    function place(n) for i = 1, n do rt.localPosition = Vector3.New(-i, i, 7) end end
    function readTime(n) local s = 0 for i = 1, n do s = s + Time.deltaTime end sum = s end
    function readBack(n) local s = 0 for i = 1, n do local p = t.localPosition s = s + p.x + p.z end back = s end
  )");
  for (const char* f : {"assign", "scale", "anchor", "readTime"}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(text(std::string("traced(") + f + ", 1000)"), "loop");
  }
  run("check(t.localPosition == Vector3.New(1000, 1001, 1002), tostring(t.localPosition))");
  run("check(t.localScale == Vector3.New(1000, 2, 3), tostring(t.localScale))");
  run("check(rt.anchoredPosition == Vector2.New(1000, -1000), tostring(rt.anchoredPosition))");
  // A rect transform's own placement rule (the inherited setter on the derived class).
  EXPECT_EQ(text("traced(place, 1000)"), "loop");
  run("check(rt.anchoredPosition == Vector2.New(-1000, 1000) and rt.localPosition.z == 7, tostring(rt.localPosition))");
  // The frame's time as every other road hands it out: 0.1, not the float's 0.100000001.
  run("check(math.abs(sum - 100) < 1e-9 and Time.deltaTime == 0.1, tostring(sum))");

  // Reading a placement back: a Vector3 of the widened floats, as the C road makes it.
  run("t.localPosition = Vector3.New(0.1, 0.2, 0.3)");
  EXPECT_EQ(text("traced(readBack, 1000)"), "loop");
  run("check(math.abs(back - 400) < 1e-9, tostring(back))");
  run("local p = t.localPosition; check(getmetatable(p) == Vector3 and p.x == 0.1 and p.y == 0.2 and p.z == 0.3, tostring(p))");
  run("local p = rt.anchoredPosition; check(getmetatable(p) == Vector2 and p == Vector2.New(-1000, 1000))");
}

TEST_F(DirectRoads, ACompiledLoopStillRaisesEveryError) {
  run(R"(
    go = GameObject.New("doomed")
    t = go.transform
    function assign(n, bad)
      for i = 1, n do t.localPosition = Vector3.New(i, i == bad and "no" or i, 0) end
    end
    function readBack(n) local s = 0 for i = 1, n do s = s + t.localPosition.x end return s end
    assign(1000)
    readBack(1000)
  )");
  struct Case {
    const char* what;
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {"a field that is no number, in the loop's 600th step", "assign(1000, 600)", "Vector3.y must be a number"},
      {"an object of another class through the transform's setter",
       "getmetatable(t).__newindex(go, 'localPosition', Vector3.one)", "Transform"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string error = failure(c.code);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  // The failing step changed nothing; the steps before it were done.
  run("check(t.localPosition == Vector3.New(599, 599, 0), tostring(t.localPosition))");
  run("Object.DestroyImmediate(go)");
  for (const char* code : {"assign(1000)", "readBack(1000)"}) {
    SCOPED_TRACE(code);
    const std::string error = failure(code);
    EXPECT_NE(error.find("Transform.localPosition: attempt to use a destroyed object (Transform)"), std::string::npos)
        << error;
  }
  run("check(IsNil(t))");
}

}  // namespace
