// Test doubles of the ports: each call goes to a std::function the test
// sets (unset ones answer like the null object). A fixture installs them
// with Port<I>::install and the host reset takes them away again.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "core/Ports.h"

namespace testsupport {

// Implements four port interfaces by forwarding calls to std::function members that a test fills
// in. Each member is checked first, since calling an empty std::function throws. Calls that return
// something fall back to a plain answer when nothing is set, such as false, null or the caller's
// own text. The loading screen also keeps state: a text set through it is what a later read of
// that field returns.
class FakePipeline final : public IPipeline {
 public:
  std::function<void()> startUpdateResource;
  std::function<bool()> isExtractRes;
  std::function<void(double)> addUpdateMaxSize;
  std::function<engine::Transform*()> extractParent;

  void StartUpdateResource() override {
    if (startUpdateResource) startUpdateResource();
  }
  bool IsExtractRes() override { return isExtractRes && isExtractRes(); }
  void AddUpdateMaxSize(double bytes) override {
    if (addUpdateMaxSize) addUpdateMaxSize(bytes);
  }
  engine::Transform* ExtractParent() override { return extractParent ? extractParent() : nullptr; }
};

class FakeLauncher final : public ILauncher {
 public:
  std::function<std::string()> version;
  std::function<void()> begin;
  std::function<std::string(const std::string&, const std::string&)> messageByLang;
  std::function<bool()> createLoadingScreen;

  std::string serverVersion() override { return version ? version() : std::string("10000"); }
  void Begin() override {
    if (begin) begin();
  }
  // When unset, the key plays no part and the caller's fallback comes back unchanged.
  std::string getMessageByLang(const std::string& key, const std::string& fallback) override {
    return messageByLang ? messageByLang(key, fallback) : fallback;
  }
  bool CreateLoadingScreen() override { return createLoadingScreen ? createLoadingScreen() : false; }
};

class FakeLoadingScreen final : public ILoadingScreen {
 public:
  std::function<void(const std::string&)> clientDisable;
  std::function<void(const std::string&, float, float)> setLoadTips;
  std::function<void(const std::string&)> setPercentText;
  // std::less<> lets GetText search with a string_view directly, while SetText builds a
  // std::string for operator[].
  std::map<std::string, std::string, std::less<>> texts;

  // A stored text wins even when it is empty; only a field missing from the map gets
  // defaultLoadingText.
  std::string GetText(std::string_view field) const override {
    if (auto it = texts.find(field); it != texts.end()) return it->second;
    return defaultLoadingText(field);
  }
  void SetText(std::string_view field, std::string value) override { texts[std::string(field)] = std::move(value); }
  void SetLoadTips(const std::string& tips, float value, float maxValue) override {
    if (setLoadTips) setLoadTips(tips, value, maxValue);
  }
  void SetPercentText(const std::string& text) override {
    if (setPercentText) setPercentText(text);
  }
  // The slider and hide calls and Dispose do nothing, so texts keeps its entries after a Dispose
  // and a test can still read them.
  void SetSliderRange(float, float) override {}
  void HidLoadTips() override {}
  void HideSlider() override {}
  void ClientDisable(const std::string& error) override {
    if (clientDisable) clientDisable(error);
  }
  void Dispose() override {}
};

class FakeAttribution final : public IAttribution {
 public:
  std::function<void(const std::string&, const std::string&)> trackEvent;
  void TrackEvent(const std::string& eventName, const std::string& json) override {
    if (trackEvent) trackEvent(eventName, json);
  }
};

}  // namespace testsupport
