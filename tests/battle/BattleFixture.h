// Shared pieces of the battle tests: the asset fixture's real resource
// manager with bundles in the data folder, a Lua state with every binding,
// the forward layer as the launcher lays it out (a camera-space canvas with
// "ForwardRoot", "Load" and "SystemTips"), the demo's own battle root
// template (content/demo/bundles/battle/BattleRoot.prefab.json) in the
// scene, and the battle, effect and pool managers registered by name.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "battle/AnimationEvent.h"
#include "battle/BattleComponents.h"
#include "battle/BattleManager.h"
#include "battle/EffectManager.h"
#include "assets/ObjectPoolManager.h"
#include "assets/SceneUtil.h"
#include "core/Facade.h"
#include "core/HostLog.h"
#include "core/Ports.h"
#include "engine/Camera.h"
#include "engine/Canvas.h"
#include "engine/ComponentRegistry.h"
#include "engine/SceneLoader.h"
#include "engine/Screen.h"
#include "engine/TagsAndLayers.h"
#include "launcher/LauncherComponents.h"
#include "lua/assets_lua_fixture.h"

namespace battletest {

using engine::GameObject;
using engine::Transform;

// A loader whose answers the test gives, in any order, or never.
class HeldLoader final : public IResourceLoader {
 public:
  struct Request {
    std::string abName, assetName;
    LoadCallback callback;
  };
  void Initialize(const std::string&, std::function<void()> initOK) override {
    if (initOK) initOK();
  }
  void LoadPrefab(const std::string& abName, const std::string& assetName, LoadCallback callback) override {
    requests.push_back({abName, assetName, std::move(callback)});
  }
  // Answers request i with the object (null: an answer without a template).
  void answer(size_t i, engine::Object* object) {
    ObjectArray objects{object};
    auto callback = requests.at(i).callback;
    if (callback) callback(&objects);
  }
  std::vector<Request> requests;
};

class BattleTest : public assetstest::AssetsLuaTest {
 protected:
  void SetUp() override {
    AssetsLuaTest::SetUp();
    delta = 0.01;
    engine::Engine::instance().setClock(std::make_unique<engine::SteppedClock>(delta));
    HostLog::EnableLog = true;
    registerLauncherComponents();
  }

  // The scene, then the managers (the battle manager reads the forward canvas when made).
  void makeScene(int screenW = 1334, int screenH = 750) {
    engine::Screen::setSize(screenW, screenH);
    for (const char* tag : {"ForwardRoot", "ForwardCamera"}) engine::Tags::declare(tag);
    engine::LayerMask::define("Forward", 8);
    auto forwardCamera = GameObject::Create("ForwardCamera");
    forwardCamera->setTag("ForwardCamera");
    forwardCamera->transform().setPosition({0, 0, -100});
    auto* fc = forwardCamera->AddComponent<engine::Camera>();
    fc->orthographic = true;
    fc->clearFlags = engine::CameraClearFlags::Depth;
    forwardCanvas = GameObject::Create("ForwardCanvas", engine::TransformKind::Rect);
    auto* canvas = forwardCanvas->AddComponent<engine::Canvas>();
    canvas->renderMode = engine::RenderMode::ScreenSpaceCamera;
    canvas->setWorldCamera(fc);
    scaler = forwardCanvas->AddComponent<engine::CanvasScaler>();
    scaler->uiScaleMode = engine::ScaleMode::ScaleWithScreenSize;
    scaler->referenceResolution = {1334, 750};
    scaler->matchWidthOrHeight = 1;
    forwardRoot = GameObject::Create("ForwardRoot", engine::TransformKind::Rect);
    forwardRoot->setTag("ForwardRoot");
    forwardRoot->transform().SetParent(&forwardCanvas->transform(), false);
    for (const char* kept : {"SystemTips", "Load"}) {
      auto* child = GameObject::Create(kept, engine::TransformKind::Rect);
      child->transform().SetParent(&forwardRoot->transform(), false);
    }

    auto made = engine::LoadTemplateFile(std::string(VELMOR_SOURCE_DIR) + "/content/demo/bundles/battle/BattleRoot.prefab.json");
    ASSERT_TRUE(made.ok) << made.error;
    battleRoot = engine::Instantiate(*made.root);
    battleCamera = battleRoot->GetComponentInChildren<engine::Camera>();
    ASSERT_TRUE(battleCamera);

    AppFacade& app = AppFacade::Instance();
    pools = app.AddManager<ObjectPoolManager>(ManagerName::ObjectPool);
    battle = app.AddManager<BattleManager>(ManagerName::Battle);
    effects = app.AddManager<EffectManager>(ManagerName::Effect);
    ASSERT_TRUE(battle && effects && pools);
  }

  // Bundles for the tests: the damage numbers in "common", and more.
  void storeBundles(const std::vector<std::pair<std::string, std::vector<assetstest::TestAsset>>>& bundles) {
    std::vector<std::pair<std::string, std::vector<std::string>>> names;
    for (const auto& [name, assets] : bundles) {
      names.push_back({name + ".varn3d", {}});
      storeBundle(name + ".varn3d", assets);
    }
    storeManifest(names);
    ASSERT_TRUE(initialize());
  }

  // A damage-number template: a text on a rect.
  static assetstest::TestAsset hurtNumber(const std::string& name) {
    return assetstest::templ(name, R"({"name": ")" + name + R"(", "rect": {"sizeDelta": [200, 60]},
        "components": [{"type": "Text", "text": "", "fontSize": 40, "color": [1, 0.2, 0.2, 1]}]})");
  }

  void TearDown() override {
    HostLog::EnableLog = false;
    AssetsLuaTest::TearDown();
  }

  double now() const { return engine::Time::time(); }

  // The logged errors of a chunk that must fail.
  std::string failure(const std::string& code) {
    const size_t before = capture->lines().size();
    EXPECT_FALSE(lua->DoString(code, "=snippet").has_value()) << "expected an error from:\n" << code;
    std::string errors;
    auto lines = capture->lines();
    for (size_t i = before; i < lines.size(); ++i) errors += lines[i].text + "\n";
    return errors;
  }

  GameObject* forwardCanvas = nullptr;
  GameObject* forwardRoot = nullptr;
  GameObject* battleRoot = nullptr;
  engine::Camera* battleCamera = nullptr;
  engine::CanvasScaler* scaler = nullptr;
  BattleManager* battle = nullptr;
  EffectManager* effects = nullptr;
  ObjectPoolManager* pools = nullptr;
};

}  // namespace battletest
