// Shared pieces of the Lua binding tests: a fresh engine with a stepped
// clock (0.1 s frames), a started state (bootstrap run, no classes) whose
// script routines run on a host component, and helpers to run snippets that assert.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>

#include "support/HostReset.h"
#include "engine/Application.h"
#include "engine/Clock.h"
#include "engine/Component.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Time.h"
#include "core/AppConst.h"
#include "lua/Util.h"
#include "lua/bind/Class.h"
#include "startup/ScriptBindings.h"
#include "lua/bind/State.h"

namespace luatest {

// Runs script routines in tests, as LuaManager does in the host.
class RoutineHost final : public engine::Component {
 public:
  std::string typeName() const override { return "RoutineHost"; }
};

class LuaFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Log::setStderrEnabled(false);
    testsupport::resetHostState();
    engine::Engine::instance().setClock(std::make_unique<engine::SteppedClock>(0.1));
    hostObject = engine::GameObject::Create("LuaHost");
    host = hostObject->AddComponent<RoutineHost>();
    state = std::make_unique<lua::State>();
    state->setRoutineHost(host);
    ASSERT_TRUE(state->Start());
  }

  void TearDown() override {
    state.reset();
    testsupport::resetHostState();
    engine::Log::setStderrEnabled(true);
  }

  // Runs a chunk; a failure fails the test with the logged error.
  void run(const std::string& code) {
    const size_t before = log.lines().size();
    auto results = state->DoString(code, "=snippet");
    if (!results) {
      std::string errors;
      auto lines = log.lines();
      for (size_t i = before; i < lines.size(); ++i) errors += lines[i].text + "\n";
      ADD_FAILURE() << "snippet failed:\n" << code << "\n" << errors;
    }
  }

  // The logged error of a chunk that must fail.
  std::string failure(const std::string& code) {
    log.clear();
    auto results = state->DoString(code, "=snippet");
    EXPECT_FALSE(results.has_value()) << "expected an error from:\n" << code;
    std::string errors;
    for (const auto& l : log.lines())
      if (l.level == engine::LogLevel::Error) errors += l.text + "\n";
    return errors;
  }

  // One case of a table: what it shows, and the chunk that checks it.
  struct Snippet {
    const char* what;
    const char* code;
  };
  // Runs every case's chunk, naming the case in a failure.
  void runAll(std::span<const Snippet> cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      run(c.code);
    }
  }

  void step(int frames = 1) {
    for (int i = 0; i < frames; ++i) engine::Engine::instance().step();
  }

  engine::LogCapture log;
  engine::GameObject* hostObject = nullptr;
  RoutineHost* host = nullptr;
  std::unique_ptr<lua::State> state;
};

// Script helpers of the value-type tests: near(a, b[, eps]) for numbers and
// for any value type's fields (eps defaults to `defaultEps`), sameRotation
// (q and -q turn alike) and check(ok, what).
inline std::string valueHelpers(const char* defaultEps = "1e-4") {
  return std::string("local defaultEps = ") + defaultEps + R"(
    function near(a, b, eps)
      eps = eps or defaultEps
      if type(a) == "number" then return math.abs(a - b) <= eps end
      for _, k in ipairs({"x", "y", "z", "w", "r", "g", "b", "a", "width", "height"}) do
        if rawget(a, k) ~= nil and math.abs(a[k] - b[k]) > eps then return false end
      end
      return true
    end
    function sameRotation(a, b, eps)
      return math.abs(Quaternion.Dot(a, b)) >= 1 - (eps or 1e-5)
    end
    function check(ok, what) if not ok then error(what or "check failed", 2) end end
  )";
}

}  // namespace luatest
