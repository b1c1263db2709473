// The engine's static classes from scripts: a started state with every
// binding registered (as the host registers them), the per-frame driver on
// the host object (UpdateBeat, FixedUpdateBeat run each frame), and the
// preferences in a fresh store under a temporary folder.
//
// A Lua case is a script run as a routine: it checks with assert and waits
// for frames with coroutine.step(); runCase steps frames (a bounded number)
// until the routine has set `done`, and fails with the logged error if it
// stopped before.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/Prefs.h"
#include "lua/bind/Looper.h"
#include "lua_fixture.h"

namespace luatest {

class EngineLua : public LuaFixture {
 protected:
  void SetUp() override {
    LuaFixture::SetUp();
    std::string pattern = (std::filesystem::temp_directory_path() / "velmor-enginelua-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    ASSERT_TRUE(engine::PlayerPrefs::open(root + "/prefs.sqlite"));
    lua::RegisterAll(*state);
    ASSERT_NE(lua::LuaLooper::Attach(*hostObject, *state), nullptr);
  }

  void TearDown() override {
    LuaFixture::TearDown();
    engine::PlayerPrefs::close();
    std::error_code ec;
    if (!root.empty()) std::filesystem::remove_all(root, ec);
  }

  bool truthy(const std::string& expression) {
    auto r = state->DoString("return " + expression, "=check");
    return r && !r->empty() && r->front().is<bool>() && *r->front().get<bool>();
  }

  // Runs `script` as a routine until it sets `done` (at most `maxFrames` frames).
  void runCase(const std::string& what, const std::string& script, int maxFrames = 200) {
    SCOPED_TRACE(what);
    log.clear();
    run("done = false\ncoroutine.start(function()\n" + script + "\ndone = true\nend)");
    for (int i = 0; i < maxFrames && !truthy("done"); ++i) step();
    std::string errors;
    for (const auto& l : log.lines())
      if (l.level == engine::LogLevel::Error) errors += l.text + "\n";
    EXPECT_TRUE(truthy("done")) << "the case did not finish:\n" << script << "\n" << errors;
  }

  std::string root;
};

}  // namespace luatest
