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
#include "framework/Facade.h"
#include "framework/GameManager.h"
#include "framework/LauncherLink.h"
#include "framework/LoadingScreen.h"
#include "framework/PlaceholderManagers.h"
#include "framework/ThreadManager.h"
#include "framework/TickManager.h"
#include "launcher/AppConst.h"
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
#include "platform/JavaBridge.h"
#include "platform/MetaData.h"
#include "platform/SDKManager.h"
#include "ui/Colors.h"
#include "ui/FontTable.h"
#include "ui/LangManager.h"
#include "ui/SystemLanguage.h"
#include "update/Md5Manager.h"
#include "update/UpdateEvents.h"
#include "update/UpdateHost.h"
#include "update/ZipHelper.h"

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
  Util::reset();
  MetaData::clear();
  java::Bridge::reset();
  ClientSettings::reset();
  StartLoading::reset();
  Main::reset();
  launch::reset();
  ErrorLog::reset();
  LoadingScreens::reset();
  LauncherLink::reset();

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

  UpdateHost::reset();
  UpdateEvents::reset();
  Md5Manager::reset();
  ZipHelper::reset();

  PanelManager::Instance = {};
  EventDispatcher::RemoveEventListeners();

  AssetUtil::reset();
  assets::ObjectBundle::DestroyDetachedObjects();
  LoadUnit::key = 0;
}

}  // namespace testsupport
