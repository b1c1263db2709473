// GameManager, first half: start, the extraction on first start, and the
// update step (server manifest under a watchdog, selection, download).
#include "framework/GameManager.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unordered_set>

#include "engine/Application.h"
#include "engine/Lifetime.h"
#include "engine/Log.h"
#include "engine/ProtectedStorage.h"
#include "engine/StateReset.h"
#include "engine/Text.h"
#include "engine/WebRequest.h"
#include "core/Ports.h"
#include "core/TickManager.h"
#include "core/AppConst.h"
#include "core/Folders.h"
#include "core/HostLog.h"
#include "platform/Analytics.h"
#include "ui/SystemLanguage.h"
#include "update/AndroidExtractHelper.h"
#include "update/DownLoadHelper.h"
#include "update/ExtractHelper.h"
#include "update/FileSafety.h"
#include "update/Md5Manager.h"
#include "update/UpdateResInfo.h"

namespace fs = std::filesystem;
using engine::Application;
using engine::Platform;

// Prepares the game's resources as a chain of coroutines steered by two members: updateResCount
// counts the attempts, and isUpdateRes marks that one attempt's manifest was accepted. Init enters
// CheckExtractResource, which goes straight to StartUpdateResource or first through
// OnExtractResource and an extractor. Each attempt runs a watchdog beside an UpdateRoutine;
// attempts may overlap, and the first manifest to arrive without error is the one used. With
// nothing to download the routine calls OnResourceInited itself, otherwise OnUpdateComplete does
// so.
GameManager* GameManager::Instance = nullptr;
const engine::StateReset instanceReset([] { GameManager::Instance = nullptr; });

// Names are split at the bars only, so a space added here would become part of a path and the
// entry would no longer match its manifest name.
const char* const GameManager::kPriorityModels =
    "r101|r102|r103|r104|r105|r106|r107|r108|r109|r110|r111|r112|r201|r202|r203|r204|r205|r206|r207|r208|r209|"
    "r210|r211|r212|r213|r214|r215|r216|r301|r302|r303|r304|r305|r306|r307|r308|r309|r310|r311|r312|r313|r314|"
    "r315|r316|r317|r318|r319|r320|r445|r503|r10301|r10403|r20301|r401|r402|r403|r407|r410|r411|r413|r414|r415|"
    "r416|r417|r422|r423|r424|r427|r430|r431|r487|r10402|r10404|r20402|r20403|r20404|r507|r508|r509|r510|r511|"
    "r512|r572|dimian";

namespace {

const char* tf(bool b) { return b ? "True" : "False"; }

// Turns a bar-separated list into resource paths: "r101|r102" with "3dmodel/" gives
// "3dmodel/r101.varn3d" and "3dmodel/r102.varn3d". An empty list still yields one entry, made of
// the folder and the extension.
std::vector<std::string> withFolder(const std::string& list, const std::string& folder) {
  std::vector<std::string> out;
  size_t from = 0;
  while (true) {
    size_t bar = list.find('|', from);
    out.push_back(folder + list.substr(from, bar == std::string::npos ? std::string::npos : bar - from) + ".varn3d");
    if (bar == std::string::npos) break;
    from = bar + 1;
  }
  return out;
}

// Lines as a whole-file line reader gives them: LF, CR LF or CR end a line;
// a final line end does not start another line.
std::vector<std::string> readAllLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as no lines, the same as an empty one.
  if (!in) return lines;
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      // Skips the LF of a CR LF pair, which would otherwise add an empty line: "a\r\nb" gives "a"
      // and "b".
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Megabytes rounded to two places, written without trailing zeros ("12.5").
std::string megabytes(double bytes) {
  // 13107200 bytes are 12.5 MB, printed as "12.50" and cut to "12.5"; 3145728 bytes go from "3.00"
  // to "3." and then to "3".
  double mb = std::nearbyint(bytes / (1024.0 * 1024.0) * 100.0) / 100.0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", mb);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::string twoDecimals(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", value);
  return buf;
}

ILoadingScreen& screen() { return Port<ILoadingScreen>::get(); }

// The data folder is emptied on first start. Never let that reach the
// package, the persistent folder holding preferences and keys, or the root.
fs::path comparable(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) return {};
  // A trailing slash leaves an empty last component, which would spoil the comparison by
  // components; "/a/b/" becomes "/a/b".
  if (!p.has_filename() && p != p.root_path()) p = p.parent_path();
  return p;
}

// `a` is `b` or one of its ancestors.
bool contains(const fs::path& a, const fs::path& b) {
  // Compares whole components, not characters, so "/data/app" does not contain "/data/apple". An
  // empty `a` counts as containing everything.
  auto bi = b.begin();
  for (auto ai = a.begin(); ai != a.end(); ++ai, ++bi)
    if (bi == b.end() || *ai != *bi) return false;
  return true;
}

// Answers whether OnExtractResource may delete this folder. An empty path, one that cannot be
// resolved and the root are all refused.
bool safeToEmpty(const std::string& dataPath) {
  if (dataPath.empty()) return false;
  const fs::path data = comparable(dataPath);
  if (data.empty() || data == data.root_path()) return false;
  // Inside the package (the editor's folder) is the package's own content.
  if (const std::string pkg = Application::dataPath(); !pkg.empty()) {
    const fs::path p = comparable(pkg);
    // Refuses overlap in either direction. A package path that could not be resolved is empty
    // here, so the second test refuses that case too.
    if (contains(data, p) || contains(p, data)) return false;
  }
  const std::string persistent = Application::persistentDataPath();
  // Only one direction is tested: the data folder may lie inside the persistent folder, but must
  // not be it or hold it.
  return persistent.empty() || !contains(data, comparable(persistent));
}

}  // namespace

void GameManager::Awake() {
  registerMessage("AndroidMessage", [this](const std::string& msg) { AndroidMessage(msg); });
  registerMessage("AndroidJsonData", [this](const std::string& msg) { AndroidJsonData(msg); });
  registerMessage("AndroidToScript", [this](const std::string& msg) { AndroidToScript(msg); });
  registerMessage("GoogleLoginBack", [this](const std::string& msg) { GoogleLoginBack(msg); });
}

void GameManager::Update() { TickManager::Update(); }

// CheckExtractResource comes last because the steps it starts use what is set up before it: the
// token is written back during extraction, the model list drives the selection, and the update
// classes call in through the port.
void GameManager::Init() {
  Instance = this;
  const SystemLanguage language = DeviceInfo::systemLanguage();
  AppConst::systemLanguage = static_cast<int>(language);
  HostLog::LogOnScreen(std::string("systemLanguage:") + systemLanguageName(language));
  AppConst::auth_token = engine::ProtectedStorage::GetString("AUTH_TOKEN");
  engine::DontDestroyOnLoad(&gameObject());

  priorityModels = withFolder(priorityModelStr, "3dmodel/");
  prioritySceneMap = withFolder(prioritySceneMapStr, "scenemap/");
  unnecessaryUIs = withFolder(unnecessaryUIStr, "ui/");

  // The update classes reach the pipeline through this port.
  Port<IPipeline>::install(&pipelinePort_);

  CheckExtractResource();
}

void GameManager::CheckExtractResource() {
  // A later pass (the first scene loaded again) starts the update afresh:
  // with the old pass's flags it could never get past the update step.
  if (updateResCount > 0 || isUpdateRes) {
    StopAllCoroutines();  // the old pass's watchdog must not start attempts of this one
    // The handle yields null once the helper is gone, so a downloader that has already been
    // destroyed is not destroyed again.
    if (DownLoadHelper* helper = loader_.get()) engine::Destroy(&helper->gameObject());
    loader_.reset();
    isUpdateRes = false;
    updateResCount = 0;
    // UpdateRoutine adds to this total without clearing it first, so a leftover value would
    // inflate the next pass's size.
    updateMaxSize = 0;
    isExtractRes = false;
  }

  const std::string dataPath = Folders::DataPath();
  std::error_code ec;
  // The folder alone is not enough: without files.txt in it the package is extracted. The name is
  // appended directly, so DataPath has to end with a separator.
  bool exists = fs::is_directory(dataPath, ec) && fs::exists(dataPath + "files.txt", ec);
  HostLog::ForceLog("gamelog:本地路径：" + dataPath);
  HostLog::ForceLog(std::string("gamelog:检测本地是否有路径") + tf(exists));
  // These two overrides are ordered: the store build skips extraction, but the iOS beta test comes
  // later and wins if both hold.
  if (AppConst::socketType == ToInt(PlatformConfig::desktop_store)) exists = true;
  if (AppConst::IsIOSBeta()) {
    exists = false;
    if (AppConst::isTs()) screen().SetText("Release_Tips", "正在进入游戏");
  }
  HostLog::ForceLog(std::string("files.txt exist:") + tf(exists) + ",Application.version = " + Application::version());
  if (exists) StartUpdateResource();
  else StartCoroutine(OnExtractResource());
}

// Rebuilds the data folder from the package: empty it, put files.txt in place, then hand its lines
// to the platform's extractor. The update step is not started here; the extractor calls
// StartUpdateResource when it has finished.
engine::Routine GameManager::OnExtractResource() {
  engine::Log::info("OnExtractResource");
  isExtractRes = true;
  Analytics::SelfTrackEvent("game_release_res");
  const std::string dataPath = Folders::DataPath();
  HostLog::LogOnScreen("开始释放资源.." + dataPath);
  if (!AppConst::IsIOSBeta()) screen().SetLoadTips(screen().GetText("Release_Tips"), 0, 100);
  screen().SetPercentText("");

  std::error_code ec;
  if (fs::exists(dataPath, ec)) {
    if (safeToEmpty(dataPath)) fs::remove_all(dataPath, ec);
    else HostLog::LogError("refusing to empty the data folder " + dataPath);
    if (ec) HostLog::LogError("cannot empty the data folder " + dataPath + ": " + ec.message());
  }
  fs::create_directories(dataPath, ec);
  // Runs after the folder was emptied and created again. The test is needed because
  // SaveAuthTokenToLocal throws on an empty token.
  if (!AppConst::auth_token.empty()) SaveAuthTokenToLocal(AppConst::auth_token);

  const std::string infile = Folders::AppContentPath() + "files.txt";
  const std::string outfile = dataPath + "files.txt";
  // A data folder that is the package folder (the editor) already holds it.
  const bool samePlace = fs::exists(infile, ec) && fs::exists(outfile, ec) && fs::equivalent(infile, outfile, ec);
  // When both paths name one file, removing the target would delete the package's own list.
  if (!samePlace) fs::remove(outfile, ec);
  HostLog::ForceLog("正在解包文件:>files.txt infile=" + infile + ",outfile=" + outfile);

  // On Android the packaged file is fetched by a web request, not copied as a plain file.
  if (Application::platform() == Platform::Android) {
    auto www = engine::WebRequest::Get(infile);
    www->SendWebRequest();
    co_await www;
    if (www->error().empty()) {
      auto written = update::WriteFileAtomic(outfile, www->downloadHandler().data());
      if (!written.ok) {
        HostLog::LogError(written.message);
        if (written.diskFull()) screen().ClientDisable("Disk is full,Please Clear Disk");
      }
    } else {
      // An empty list stands in for the missing one, so the extractor below is started with no
      // lines.
      update::WriteFileAtomic(outfile, std::string_view());
      HostLog::ForceLog("本地的file文件不存在");
    }
    co_await engine::NextFrame{};
  } else if (samePlace) {
    // nothing to copy
  } else if (fs::exists(infile, ec)) {
    auto copied = update::CopyFileAtomic(infile, outfile);
    if (!copied.ok) HostLog::LogError(copied.message);
  } else {
    update::WriteFileAtomic(outfile, std::string_view());
  }

  co_await engine::EndOfFrame{};
  const std::vector<std::string> lines = readAllLines(outfile);
  screen().SetSliderRange(0, static_cast<float>(lines.size()));
  if (Application::platform() == Platform::Android) AndroidExtractHelper::StartExtracter(lines);
  else ExtractHelper::StartExtracter(lines);
}

// Starts one attempt, at most four in a pass. The first three get 12 seconds each and the fourth
// 30, so with no usable manifest the fail text appears after about 66 seconds. Calls come from the
// extractors, the watchdog and CheckExtractResource.
void GameManager::StartUpdateResource() {
  if (AppConst::isBanshu() || AppConst::IsBeta() || AppConst::GetMetaValueInt("update_close") == 1) {
    OnResourceInited();
    return;
  }
  const std::string checkLoading = screen().GetText("Check_Loading");
  // The count is raised further down, so values 0 to 3 let attempts 1 to 4 through, and the fourth
  // watchdog's call ends here.
  if (updateResCount > 3) {
    screen().SetLoadTips(checkLoading + " Fail", 0, 100);
    return;
  }
  if (updateResCount == 0) Analytics::SelfTrackEvent("game_update_res");
  ++updateResCount;
  std::string tip = checkLoading;
  if (updateResCount > 1) {
    // Retries ask for another CDN host first, and the URLs are refreshed only if that call reports
    // success. This has to precede OnUpdateResource, which builds the manifest URL.
    if (AppConst::ReGetCdnHost()) AppConst::RefreshCdnUrl();
    tip += "  " + std::to_string(updateResCount);
  }
  screen().SetLoadTips(tip, 0, 100);
  screen().SetPercentText("");
  StartCoroutine(UpdateWatchdog(updateResCount == 4 ? 30 : 12));
  OnUpdateResource();
}

void GameManager::OnUpdateResource() { StartCoroutine(UpdateRoutine()); }

// Guards only the wait for the manifest. Once isUpdateRes is set it does nothing, so a long
// download is not interrupted.
engine::Routine GameManager::UpdateWatchdog(double seconds) {
  co_await engine::WaitForSeconds(seconds);
  if (!isUpdateRes) StartUpdateResource();
}

// Fetches the manifest, selects the files to replace and starts the download. A retry does not
// cancel earlier attempts, so isUpdateRes is tested on entry and again after the wait.
engine::Routine GameManager::UpdateRoutine() {
  if (isUpdateRes) co_return;
  const std::string dataPath = Folders::DataPath();
  HostLog::LogOnScreen("dataPath:" + dataPath);
  const std::string query = AppConst::IsBeta() ? CdnLayout::BetaQuery(std::time(nullptr)) : Port<ILauncher>::get().serverVersion();
  const std::string url = CdnLayout::ManifestUrl(query);
  HostLog::LogOnScreen("启动更新流程，下载远程files.txt：" + url);
  auto www = engine::WebRequest::Get(url);
  www->setMaxBodySize(AppConst::MaxReplyBytes());  // a manifest that never ends fails like any other
  www->SendWebRequest();
  co_await www;

  if (isUpdateRes) co_return;  // an earlier attempt's manifest won
  if (!www->error().empty()) {
    HostLog::LogError("下载files.txt失败:" + url + www->error());
    co_return;  // the watchdog retries
  }
  HostLog::ForceLog("open_gameload=" + std::to_string(AppConst::open_gameload) + ",isExtractRes:" + tf(isExtractRes));
  std::error_code ec;
  fs::create_directories(dataPath, ec);
  // Nothing is awaited between the test after the reply and this line, so a second attempt cannot
  // slip in between and select the files twice.
  isUpdateRes = true;

  Md5Manager::InitLocal();
  const std::string root = CdnLayout::ResourceRoot();
  // Only a launch that has just extracted, with open_gameload at 1, limits models to the priority
  // list; other files are still selected by CanUpdate alone.
  const bool earlyModels = isExtractRes && AppConst::open_gameload == 1;
  std::vector<DownLoadHelper::Record> records;
  std::unordered_set<std::string> madeFolders;
  for (const UpdateResInfo& entry : UpdateResInfo::ParseServer(www->downloadHandler().text())) {
    // Each entry is registered before CanUpdate is asked about it, including those skipped below.
    Md5Manager::AddServer(entry.name, entry.md5, entry.size);
    bool selected = Md5Manager::CanUpdate(entry.name);
    // Other models come on demand later.
    if (selected && earlyModels && entry.name.find("3dmodel/") != std::string::npos)
      selected = std::find(priorityModels.begin(), priorityModels.end(), entry.name) != priorityModels.end();
    if (!selected) continue;
    const std::string destination(engine::Trim(dataPath + entry.name));
    // Folders only for files that will be written, each folder once.
    const size_t slash = destination.rfind('/');
    // insert reports true only for a folder not seen before, so a hundred files in one folder
    // cause one EnsureParentFolder call.
    if (slash != std::string::npos && madeFolders.insert(destination.substr(0, slash)).second)
      update::EnsureParentFolder(destination);
    records.push_back({entry.name, root + entry.name, destination, entry.md5, std::to_string(entry.size)});
    updateMaxSize += static_cast<float>(entry.size);
  }

  if (records.empty() || !AppConst::UpdateMode) {
    OnResourceInited();
    co_return;
  }
  HostLog::Log("maxSize:" + std::to_string(static_cast<long long>(updateMaxSize)) + "_count:" + std::to_string(records.size()));
  updateSizeMb_ = megabytes(updateMaxSize);
  const bool quietBeta = AppConst::socketType >= 701 && AppConst::socketType <= 999 && AppConst::IsBeta();
  if (!quietBeta) screen().SetLoadTips(screen().GetText("UpdateRes_Tips") + "0%  " + updateSizeMb_ + "M", 0, updateMaxSize);

  // No mobile-data confirmation: the download starts at once.
  HostLog::Log("DoUpdateLoad");
  DownLoadHelper* helper = DownLoadHelper::GetLoadHelper();
  if (!helper) {
    HostLog::LogError("no downloader");
    co_return;
  }
  // Stored before StartLoad because OnUpdateProgress reads the helper through loader_ and returns
  // early without it.
  loader_ = helper;
  // The callbacks hold a handle instead of `this`, so one that fires after the manager was
  // destroyed does nothing.
  engine::Handle<GameManager> self(this);
  helper->StartLoad(
      records,
      [self] {
        if (self) self->OnUpdateProgress();
      },
      [self] {
        if (self) self->OnUpdateComplete();
      });
}

void GameManager::OnUpdateProgress() {
  DownLoadHelper* helper = loader_.get();
  if (!helper) return;
  const double loaded = helper->totalByteLoad;
  // 50 of 200 bytes give 25. The cap keeps the text at 100 if more bytes arrive than were counted,
  // and a total of zero shows as 100 instead of dividing by zero.
  const double percent = updateMaxSize > 0 ? std::min(100.0, loaded * 100.0 / updateMaxSize) : 100.0;
  if (AppConst::IsIOSBeta()) return;
  // Slider value and maximum are both divided by 100, which leaves their ratio unchanged.
  screen().SetLoadTips(screen().GetText("UpdateRes_Tips") + twoDecimals(percent) + "%  " + updateSizeMb_ + "M    " +
                           std::to_string(helper->speed) + "KB/S",
                       static_cast<float>(loaded / 100.0), updateMaxSize / 100.0f);
}

void GameManager::OnUpdateComplete() {
  if (AppConst::IsTsIOSBeta()) screen().SetLoadTips("正在进入游戏...", 0, 100);
  else screen().SetLoadTips(screen().GetText("Loading_Tips") + "0%", 0, 1);
  OnResourceInited();
  if (DownLoadHelper* helper = loader_.get()) engine::Destroy(&helper->gameObject());
  // With the handle empty, a late progress call returns at once.
  loader_.reset();
}
