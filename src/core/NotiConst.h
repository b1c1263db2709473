// Message names of the command controller and the manager names of the
// facade's registry (the registry key of each manager).
#pragma once

#include <string>

struct NotiConst {
  // AppFacade::InitFramework registers a command under this name and AppFacade::StartUp removes it
  // after sending the message once.
  static inline const std::string START_UP = "StartUp";
  static inline const std::string DISPATCH_MESSAGE = "DispatchMessage";
  static inline const std::string UPDATE_MESSAGE = "UpdateMessage";
  static inline const std::string UPDATE_EXTRACT = "UpdateExtract";
  static inline const std::string UPDATE_DOWNLOAD = "UpdateDownload";
  static inline const std::string UPDATE_PROGRESS = "UpdateProgress";
};

// The strings are the registry keys, matched exactly: a manager has to be added under the same
// constant that the accessors in Base look up, or they return null.
struct ManagerName {
  static inline const std::string Lua = "LuaManager";
  // Also the name of the scene object that Facade::AppGameManager searches for and that
  // AddManager<T> puts new components on.
  static inline const std::string Game = "GameManager";
  // The value is "TimeManager", without the "r" of the constant's name, so use the constant and
  // don't retype the text.
  static inline const std::string Timer = "TimeManager";
  static inline const std::string Sound = "SoundManager";
  static inline const std::string Panel = "PanelManager";
  static inline const std::string Network = "NetworkManager";
  static inline const std::string Resource = "ResourceManager";
  static inline const std::string Thread = "ThreadManager";
  static inline const std::string ObjectPool = "ObjectPoolManager";
  static inline const std::string Battle = "BattleManager";
  // Base has no cached accessor for this key; look it up with GetManager.
  static inline const std::string Tween = "TweenManager";
  static inline const std::string Effect = "EffectManager";
  static inline const std::string Singleton = "SingletonObjectManager";
  static inline const std::string SDK = "SDKManager";
  static inline const std::string Translate = "TranslateManager";
  static inline const std::string Trackly = "TracklyManager";
  static inline const std::string UIEvent = "UIEventManager";
};
