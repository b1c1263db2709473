// GameManager, second half: from the asset-bundle manager to the scripts
// (Lua start, base data, font set), the operations scripts call, and the
// messages of the Java side.
#include <cstdint>
#include <filesystem>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/Application.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Milestones.h"
#include "engine/ProtectedStorage.h"
#include "engine/UIComponents.h"
#include "engine/WebRequest.h"
#include "core/Facade.h"
#include "framework/ErrorLog.h"
#include "framework/GameManager.h"
#include "core/Ports.h"
#include "core/NotiConst.h"
#include "core/PipelineMilestones.h"
#include "assets/ObjectPoolManager.h"
#include "assets/ResourceManager.h"
#include "assets/SingletonObjectManager.h"
#include "battle/BattleManager.h"
#include "assets/PanelManager.h"
#include "lua/TweenManager.h"
#include "lua/UIEventManager.h"
#include "ui/SoundManager.h"
#include "lua/LuaManager.h"
#include "network/NetworkManager.h"
#include "core/ScriptCall.h"
#include "core/AppConst.h"
#include "core/Folders.h"
#include "core/HostLog.h"
#include "platform/Analytics.h"
#include "platform/SDKManager.h"
#include "ui/FontTable.h"
#include "update/FileSafety.h"
#include "update/ZipHelper.h"

using engine::Application;
using engine::Platform;

namespace {

// Takes the game from the finished update to running scripts. OnResourceInited prepares the
// resource loader, OnInitialize starts Lua and calls the script function Game.Start, LoadBaseData
// unpacks the base data, and LoadFontSet fills FontTable before FontSetComplete hands over to the
// scripts. Each stage is started from the callback of the one before, so a stage that does not
// call back ends the chain there. The remaining methods are short operations for scripts and the
// Java side, and reach the loading screen and launcher through Port.
ILoadingScreen& screen() { return Port<ILoadingScreen>::get(); }

// A missing child and a child without a Text both give "", so a group with just one of the two
// styles still yields a usable pair.
std::string fontOf(engine::Transform& group, const char* child) {
  engine::Transform* t = group.Find(child);
  if (!t) return "";
  auto* text = t->gameObject().GetComponent<engine::Text>();
  return text ? text->font : "";
}

}  // namespace

void GameManager::OnDestroy() {
  // Runs for copies too, unlike the teardown below.
  Port<IPipeline>::uninstall(&pipelinePort_);
  // Only the host's own game manager (the one Init ran on, which started the
  // scripts) takes the network and the Lua runtime down with it: a copy a
  // script made of the managers' object opened neither.
  if (Instance == this) {
    AppFacade& app = AppFacade::Instance();
    // The network is unloaded while the Lua runtime is still open; either one may already be gone.
    if (auto* network = app.GetManager<::NetworkManager>(ManagerName::Network)) network->Unload();
    if (auto* lua = Port<ILuaHost>::find()) lua->Close();
    Instance = nullptr;
  }
  engine::Log::info("~GameManager was destroyed");
}

void GameManager::OnResourceInited() {
  HostLog::LogOnScreen("OnResourceInited");
  engine::Milestones::reach(PipelineMilestones::UpdateDone);
  auto* resources = Port<IResourceLoader>::find();
  if (!resources) {
    HostLog::LogError("OnResourceInited: no ResourceManager");
    return;
  }
  // The manager may be destroyed before the loader calls back, so the callback tests a handle
  // instead of using a bare this.
  engine::Handle<GameManager> self(this);
  resources->Initialize("StreamingAssets", [self] {
    if (self) self->OnInitialize();
  });
}

void GameManager::OnInitialize() {
  // The code page is shared static state, so it is set here, ahead of the first base data unzip in
  // this chain.
  if (AppConst::socketType == ToInt(PlatformConfig::desktop_store)) ZipHelper::defaultCodePage = ZipHelper::kUtf8CodePage;
  Analytics::SelfTrackEvent("game_lua_start");
  screen().SetLoadTips(Port<ILauncher>::get().getMessageByLang("LUA_INIT", ""), 0, 100);
  auto* lua = Port<ILuaHost>::find();
  if (!lua) {
    HostLog::LogError("OnInitialize: no LuaManager");
    return;
  }
  engine::Handle<GameManager> self(this);
  lua->InitStart([self] {
    if (!self) return;
    engine::Milestones::reach(PipelineMilestones::LuaStarted);
    // Logic/Game has to run before Game.Start is called, and InitSDK is called in between, so
    // Start comes after both.
    if (auto* host = Port<ILuaHost>::find()) host->DoFile("Logic/Game");
    if (auto* sdk = self->SDKManager()) sdk->InitSDK();
    ScriptCall::CallMethod("Game", "Start");
    // With loadBaseDataInLua set, the chain ends here: neither the base data nor the font set is
    // loaded from this method.
    if (!AppConst::loadBaseDataInLua)
      self->LoadBaseData([self] {
        if (self) self->LoadFontSet();
      });
  });
}

std::string GameManager::baseDataPath() const {
  if (Application::isEditor() && AppConst::socketType == ToInt(PlatformConfig::store_test))
    return Application::dataPath() + "/AssetLibary/Data/basedata.txt";
  // The name is appended without a separator, so DataPath() has to end with one.
  return Folders::DataPath() + "basedata.txt";
}

// The first try uses the current code page, the second UTF-8. The switch is not undone, so later
// unzips that use the default also get UTF-8. The flag changes only how the first failure is
// logged.
bool GameManager::unzipWithRetry(const std::string& path, bool firstFailureAsWarning) {
  if (ZipHelper::UnZipBaseData(path)) return true;
  if (firstFailureAsWarning) HostLog::LogWarning("FIRST unzip table出错.");
  else HostLog::Log("FIRST unzip table出错了.");
  ZipHelper::defaultCodePage = ZipHelper::kUtf8CodePage;
  if (ZipHelper::UnZipBaseData(path)) return true;
  HostLog::LogError("SECOND unzip table出错.");
  return false;
}

// With Is147() this returns before the download is done and loadBack runs later from the
// coroutine; otherwise loadBack runs before this returns. If both unzip tries fail, loadBack is
// not called, and at startup the font set is then not loaded either.
void GameManager::LoadBaseData(std::function<void()> loadBack) {
  if (AppConst::Is147()) {
    StartCoroutine(LoadBaseDataFromCdn(std::move(loadBack)));
    return;
  }
  const std::string path = baseDataPath();
  HostLog::LogOnScreen("basedataPath:" + path);
  if (unzipWithRetry(path, false) && loadBack) loadBack();
}

// loadBack is taken by value so that the coroutine frame owns it across the co_awaits.
engine::Routine GameManager::LoadBaseDataFromCdn(std::function<void()> loadBack) {
  // WebUrl already ends with "/": no doubled separator.
  std::string url = AppConst::WebUrl;
  // back() on an empty string is undefined, hence the empty() test first.
  if (!url.empty() && url.back() == '/') url.pop_back();
  url += AppConst::cn_pt147 ? "/basedata_cn.txt" : "/basedata.txt";
  HostLog::ForceLog("LoadBaseDataFromCdn:" + url);
  const std::string path = baseDataPath();
  HostLog::LogOnScreen("basedataPath:" + path);
  auto www = engine::WebRequest::Get(url);
  www->SendWebRequest();
  co_await www;
  // A failed download or write is only logged. The unzip below still runs, on whatever file is
  // already at path.
  if (www->error().empty()) {
    update::EnsureParentFolder(path);
    auto written = update::WriteFileAtomic(path, www->downloadHandler().data());
    if (!written.ok) HostLog::LogError(written.message);
  } else {
    HostLog::LogOnScreen("加载配置数据错误___" + www->error());
  }
  co_await engine::WaitForSeconds(0.1);
  if (unzipWithRetry(path, true) && loadBack) loadBack();
  HostLog::LogOnScreen("加载配置数据完成");
}

void GameManager::LoadFontSet() {
  auto* resources = Port<IResourceLoader>::find();
  if (!resources) {
    HostLog::LogError("LoadFontSet: no ResourceManager");
    // Startup goes on without fonts, as it also does when the prefab is missing.
    FontSetComplete();
    return;
  }
  engine::Handle<GameManager> self(this);
  resources->LoadPrefab("common", "FontSet", [self](const ObjectArray* objects) {
    if (!self) return;
    // A null list, an empty list and a first object that is not a GameObject all count as no font
    // set.
    auto* fontSet = objects && !objects->empty() ? dynamic_cast<engine::GameObject*>((*objects)[0]) : nullptr;
    if (!fontSet) {
      // Without fonts the labels keep their own; the scripts still take over.
      HostLog::LogError("LoadFontSet: no FontSet in common");
    } else {
      for (engine::Transform* group : fontSet->transform().children()) {
        const std::string& lang = group->gameObject().name();
        const std::string bold = fontOf(*group, "Bold");
        const std::string regular = fontOf(*group, "Regular");
        // The first entry for a language wins: a second group of the same name, or a second run of
        // LoadFontSet, leaves it unchanged.
        if (!FontTable::fonts.count(lang)) {
          auto& entry = FontTable::fonts[lang];
          entry["Bold"] = bold;
          entry["Regular"] = regular;
        }
        HostLog::Log(lang + "__" + bold + "__" + regular);
      }
    }
    self->FontSetComplete();
  });
}

void GameManager::FontSetComplete() {
  Analytics::SelfTrackEvent("game_lua_ok");
  ScriptCall::CallMethod("Game", "ShowLoad");
  ScriptCall::CallMethod("Game", "PrepareLoad");
  // Reached only after both script calls have returned.
  engine::Milestones::reach(PipelineMilestones::PrepareLoad);
}

// ---- called by scripts ----

void GameManager::SaveAuthTokenToLocal(const std::string& token) {
  // Thrown before anything is stored, so an empty token leaves both the in-memory and the stored
  // one as they were.
  if (token.empty()) throw std::invalid_argument("token is Null or Empty:");
  AppConst::auth_token = token;
  engine::ProtectedStorage::SetString("AUTH_TOKEN", token);
}

void GameManager::SetPreLoadTips(int tick, int total) {
  if (AppConst::IsTsIOSBeta()) {
    screen().SetLoadTips("正在进入游戏...", 0, 100);
    return;
  }
  // Dividing as double keeps the fraction, and the cast then drops the decimals: 3 of 8 gives 37.5
  // and shows 37%. A total of 0 shows 0% instead of dividing by zero.
  const int percent = total != 0 ? static_cast<int>(static_cast<double>(tick) / total * 100.0) : 0;
  screen().SetLoadTips(screen().GetText("Loading_Tips") + std::to_string(percent) + "%", static_cast<float>(tick),
                       static_cast<float>(total));
}

void GameManager::PrepareEnd() {
  screen().HideSlider();
  screen().HidLoadTips();
}

void GameManager::CreateLoad() { Port<ILauncher>::get().CreateLoadingScreen(); }

void GameManager::LoadDispose() {
  // Checked first so that scripts may call this when no screen is installed.
  if (Port<ILoadingScreen>::installed()) screen().Dispose();
}

void GameManager::ReLoad() {
  ErrorLog::Clear();
  Port<ILauncher>::get().Begin();
}

// A single try with the current code page, without the UTF-8 retry of unzipWithRetry. fileName is
// relative to the data folder.
bool GameManager::UnZipBaseData(const std::string& fileName) { return ZipHelper::UnZipBaseData(Folders::DataPath() + fileName); }

// Unlike UnZipBaseData, path is used as given, with no data folder put in front. Every failed
// write is logged and returns false; a full disk also brings up the client-disabled popup.
bool GameManager::SaveFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  update::EnsureParentFolder(path);
  auto written = update::WriteFileAtomic(path, bytes);
  if (written.ok) return true;
  HostLog::LogError(written.message);
  if (written.diskFull()) screen().ClientDisable("Disk is full,Please Clear Disk");
  return false;
}

// ---- the Java side ----

void GameManager::AndroidMessage(const std::string& msg) { HostLog::LogOnScreen(msg); }

void GameManager::AndroidJsonData(const std::string& msg) {
  // With exceptions turned off, malformed text gives a discarded value, which the checks below
  // reject along with non-objects. The range is tested before the cast to int: 3000000000 is an
  // integer but does not fit, so it is refused.
  auto json = nlohmann::json::parse(msg, nullptr, false);
  const bool good = !json.is_discarded() && json.is_object() && json.contains("event") &&
                    json["event"].is_number_integer() && json["event"].get<int64_t>() >= INT32_MIN &&
                    json["event"].get<int64_t>() <= INT32_MAX;
  if (!good) {
    HostLog::LogError("AndroidJsonData: no integer \"event\" in " + msg);
    return;
  }
  const int event = static_cast<int>(json["event"].get<int64_t>());
  ::NetworkManager::AddEvent(event, msg);
  HostLog::LogOnScreen(std::to_string(event) + "_" + msg);
}

void GameManager::AndroidToScript(const std::string& msg) { ScriptCall::CallMethod("AndroidManager", "ReceiveMsg", {msg}); }

void GameManager::GoogleLoginBack(const std::string& msg) { ::SDKManager::OnGoogleLoginBack(msg); }
