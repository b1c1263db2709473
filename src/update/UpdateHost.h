// What the update subsystem asks of the resource pipeline and the loading
// screen, which sit above it: the framework and the launcher install these
// hooks when they start. Every hook is optional; unset ones do nothing (or
// answer false / "" / null), so the update classes run alone in tests.
#pragma once

#include <functional>
#include <string>

namespace engine {
class Transform;
}

struct UpdateHost {
  // GameManager.StartUpdateResource(): the extractors and the asset-library
  // download hand control back through it.
  static inline std::function<void()> startUpdateResource;
  // GameManager.isExtractRes: this launch copied the packaged resources.
  static inline std::function<bool()> isExtractRes;
  // GameManager.updateMaxSize += bytes (bytes that will be fetched again).
  static inline std::function<void(double bytes)> addUpdateMaxSize;
  // The parent of the game manager's scene object (where extractors go).
  static inline std::function<engine::Transform*()> extractParent;
  // Main.serverVersion: the resource version string of the status reply.
  static inline std::function<std::string()> serverVersion;

  // StartLoading.ClientDisable(text): the blocking popup whose buttons quit.
  static inline std::function<void(const std::string& text)> clientDisable;
  // StartLoading.SetLoadTips(tips, value, maxValue).
  static inline std::function<void(const std::string& tips, float value, float maxValue)> setLoadTips;
  // The loading screen's percentage text.
  static inline std::function<void(const std::string& text)> setPercentText;
  // StartLoading.Release_Tips.
  static inline std::function<std::string()> releaseTips;
  // ClientSettings.getMessageByLang(key, default).
  static inline std::function<std::string(const std::string& key, const std::string& fallback)> messageByLang;

  // Callers use these; they apply the defaults above.
  static void StartUpdateResource() {
    if (startUpdateResource) startUpdateResource();
  }
  static bool IsExtractRes() { return isExtractRes && isExtractRes(); }
  static void AddUpdateMaxSize(double bytes) {
    if (addUpdateMaxSize) addUpdateMaxSize(bytes);
  }
  static engine::Transform* ExtractParent() { return extractParent ? extractParent() : nullptr; }
  static std::string ServerVersion() { return serverVersion ? serverVersion() : std::string("10000"); }
  static void ClientDisable(const std::string& text) {
    if (clientDisable) clientDisable(text);
  }
  static void SetLoadTips(const std::string& tips, float value, float maxValue) {
    if (setLoadTips) setLoadTips(tips, value, maxValue);
  }
  static void SetPercentText(const std::string& text) {
    if (setPercentText) setPercentText(text);
  }
  static std::string ReleaseTips() { return releaseTips ? releaseTips() : std::string("Releasing resources......"); }
  static std::string MessageByLang(const std::string& key, const std::string& fallback) {
    return messageByLang ? messageByLang(key, fallback) : fallback;
  }

  static void reset() {
    startUpdateResource = nullptr;
    isExtractRes = nullptr;
    addUpdateMaxSize = nullptr;
    extractParent = nullptr;
    serverVersion = nullptr;
    clientDisable = nullptr;
    setLoadTips = nullptr;
    setPercentText = nullptr;
    releaseTips = nullptr;
    messageByLang = nullptr;
  }
};
