// The asset fixture's data folder and resource manager with a Lua state that
// has every binding, for tests of what scripts see of assets and sound.
#pragma once

#include <memory>
#include <string>

#include "assets/AssetsFixture.h"
#include "startup/ScriptBindings.h"
#include "lua/bind/State.h"

namespace assetstest {

class AssetsLuaTest : public AssetsTest {
 protected:
  // After the fixture's managers are in place: a started state, script
  // routines on the resource manager's object.
  void startLua() {
    lua = std::make_unique<lua::State>();
    lua->setRoutineHost(resources);
    ASSERT_TRUE(lua->Start());
    lua::RegisterAll(*lua);
  }

  void TearDown() override {
    lua.reset();
    AssetsTest::TearDown();
  }

  // Runs a chunk; a failure fails the test with the logged lines.
  void run(const std::string& code) {
    const size_t before = capture->lines().size();
    if (lua->DoString(code, "=snippet")) return;
    std::string errors;
    auto lines = capture->lines();
    for (size_t i = before; i < lines.size(); ++i) errors += lines[i].text + "\n";
    ADD_FAILURE() << "snippet failed:\n" << code << "\n" << errors;
  }

  bool truthy(const std::string& expression) {
    auto r = lua->DoString("return " + expression, "=check");
    return r && !r->empty() && r->front().is<bool>() && *r->front().get<bool>();
  }

  // Steps frames until the Lua expression is true (bounded).
  bool stepUntilLua(const std::string& expression, int maxFrames = 60) {
    return stepUntil([&] { return truthy(expression); }, maxFrames);
  }

  std::unique_ptr<lua::State> lua;
};

}  // namespace assetstest
