// Fixture of the Android-bridge tests: the host fixture on the Android
// profile, a fresh engine, and helpers to read the call record and the log.
#pragma once

#include <cctype>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "launcher/HostFixture.h"

class AndroidFixture : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    engine::Engine::instance().reset();
    onAndroid("{}");
    java::Bridge::clearCalls();
  }
  void TearDown() override {
    engine::Engine::instance().reset();
    HostFixture::TearDown();
  }

  // Log lines without the frame number that Util.Log puts in front.
  std::vector<std::string> logTexts() const {
    std::vector<std::string> out;
    for (const auto& line : log.lines()) {
      const std::string& text = line.text;
      size_t digits = 0;
      while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
      const bool framed = digits > 0 && digits < text.size() && text[digits] == ' ';
      out.push_back(framed ? text.substr(digits + 1) : text);
    }
    return out;
  }

  // Recorded method calls (field reads left out).
  static std::vector<std::string> methodCalls() {
    std::vector<std::string> out;
    for (const auto& call : java::Bridge::calls())
      if (!call.isField) out.push_back(call.text());
    return out;
  }

  static java::Ref activity() { return java::android::currentActivity(); }
};
