// LuaHelper: the scripts' way to the managers, one accessor per manager,
// each the facade's manager of that name (null when there is none).
#pragma once

class GameManager;
class PanelManager;
class ResourceManager;
class NetworkManager;
class SoundManager;
class BattleManager;
class TweenManager;
class ObjectPoolManager;
class EffectManager;
class SingletonObjectManager;
class SDKManager;
class TranslateManager;
class TracklyManager;
class UIEventManager;

class LuaHelper {
 public:
  static GameManager* GetGameManager();
  static PanelManager* GetPanelManager();
  static ResourceManager* GetResManager();
  static NetworkManager* GetNetManager();
  static SoundManager* GetSoundManager();
  static BattleManager* GetBattleManager();
  static TweenManager* GetTweenManager();
  static ObjectPoolManager* GetObjectPoolManager();
  static EffectManager* GetEffectManager();
  static SingletonObjectManager* GetSingletonManager();
  static SDKManager* GetSDKManager();
  static TranslateManager* GetTranslateManager();
  static TracklyManager* GetTracklyManager();
  static UIEventManager* GetUIEventManager();
};
