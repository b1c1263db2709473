// Fixture of the user-interface tests: the host fixture plus a fresh engine,
// language table, palette, font table and device language per test.
#pragma once

#include <cctype>
#include <string>
#include <vector>

#include "engine/Canvas.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Screen.h"
#include "engine/UIComponents.h"
#include "launcher/HostFixture.h"
#include "ui/Colors.h"
#include "ui/FontTable.h"
#include "ui/LangManager.h"
#include "ui/SystemLanguage.h"

class UiFixture : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    resetUi();
  }
  void TearDown() override {
    resetUi();
    HostFixture::TearDown();
  }
  static void resetUi() {
    engine::Engine::instance().reset();
    LangManager::reset();
    Colors::reset();
    FontTable::fonts.clear();
    DeviceInfo::reset();
  }
  static void step(int frames = 1) {
    for (int i = 0; i < frames; ++i) engine::Engine::instance().step();
  }
  // A child object under `parent` (a root when null).
  static engine::GameObject* child(const std::string& name, engine::GameObject* parent) {
    engine::GameObject* g = engine::GameObject::Create(name, engine::TransformKind::Rect);
    if (parent) g->transform().SetParent(&parent->transform(), false);
    return g;
  }
  // A root overlay canvas laid out on a 1334 x 750 screen.
  static engine::GameObject* screenCanvas() {
    engine::Screen::setSize(1334, 750);
    engine::GameObject* canvas = child("Canvas", nullptr);
    canvas->AddComponent<engine::Canvas>()->UpdateLayout();
    return canvas;
  }
  static engine::Text* label(const std::string& name, engine::GameObject* parent, const std::string& font = "Regular",
                             const std::string& text = "") {
    engine::Text* t = child(name, parent)->AddComponent<engine::Text>();
    t->font = font;
    t->text = text;
    return t;
  }
  // Ordinary log lines (Util.Log) written since the last clear, without their frame prefix.
  std::vector<std::string> infoTexts() const {
    std::vector<std::string> out;
    for (const auto& line : log.lines()) {
      if (line.level != engine::LogLevel::Info) continue;
      const std::string& text = line.text;
      size_t digits = 0;
      while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
      const bool framed = digits > 0 && digits < text.size() && text[digits] == ' ';
      out.push_back(framed ? text.substr(digits + 1) : text);
    }
    return out;
  }
};
