// The start-up downloader: queue, five parallel attempts, stall and bad-file
// rules, host switching, periodic manifest saves, completion.
#include "update/DownLoadHelper.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

#include "engine/Application.h"
#include "engine/GameObject.h"
#include "engine/Milestones.h"
#include "engine/Prefs.h"
#include "engine/Text.h"
#include "engine/Time.h"
#include "engine/WebRequest.h"
#include "core/AppConst.h"
#include "core/Folders.h"
#include "core/HostLog.h"
#include "update/FileDigest.h"
#include "update/FileSafety.h"
#include "update/Md5Manager.h"
#include "core/Ports.h"

namespace {

constexpr int kParallel = 5;
// Time without a new byte, not the length of the whole download.
constexpr double kStallSeconds = 15;
constexpr double kSaveEverySeconds = 6;
// Pause between a transport error and the switch to another host; no new file starts meanwhile.
constexpr double kHostSwitchDelay = 2;

double now() { return engine::Time::time(); }
std::string num(double v) { return fmt::format("{}", v); }

// Accepts one whole number with optional spaces around it: " 1024 " gives 1024, while "", "12a"
// and "3000000000" are refused. A number too big for strtoll comes back as the largest long long,
// so the range check refuses it too. On failure out is left alone.
bool parseSize(const std::string& text, int& out) {
  const char* s = text.c_str();
  while (std::isspace(static_cast<unsigned char>(*s))) ++s;
  if (!*s) return false;
  char* end = nullptr;
  long long v = std::strtoll(s, &end, 10);
  while (end && std::isspace(static_cast<unsigned char>(*end))) ++end;
  if (end == s || (end && *end) || v < INT_MIN || v > INT_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

// ---- LoadInfo ----

DownLoadHelper::LoadInfo::LoadInfo(DownLoadHelper* helper, std::string resName, std::string localFile, std::string md5,
                                   int size, int index)
    : resName(std::move(resName)),
      localFile(std::move(localFile)),
      md5(md5),
      manifestMd5(std::move(md5)),
      size(size),
      helper(helper),
      index(index) {
  // Sets the place in the queue, lowest first. The first match wins: a name with both "game_lua"
  // and "3dmodel/" gets 1. Names that match nothing get 2, ahead of the models at 9.
  if (this->resName.find("basedata.txt") != std::string::npos || this->resName.find("game_lua") != std::string::npos)
    order = 1;
  else if (this->resName.find("3dmodel/") != std::string::npos)
    order = 9;
  else
    order = 2;
}

DownLoadHelper::LoadInfo::~LoadInfo() = default;

void DownLoadHelper::LoadInfo::DisposeRequest() { www.reset(); }

// Used for the first attempt and for each retry, so everything that belongs to one attempt is
// reset here. The URL is built from the current host, which lets a retry go to the new one after a
// switch.
void DownLoadHelper::LoadInfo::StartLoad() {
  isLoad = true;
  // A new request counts its bytes from zero; an old value would make the first delta negative.
  lastReceived = 0;
  startTime = dtUpdateTime = now();
  DisposeRequest();
  cdnUrl = AppConst::WebUrl;
  fileUrl = AppConst::WebUrl + "StreamingAssets/" + resName;
  if (HostLog::EnableLog) HostLog::Log(fileUrl + " time:" + num(startTime));
  fileUrl += "?v=" + md5;
  www = engine::WebRequest::Get(fileUrl);
  // Nothing past the manifest's length is read.
  www->setMaxBodySize(std::max(size, 0));
  // Written beside the destination and hashed as the bytes arrive, off the
  // main thread; only a body of the manifest's length and digest replaces the file.
  www->saveBodyTo(localFile, {.length = size, .md5 = manifestMd5});
  www->SendWebRequest();
}

// Returns true when the body has taken the file's name. savedMd5 and savedLength are filled for
// Update, which compares them with the manifest and logs them on a mismatch.
bool DownLoadHelper::LoadInfo::SaveFile() {
  // Cleared so that a failed save cannot show the digest of an earlier attempt.
  savedMd5.clear();
  savedLength = 0;
  // Saved as it arrived, on the engine's writer threads.
  const engine::SavedBody& body = www->savedBody();
  if (body.rejected) {
    // Whole, but not the manifest's file: the file on disk was left as it was.
    savedMd5 = body.md5;
    savedLength = body.length;
    HostLog::LogError("not saved: " + body.message);
    return false;
  }
  const update::WriteResult result{.ok = body.saved, .err = body.err, .message = body.message};
  if (!result.ok) {
    const std::string text = "保存文件" + localFile + "失败，reason：" + result.message;
    if (result.diskFull()) {
      HostLog::Log(text);
      // Several downloads run at once, so the message is shown just by the first to fill the disk.
      // isError then stops the helper's Update.
      if (!helper->isError) Port<ILoadingScreen>::get().ClientDisable("Disk full,Please Clear Disk");
      helper->isError = true;
    } else {
      HostLog::LogError(text);
    }
    // Whatever is on disk now, for the mismatch report in Update.
    savedLength = FileDigest::sizefile(localFile);
    return false;
  }
  // Made durable before the local manifest that records it is written.
  if (!body.inPlace) update::RecordDeferredWrite(localFile);
  // The saved file holds exactly the body, hashed while it arrived.
  savedMd5 = body.md5;
  // Falls back to reading the file when no digest came with the body.
  if (savedMd5.empty()) savedMd5 = FileDigest::md5file(localFile);
  // A file replaced whole has the length written; a device written in place is asked.
  savedLength = body.inPlace ? FileDigest::sizefile(localFile) : body.length;
  if (HostLog::EnableLog) HostLog::Log("save file:md5 = " + savedMd5 + ",size=" + std::to_string(savedLength));
  return true;
}

// One frame of one download. The stall test comes first, then a finished or oversized body, then a
// transport error. Each failure either goes back to the queue through LoadInfoError or is closed
// through LoadInfoFinish.
void DownLoadHelper::LoadInfo::Update() {
  if (!isLoad || helper->isError || !www) return;
  const double t = now();
  const long long received = www->downloadedBytes();
  // Bytes since the last frame: 5000 after 3000 gives 2000. A positive value also restarts the
  // stall clock.
  const long long delta = received - lastReceived;
  lastReceived = received;
  if (delta > 0) dtUpdateTime = t;

  if (t - dtUpdateTime > kStallSeconds) {
    if (!www->error().empty()) HostLog::LogError("downlowadHelpler outtime. " + fileUrl + "_" + www->error());
    // Tested before the count goes up: 0 or 1 gives another attempt, 2 closes the file as failed.
    // The count is shared with the bad-file and transport errors below.
    if (errorCount >= 2) {
      helper->LoadInfoFinish(*this, false);
    } else {
      // Those bytes will come again.
      Port<IPipeline>::get().AddUpdateMaxSize(static_cast<double>(www->downloadedBytes()));
      helper->LoadInfoError(*this);
    }
    errorCount += 1;
    return;
  }

  // Adds up the bytes of all attempts, failed ones included, and feeds the speed shown by the
  // helper. The stall return above loses nothing, because delta is not positive there.
  helper->totalByteLoad += static_cast<double>(delta);

  // A body longer than the manifest's length is a file of the wrong length, not a transport error.
  if (www->error().empty() || www->bodyTooLarge()) {
    if (!www->isDone()) return;
    // The attempt is over; the guard at the top now ignores this entry until StartLoad runs again.
    isLoad = false;
    bool saved = false;
    if (www->bodyTooLarge()) {
      HostLog::LogError(fileUrl + "_" + www->error());
      savedMd5.clear();
      // Nothing was saved, so saved stays false and the body is handled as a bad file. The length
      // is for the report.
      savedLength = www->downloadedBytes();
    } else {
      saved = SaveFile();
      // The disk is full. The entry is neither queued again nor counted, because the helper has
      // stopped.
      if (helper->isError) return;
    }
    const std::int64_t length = savedLength;
    // A file is good only when both its length and its digest are the manifest's.
    if (saved && length == size && engine::EqualsIgnoreCase(savedMd5, manifestMd5)) {
      // A good file shows that the current host works, so its error count starts over.
      AppConst::cdnHostErrorCount = 0;
      helper->LoadInfoFinish(*this, true);
      return;
    }
    if (resName == "basedata.txt") HostLog::LogError("basedata.txt load error");
    auto local = Md5Manager::GetLocalRes(resName);
    HostLog::LogError(fmt::format("更新资源版本size不匹配，url={0},本地size={1}，本地md5={2}； 远程size={3},远程md5={4},"
                               "socketType={5},saveFileSuc={6}",
                               fileUrl, length, local ? local->md5 : std::string(), size, md5, AppConst::socketType,
                               saved ? "True" : "False"));
    if (length == size && !savedMd5.empty())
      HostLog::LogError("md5 mismatch: " + resName + " got " + savedMd5 + " want " + manifestMd5);
    // Changes the "?v=" part of the next URL: digest "abc" with server version "7" asks for
    // "abc-7", which a cache holding the bad copy does not know. manifestMd5 keeps the plain
    // digest for the comparison.
    md5 = md5 + "-" + Port<ILauncher>::get().serverVersion();
    if (AppConst::ReGetCdnHost()) AppConst::RefreshCdnUrl();
    errorCount += 1;
    // Tested after the count went up, unlike the stall case: a count of 1 gives another attempt
    // and 2 closes the file as failed.
    if (errorCount < 2) {
      helper->LoadInfoError(*this);
      return;
    }
    HostLog::LogError("file error");
    HostLog::LogError(localFile.find("game_lua.varn3d") != std::string::npos ? "game_lua file error" : "file error");
    helper->LoadInfoFinish(*this, false);
    return;
  }

  const std::string error = www->error();
  HostLog::Log(fileUrl + "_" + error);
  helper->errorCount += 1;
  // Zero means that no switch is planned. The first error plans one for two seconds later, and
  // further errors in that time do not push it back.
  if (helper->changeHostTime == 0 && AppConst::cdnHostErrorCount <= 2) helper->changeHostTime = t + kHostSwitchDelay;
  isLoad = false;
  errorCount += 1;
  if (errorCount < 2) {
    helper->LoadInfoError(*this);
    return;
  }
  // Without a network a failure says nothing about the file or host, so it is left out of the
  // error log.
  if (engine::Application::internetReachability() != engine::NetworkReachability::NotReachable)
    HostLog::LogError(fileUrl + "__" + error + "____" + std::to_string(Folders::GetNetwork()));
  helper->LoadInfoFinish(*this, false);
}

// ---- DownLoadHelper ----

DownLoadHelper* DownLoadHelper::GetLoadHelper() {
  // The new component stays idle until StartLoad sets isStart.
  return engine::GameObject::Create("DownLoadHelper")->AddComponent<DownLoadHelper>();
}

// Takes column 0 of a record as the name, 2 as the local file, 3 as the digest and 4 as the size.
// It fills and sorts the queue; the requests themselves start in Update.
void DownLoadHelper::StartLoad(const std::vector<Record>& records, std::function<void()> onUpdate,
                               std::function<void()> onComplete) {
  // Kept in the preferences, so it counts starts across runs of the program.
  UserStartLoadCount = engine::PlayerPrefs::GetInt("UserStartLoadCount", 0) + 1;
  engine::PlayerPrefs::SetInt("UserStartLoadCount", UserStartLoadCount);

  startTime = now();
  loadUpdate = std::move(onUpdate);
  loadComplete = std::move(onComplete);
  allLoadInfos.clear();
  loadingList.clear();
  loadCount = correctCount = 0;

  for (size_t i = 0; i < records.size(); ++i) {
    const Record& r = records[i];
    int size = 0;
    if (!update::CheckResName(r[0], "DownLoadHelper")) {
      ++loadCount;  // refused: counts as a failed file
      continue;
    }
    if (update::IsManifestName(r[0])) {
      HostLog::LogWarning("DownLoadHelper: skipped \"" + r[0] + "\": the manifest itself is never a resource");
      ++loadCount;
      continue;
    }
    if (!parseSize(r[4], size)) {
      HostLog::LogError("DownLoadHelper: bad size \"" + r[4] + "\" for " + r[0]);
      ++loadCount;
      continue;
    }
    allLoadInfos.push_back(std::make_shared<LoadInfo>(this, r[0], r[2], r[3], size, static_cast<int>(i)));
  }
  // Lower order first, and within one order the larger file first: order 1 with 10 bytes comes
  // before order 2 with 900, which comes before order 2 with 50.
  std::sort(allLoadInfos.begin(), allLoadInfos.end(), [](const LoadInfoPtr& a, const LoadInfoPtr& b) {
    if (a->order != b->order) return a->order < b->order;
    return a->size > b->size;
  });

  // Counts all records, refused ones too, which is why those were added to loadCount above. With
  // 10 records and 1 refused, loadCount starts at 1 and the nine downloads bring it to 10;
  // otherwise the end would not be reached.
  totalCount = static_cast<int>(records.size());
  isStart = true;
  engine::Milestones::reach(kStartedMilestone);
  saveTime = now();
  HostLog::Log("allLoadInfos:" + std::to_string(allLoadInfos.size()) + "__" + std::to_string(UserStartLoadCount));
}

// Sends a file back for another attempt. It goes to the end of the queue whatever its order, so
// the waiting files get their turn first. loadCount is unchanged, as the file is not over.
void DownLoadHelper::LoadInfoError(LoadInfo& info) {
  info.startTime = 0;
  auto it = std::find_if(loadingList.begin(), loadingList.end(), [&](const LoadInfoPtr& p) { return p.get() == &info; });
  LoadInfoPtr keep;
  if (it != loadingList.end()) {
    // Holds the entry while it moves between the lists; the erase could otherwise drop its last
    // reference.
    keep = *it;
    loadingList.erase(it);
  }
  // Guards against queuing the same file twice, which would count it twice at the end.
  bool queued = std::any_of(allLoadInfos.begin(), allLoadInfos.end(), [&](const LoadInfoPtr& p) { return p.get() == &info; });
  if (!queued && keep) allLoadInfos.push_back(keep);
  info.DisposeRequest();
}

// Closes a file for good. Failed files count in loadCount as well, so the run can end without
// them, while correctCount keeps the good ones apart.
void DownLoadHelper::LoadInfoFinish(LoadInfo& info, bool isCorrect) {
  auto it = std::find_if(loadingList.begin(), loadingList.end(), [&](const LoadInfoPtr& p) { return p.get() == &info; });
  LoadInfoPtr keep;
  if (it != loadingList.end()) {
    keep = *it;
    loadingList.erase(it);
  }
  info.DisposeRequest();
  loadCount += 1;
  if (!isCorrect) return;
  correctCount += 1;
  // Whole percent of good files: with 200 files and a mark of 5, the ninth gives 4 and the tenth
  // gives 5, which passes it. The mark then moves to 50 and later to 100, one step per file at
  // most.
  if (totalCount > 0 && correctCount * 100 / totalCount >= proTrack) {
    const std::string milestone = "ag_download_progress" + std::to_string(proTrack);
    HostLog::Log(milestone);
    if (Port<IPipeline>::get().IsExtractRes()) Port<IAttribution>::get().TrackEvent(milestone, "{}");
    if (proTrack == 5)
      proTrack = 50;
    else if (proTrack == 50)
      proTrack = 100;
  }
  Md5Manager::UpdateLocalRes(info.resName, info.md5, info.size);
}

// Names a share by the lower edge of its band: 7 of 8 is 0.875 and gets 0.8. Anything under 0.4,
// even none, gets 0.2, and an empty run counts as complete.
std::string DownLoadHelper::CompletionLabel(int correct, int total) {
  const double share = total > 0 ? static_cast<double>(correct) / total : 1.0;
  if (share >= 0.8 && share < 1) return "ag_update_res_complete_0.8";
  if (share >= 0.6 && share < 0.8) return "ag_update_res_complete_0.6";
  if (share >= 0.4 && share < 0.6) return "ag_update_res_complete_0.4";
  if (share < 0.4) return "ag_update_res_complete_0.2";
  return "ag_update_res_complete_1.0";
}

// Names the band in minutes, with the upper edge left out: 59 seconds is 0_1 and 60 seconds is
// 1_5.
std::string DownLoadHelper::QuitLabel(double seconds) {
  if (seconds < 60) return "af_downloadquit0_1";
  if (seconds < 300) return "af_downloadquit1_5";
  if (seconds < 600) return "af_downloadquit5_10";
  if (seconds < 1800) return "af_downloadquit10_30";
  return "af_downloadquit30_*";
}

void DownLoadHelper::Update() {
  if (!isStart || isError) return;
  double t = now();

  // While a switch is planned no file is started, so new requests do not go to the failing host.
  // Those already running go on below.
  if (changeHostTime != 0) {
    if (t > changeHostTime) {
      changeHostTime = 0;
      AppConst::ReGetCdnHost();
      AppConst::RefreshCdnUrl();
      HostLog::LogOnScreen("切换域名：" + AppConst::cdnHost + "__" + num(t));
    }
  } else {
    while (static_cast<int>(loadingList.size()) < kParallel && !allLoadInfos.empty()) {
      LoadInfoPtr info = allLoadInfos.front();
      allLoadInfos.erase(allLoadInfos.begin());
      // In the list before StartLoad, so that the loop condition counts it.
      loadingList.push_back(info);
      info->StartLoad();
    }
  }

  // By index: a file leaving the list makes the walk skip the one moving into its slot this frame.
  for (size_t i = 0; i < loadingList.size(); ++i) {
    // A copy of the shared_ptr: finishing takes the entry out of the list, and it must not be
    // destroyed inside its own Update.
    LoadInfoPtr info = loadingList[i];
    info->Update();
    // A full disk ends the frame here, before any manifest save or completion.
    if (isError) return;
  }

  if (loadUpdate) loadUpdate();

  t = now();
  if (t - speedCheckTime > 1) {
    // In units of 1024 bytes per second: 1,048,576 bytes over 2 seconds give 512. While
    // speedCheckSize is zero there is no earlier sample to compare with, so just the starting
    // point is taken.
    if (speedCheckSize != 0) speed = static_cast<int>((totalByteLoad - speedCheckSize) / 1024 / (t - speedCheckTime));
    speedCheckTime = t;
    speedCheckSize = totalByteLoad;
  }

  // Saves what has been finished so far, so an interrupted run need not start from nothing. If no
  // file ended since the last save, nothing is written.
  if (t - saveTime > kSaveEverySeconds && loadCount != countWhenSave) {
    countWhenSave = loadCount;
    Md5Manager::SaveLocal();
    saveTime = t;
  }

  // Reached with failed files too; the label tells how large the good share was.
  if (loadCount >= totalCount) {
    Md5Manager::SaveLocal();
    engine::Milestones::reach(kDoneMilestone);
    const std::string label = CompletionLabel(correctCount, totalCount);
    HostLog::LogOnScreen("更新完成:" + label + "__" + num(t - startTime));
    // Stopped before the callback, so completion is reported once and a later quit is not logged
    // as an interrupted download.
    isStart = false;
    setEnabled(false);
    if (loadComplete) loadComplete();
  }
}

void DownLoadHelper::OnApplicationQuit() {
  // Logs just a quit during a running download, on mobile and when the pipeline reports
  // IsExtractRes.
  if (!engine::Application::isMobile() || !isStart || !Port<IPipeline>::get().IsExtractRes()) return;
  HostLog::Log("downloadquit:" + QuitLabel(now() - startTime));
}
