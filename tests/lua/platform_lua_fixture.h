// Fixture of the platform-service script tests: Android with the given
// meta-data (its "java." keys configure the Java side, as `--meta` does),
// every binding, and the managers on the "GameManager" object as the start-up
// command makes them, so Java's messages take the game manager's path.
#pragma once

#include <optional>
#include <string>

#include "core/Facade.h"
#include "core/NotiConst.h"
#include "engine/HostMessages.h"
#include "engine/JavaBridge.h"
#include "engine/MetaData.h"
#include "framework/GameManager.h"
#include "lua/bind/Looper.h"
#include "lua_fixture.h"
#include "platform/SDKManager.h"

namespace luatest {

class PlatformScripts : public LuaFixture {
 protected:
  void SetUp() override {
    LuaFixture::SetUp();
    engine::Application::setPlatform(engine::Platform::Android);
    java::Bridge::reset();
    lua::RegisterAll(*state);
    // Dropped references are freed at the end of the frame, as under LuaManager.
    lua::LuaLooper::Attach(*hostObject, *state);
    managers = engine::GameObject::Create("GameManager");
    AppFacade::Instance().AddManager<SDKManager>(ManagerName::SDK);
    AppFacade::Instance().AddManager<GameManager>(ManagerName::Game);
    step();
  }

  // The Java side as the meta-data file configures it.
  void configure(const std::string& metaJson) {
    ASSERT_TRUE(MetaData::loadText(metaJson));
    // A fresh activity: the Java side starts from the configuration.
    java::android::setCurrentActivity(java::android::newActivity());
    java::Bridge::clearCalls();
  }

  // Frames until the Lua expression is true; false after `maxFrames`.
  bool stepUntil(const std::string& expression, int maxFrames = 200) {
    for (int i = 0; i < maxFrames; ++i) {
      if (truth(expression)) return true;
      step();
    }
    return truth(expression);
  }

  bool truth(const std::string& expression) {
    auto r = state->DoString("return " + expression, "=value");
    return r && !r->empty() && (*r)[0].is<bool>() && *(*r)[0].get<bool>();
  }

  std::string text(const std::string& expression) {
    auto r = state->DoString("return " + expression, "=value");
    std::optional<std::string> t = r && !r->empty() ? (*r)[0].text() : std::nullopt;
    return t.value_or("<none>");
  }

  double number(const std::string& expression) {
    auto r = state->DoString("return " + expression, "=value");
    return r && !r->empty() && (*r)[0].number() ? *(*r)[0].number() : -1;
  }

  // Recorded activity method calls by name, in order.
  static std::vector<std::string> activityCalls() {
    std::vector<std::string> out;
    for (const auto& call : java::Bridge::calls())
      if (!call.isField && call.target == java::android::kMainActivityClass && !call.isStatic) out.push_back(call.member);
    return out;
  }

  // QuorraInit while loginInit throws: the error goes to the on-screen log and
  // the callback is not called.
  void expectInitErrorShown() {
    run(R"(
      called = false
      SDKManager.QuorraInit(function() called = true end)
      assert(not called)
    )");
    EXPECT_TRUE(log.contains("LogOnScreen:newLogin  初始化配置错误!"));
  }

  engine::GameObject* managers = nullptr;
};

}  // namespace luatest
