// Test fixture for the settings layer: fresh engine application state,
// AppConst, Util, meta-data and Java stand-in per test, with the log captured.
#pragma once

#include "support/HostReset.h"
#include "support/TempFolder.h"
#include "support/TestFiles.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/Time.h"
#include "core/AppConst.h"
#include "lua/Util.h"
#include "engine/JavaBridge.h"
#include "engine/MetaData.h"

class HostFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Log::setStderrEnabled(false);
    resetAll();
    log.clear();
  }
  void TearDown() override {
    resetAll();
    engine::Log::setStderrEnabled(true);
  }

  static void resetAll() { testsupport::resetHostState(); }

  // Android with the given meta-data (as `--meta` would load it).
  void onAndroid(const std::string& metaJson) {
    engine::Application::setPlatform(engine::Platform::Android);
    ASSERT_TRUE(MetaData::loadText(metaJson));
    log.clear();
  }

  // iOS with the given game/config.txt text (none when empty).
  void onIOS(const std::string& configJson) {
    engine::Application::setPlatform(engine::Platform::IOS);
    if (!configJson.empty()) {
      AppConst::gameConfig = AppConst::JsonNode::parse(configJson);
      ASSERT_NE(AppConst::gameConfig, nullptr);
    }
  }

  // A fresh folder for this test, removed at the end.
  const std::string& makeTempDir() {
    if (!tempFolder) {
      tempFolder.emplace("velmor-test");
      tempDir = tempFolder->str();
    }
    return tempDir;
  }

  static void writeFile(const std::string& path, const std::string& text) { testsupport::writeFile(path, text); }

  size_t linesAt(engine::LogLevel level) const {
    size_t n = 0;
    for (const auto& line : log.lines()) n += line.level == level;
    return n;
  }

  engine::LogCapture log;
  std::optional<testsupport::TempFolder> tempFolder;
  std::string tempDir;
};
