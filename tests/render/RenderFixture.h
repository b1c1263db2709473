// A fresh engine per test, a scene loaded from JSON text by the real scene
// loader, laid out by a frame, and pictures of it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/Clock.h"
#include "engine/ComponentRegistry.h"
#include "engine/UIRegistry.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/SceneManager.h"
#include "engine/Screen.h"
#include "render/Renderer.h"
#include "support/HostReset.h"

namespace rendertest {

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Log::setStderrEnabled(false);
    testsupport::resetHostState();
    engine::Engine::instance().setClock(std::make_unique<engine::SteppedClock>(1.0 / 30));
    engine::registerUIComponents(engine::ComponentRegistry::instance());
  }
  void TearDown() override {
    testsupport::resetHostState();
    engine::Log::setStderrEnabled(true);
  }

  // Loads {"objects": [...]} (with optional tags and layers) and runs a frame.
  void load(const std::string& sceneJson, int width = 100, int height = 100) {
    engine::Screen::setSize(width, height);
    auto loaded = engine::SceneManager::LoadSceneFromText(sceneJson, "test.scene.json");
    ASSERT_TRUE(loaded.ok) << loaded.error;
    engine::Engine::instance().step();
  }

  render::Picture picture() { return renderer.render(); }

  render::Renderer renderer;
};

// An overlay canvas of the screen's size in pixels (no scaler) holding `children`.
inline std::string overlay(const std::string& children, const std::string& canvasFields = "") {
  return R"({"name": "Canvas", "layer": "UI", "rect": {},
             "components": [{"type": "Canvas", "renderMode": "ScreenSpaceOverlay")" +
         canvasFields + R"(}], "children": [)" + children + "]}";
}

inline std::string scene(const std::string& objects) { return R"({"objects": [)" + objects + "]}"; }

}  // namespace rendertest
