// A panel with a 2D collider: its contacts reach the module named after the
// panel with the other object, on the frame they happen.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/Facade.h"
#include "engine/Clock.h"
#include "engine/Collider2D.h"
#include "engine/Engine.h"
#include "engine/Lifetime.h"
#include "engine/Log.h"
#include "engine/Physics2D.h"
#include "engine/Transform.h"
#include "lua/LuaBehaviour.h"
#include "lua/LuaManager.h"
#include "lua/bind/State.h"
#include "support/HostReset.h"

using engine::GameObject;

namespace {

// Runs a Lua host on a stepped clock, so each physics contact falls on a known frame. The test
// gives a Lua module the name of a panel, moves a body between engine steps, and reads back the
// strings that the module's callbacks collected.
class PanelContacts : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Log::setStderrEnabled(false);
    testsupport::resetHostState();
    engine::Engine::instance().setClock(std::make_unique<engine::SteppedClock>(0.1));
    GameObject* managers = GameObject::Create("GameManager");
    host = managers->AddComponent<LuaManager>();
    ASSERT_TRUE(host && host->lua && host->lua->Start());
    AppFacade::Instance().AddManager("LuaManager", host);
  }
  // The managers leave the facade before the host reset, so it holds no pointers to objects that
  // the reset may destroy.
  void TearDown() override {
    Facade::ClearManagers();
    testsupport::resetHostState();
    engine::Log::setStderrEnabled(true);
  }
  void run(const std::string& code) { ASSERT_TRUE(host->lua->DoString(code, "=snippet").has_value()) << code; }
  // A failed chunk yields "<error>", which matches no expected string and so shows up as an
  // ordinary mismatch.
  std::string eval(const std::string& expr) {
    auto r = host->lua->DoString("return tostring(" + expr + ")", "=probe");
    return r && !r->empty() && (*r)[0].text() ? *(*r)[0].text() : "<error>";
  }
  LuaManager* host = nullptr;
};

TEST_F(PanelContacts, TheModuleHearsEnterAndExitWithTheOtherObject) {
  // note returns a callback that records its kind, the other object's name and the current frame,
  // for example "enter:Apple@2". A missing other object is recorded as nil.
  run(R"(seen = {}
         local function note(what) return function(other)
           seen[#seen + 1] = what .. ':' .. (other and other.name or 'nil') .. '@' .. Time.frameCount end end
         Basket = {OnTriggerEnter2D = note('enter'), OnTriggerExit2D = note('exit'),
                   OnCollisionEnter2D = note('hit'), OnCollisionExit2D = note('parted')})");
  GameObject* basket = GameObject::Create("Basket");
  basket->AddComponent<engine::BoxCollider2D>()->isTrigger = true;
  basket->AddComponent<LuaBehaviour>();
  GameObject* wall = GameObject::Create("Wall");
  wall->AddComponent<engine::BoxCollider2D>();
  GameObject* apple = GameObject::Create("Apple");
  // Far enough away that the first step records no contact.
  apple->transform().setPosition({5, 0, 0});
  apple->AddComponent<engine::Rigidbody2D>();
  apple->AddComponent<engine::CircleCollider2D>();
  engine::Engine::instance().step();

  apple->transform().setPosition({0.5f, 0, 0});
  engine::Engine::instance().step();  // frame 2: into the basket (a trigger) and the wall (solid)
  apple->transform().setPosition({5, 0, 0});
  engine::Engine::instance().step();  // frame 3: out of both
  // The wall overlaps the apple too, but no "hit" appears: that contact is between wall and apple,
  // not the basket.
  EXPECT_EQ(eval("table.concat(seen, ' ')"), "enter:Apple@2 exit:Apple@3");

  // A solid basket hears collisions instead.
  run("seen = {}");
  basket->GetComponent<engine::BoxCollider2D>()->isTrigger = false;
  apple->transform().setPosition({0.5f, 0, 0});
  engine::Engine::instance().step();
  // Destroyed between frames, so the parting is reported on the next step, when there is no longer
  // an object to name.
  engine::DestroyImmediate(apple);
  engine::Engine::instance().step();
  EXPECT_EQ(eval("table.concat(seen, ' ')"), "hit:Apple@4 parted:nil@5");
}

}  // namespace
