// AgentManager: the advertising agent, inert here; the launcher passes it
// every pause change.
#pragma once

class AgentManager {
 public:
  static inline bool isInited = false;

  static void Init() {}
  static void Show() {}
  static void Pause(bool pauseStatus) {}
  static bool isRewardedVideoAvailable() { return false; }
};
