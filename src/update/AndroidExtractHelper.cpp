// The Android package extractor.
#include "update/AndroidExtractHelper.h"

#include "engine/GameObject.h"
#include "engine/Routine.h"
#include "engine/WebRequest.h"
#include "core/AppConst.h"
#include "core/Folders.h"
#include "core/HostLog.h"
#include "update/FileSafety.h"
#include "update/Md5Manager.h"
#include "core/Ports.h"

namespace {
constexpr size_t kParallel = 8;

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    size_t at = text.find(sep, from);
    out.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return out;
    from = at + 1;
  }
}
}  // namespace

bool MatchesJump(const std::string& name, const std::vector<std::string>& jumps) {
  for (const auto& jump : jumps)
    // An empty pattern (a stray "|") would match every name: it means nothing.
    if (!jump.empty() && name.find(jump) != std::string::npos) return true;
  return false;
}

ExtractInfo::ExtractInfo(std::string in, std::string out) : infile(std::move(in)), outfile(std::move(out)) {}
ExtractInfo::~ExtractInfo() = default;

void ExtractInfo::StartExtract() {
  www = engine::WebRequest::Get(infile);
  // Written (its folder made when missing) on the engine's writer threads as
  // it is read. Extraction checks no digest (the update compares files with
  // the server's manifest), so none is taken.
  engine::ExpectedBody body;
  body.digest = false;
  www->saveBodyTo(outfile, std::move(body));
  www->SendWebRequest();
}

std::vector<std::string> AndroidExtractHelper::files;

AndroidExtractHelper* AndroidExtractHelper::StartExtracter(const std::vector<std::string>& lines) {
  files = lines;
  auto* go = engine::GameObject::Create("AndroidExtractHelper");
  if (engine::Transform* parent = Port<IPipeline>::get().ExtractParent()) go->transform().SetParent(parent, false);
  return go->AddComponent<AndroidExtractHelper>();
}

void AndroidExtractHelper::Awake() {
  wait_extracts.clear();
  running_extracts.clear();
  const std::string jump = AppConst::GetMetaValueString("jump_extract");
  if (!jump.empty()) jumps = split(jump, '|');
  const std::string packageFolder = Folders::AppContentPath();
  const std::string dataFolder = Folders::DataPath();
  for (const auto& line : files) {
    std::string name = line.substr(0, line.find('|'));
    if (jumps && MatchesJump(name, *jumps)) continue;
    if (!update::CheckResName(name, "AndroidExtractHelper")) continue;
    wait_extracts.push_back(std::make_shared<ExtractInfo>(packageFolder + name, dataFolder + name));
  }
  total = static_cast<int>(wait_extracts.size());
}

void AndroidExtractHelper::Save(ExtractInfo& job) {
  const engine::SavedBody& body = job.www->savedBody();
  if (body.saved) {
    // Made durable with the others before the update writes the manifest.
    if (!body.inPlace) update::RecordDeferredWrite(job.outfile);
    return;
  }
  HostLog::LogError(job.outfile + "_" + body.message);
  if (update::IsDiskFull(body.err)) {
    if (!isError) Port<ILoadingScreen>::get().ClientDisable("Disk is full,Please Clear Disk");
    isError = true;
  }
}

engine::Routine AndroidExtractHelper::Complete() {
  isComplete = true;
  // Every extracted file on stable storage before the update goes on: the
  // sync runs during the hand-over's wait.
  auto synced = update::SyncDeferredWritesInBackground();
  co_await engine::WaitForSeconds(0.1);
  // A file the sync could not make durable is not trusted to the manifest.
  Md5Manager::ForgetUnsynced(synced.get());
  Port<IPipeline>::get().StartUpdateResource();
}

void AndroidExtractHelper::Update() {
  if (isComplete || isError) return;
  if (wait_extracts.empty() && running_extracts.empty()) {
    StartCoroutine(Complete());
    return;
  }
  while (running_extracts.size() < kParallel && !wait_extracts.empty()) {
    auto job = wait_extracts.front();
    wait_extracts.erase(wait_extracts.begin());
    running_extracts.push_back(job);
    job->StartExtract();
  }
  for (size_t i = 0; i < running_extracts.size();) {
    auto job = running_extracts[i];
    if (!job->www->error().empty()) {
      ++extractCount;
      running_extracts.erase(running_extracts.begin() + static_cast<long>(i));
      continue;
    }
    if (!job->www->isDone()) {
      ++i;
      continue;
    }
    Save(*job);
    ++extractCount;
    running_extracts.erase(running_extracts.begin() + static_cast<long>(i));
    if (isError) return;
  }
  const int percent = total > 0 ? static_cast<int>(static_cast<double>(extractCount) * 100 / total) : 0;
  Port<ILoadingScreen>::get().SetLoadTips(Port<ILoadingScreen>::get().GetText("Release_Tips") + std::to_string(percent) + "%", static_cast<float>(extractCount),
                          static_cast<float>(total));
  Port<ILoadingScreen>::get().SetPercentText(std::to_string(percent) + "%");
}
