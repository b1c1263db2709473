// Fixture of the translation tests: the Android profile with its Java
// stand-in delivering messages, a TranslateManager on its own object
// "TranslateManager" registered with the facade, and a Lua state with every
// binding whose scripts call it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/Facade.h"
#include "core/NotiConst.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/HostMessages.h"
#include "launcher/HostFixture.h"
#include "lua/bind/State.h"
#include "startup/ScriptBindings.h"
#include "ui/TranslateManager.h"

class TranslateFixture : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    engine::Engine::instance().reset();
    engine::Engine::instance().setClock(std::make_unique<engine::SteppedClock>(0.1));
    java::android::attachHostMessages();
  }
  void TearDown() override {
    lua.reset();
    engine::Engine::instance().reset();
    HostFixture::TearDown();
  }

  // After the platform and meta-data are set: the manager reads its settings when created.
  void startManager() {
    manager = engine::GameObject::Create(ManagerName::Translate)->AddComponent<TranslateManager>();
    AppFacade::Instance().AddManager(ManagerName::Translate, manager);
    lua = std::make_unique<lua::State>();
    lua->setRoutineHost(manager);
    ASSERT_TRUE(lua->Start());
    lua::RegisterAll(*lua);
    log.clear();
  }

  void run(const std::string& code) {
    const size_t before = log.lines().size();
    if (lua->DoString(code, "=snippet")) return;
    std::string errors;
    auto lines = log.lines();
    for (size_t i = before; i < lines.size(); ++i) errors += lines[i].text + "\n";
    ADD_FAILURE() << "snippet failed:\n" << code << "\n" << errors;
  }
  bool truthy(const std::string& expression) {
    auto r = lua->DoString("return " + expression, "=check");
    return r && !r->empty() && r->front().is<bool>() && *r->front().get<bool>();
  }
  static void step(int frames = 1) {
    for (int i = 0; i < frames; ++i) engine::Engine::instance().step();
  }

  // The texts shown on the on-screen log so far.
  std::vector<std::string> onScreen() const {
    static const std::string prefix = "ForceLog:LogOnScreen:";
    std::vector<std::string> out;
    for (const auto& line : log.lines())
      if (line.text.starts_with(prefix)) out.push_back(line.text.substr(prefix.size()));
    return out;
  }
  // Every line written since the last clear, joined.
  std::string allLines() const {
    std::string all;
    for (const auto& line : log.lines()) all += line.text + "\n";
    return all;
  }

  TranslateManager* manager = nullptr;
  std::unique_ptr<lua::State> lua;
};
