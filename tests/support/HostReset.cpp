// The one list of process-wide state the tests reset.
#include "support/HostReset.h"

#include "assets/AssetUtil.h"
#include "assets/BundleObjects.h"
#include "assets/LoadManager.h"
#include "assets/PanelManager.h"
#include "engine/Application.h"
#include "engine/Audio.h"
#include "engine/Engine.h"
#include "engine/Milestones.h"
#include "engine/SceneManager.h"
#include "engine/Shader.h"
#include "engine/Time.h"
#include "framework/ErrorLog.h"
#include "core/Facade.h"
#include "framework/GameManager.h"
#include "core/Ports.h"
#include "framework/ThreadManager.h"
#include "core/TickManager.h"
#include "core/AppConst.h"
#include "launcher/ClientSettings.h"
#include "launcher/LaunchServices.h"
#include "launcher/Main.h"
#include "launcher/StartLoading.h"
#include "lua/EventDispatcher.h"
#include "lua/Util.h"
#include "network/NetworkManager.h"
#include "platform/Analytics.h"
#include "platform/AnalyticsCrash.h"
#include "platform/AnalyticsTrackly.h"
#include "engine/JavaBridge.h"
#include "engine/MetaData.h"
#include "platform/SDKManager.h"
#include "ui/Colors.h"
#include "ui/FontTable.h"
#include "ui/LangManager.h"
#include "ui/SystemLanguage.h"
#include "update/Md5Manager.h"
#include "update/ZipHelper.h"
#include "core/Folders.h"
#include "core/HostLog.h"
#include "core/Ports.h"
#include "framework/PlatformUtil.h"
#include "startup/InstallHost.h"
#include "support/StandInManagers.h"

namespace testsupport {

void resetHostState() {
  // Load tasks hold bundles and objects: they go before the scene does.
  LoadManager::reset();
  engine::Engine::instance().reset();
  engine::Application::reset();
  engine::Time::reset();
  engine::Milestones::reset();
  engine::SceneManager::reset();
  engine::Shader::ResetRegistry();
  engine::AudioSource::clearPlays();

  AppConst::reset();
  HostLog::reset();
  Folders::reset();
  PlatformUtil::reset();
  MetaData::clear();
  java::Bridge::reset();
  ClientSettings::reset();
  StartLoading::reset();
  Main::reset();
  launch::reset();
  ErrorLog::reset();

  AppFacade::ResetForTests();
  Facade::ClearManagers();
  TickManager::reset();
  ThreadManager::ClearQueue();
  Placeholders::clear();
  NetworkManager::reset();
  GameManager::Instance = nullptr;
  TracklyManager::Instance = nullptr;

  AnalyticsLog::clear();
  AnalyticsLog::closeFile();
  Metrona::reset();
  Kraso::reset();
  SDKManager::reset();
  DeviceInfo::reset();
  FontTable::fonts.clear();
  LangManager::reset();
  Colors::reset();

  Md5Manager::reset();
  ZipHelper::reset();

  PanelManager::Instance = {};
  EventDispatcher::RemoveEventListeners();

  AssetUtil::reset();
  assets::ObjectBundle::DestroyDetachedObjects();
  LoadUnit::key = 0;

  // Every port back to its null object, then the composition root wired again.
  ports::resetAll();
  InstallHost();
}

}  // namespace testsupport
