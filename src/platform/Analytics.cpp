// The analytics record, the analytics service stand-in and its host use.
#include "platform/Analytics.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/StateReset.h"
#include "engine/Time.h"
#include "core/AppConst.h"
#include "core/HostLog.h"

using engine::Application;

// ---- AnalyticsRecord / AnalyticsLog ----

std::string AnalyticsRecord::text() const {
  // Only argument values are printed, not their keys: setLevel(5) gives "metrona.setLevel(5)", and
  // a call without arguments ends in "()".
  std::string out = service + "." + call + "(";
  for (size_t i = 0; i < args.size(); ++i) out += (i ? ", " : "") + args[i].second;
  return out + ")";
}

namespace {

// The mutex guards the other three members. A null file means records are kept in memory only.
struct LogState {
  std::mutex lock;
  std::vector<AnalyticsRecord> records;
  std::FILE* file = nullptr;
  std::string path;
};

LogState& state() {
  // Built on first use, so static objects such as logReset can reach it whatever the
  // initialisation order.
  static LogState s;
  return s;
}

std::string jsonLine(const AnalyticsRecord& r) {
  // The ordered variant writes keys in insertion order, so each line starts with frame and time.
  nlohmann::ordered_json line;
  line["frame"] = r.frame;
  line["time"] = r.time;
  line["service"] = r.service;
  line["call"] = r.call;
  // Starting from an explicit object makes a call without arguments write {} instead of null. A
  // repeated key would keep only its last value here, while text() prints both.
  nlohmann::ordered_json args = nlohmann::ordered_json::object();
  for (const auto& [k, v] : r.args) args[k] = v;
  line["args"] = std::move(args);
  // Invalid UTF-8 from callers must not throw here.
  return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

void AnalyticsLog::record(std::string service, std::string call,
                          std::vector<std::pair<std::string, std::string>> args) {
  // Frame and time are taken before the lock, so records from competing threads may be stored in a
  // slightly different order than they were stamped.
  AnalyticsRecord r{std::move(service), std::move(call), std::move(args), engine::Time::frameCount(),
                    engine::Time::unscaledTime()};
  auto& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.file) {
    // An append-only stream of whole lines: a crash loses at most the last line.
    const std::string line = jsonLine(r) + "\n";
    // Flushing after every line hands it to the system at once. A short write or failed flush
    // closes the file, after which records go on collecting in memory and the error is logged once
    // rather than per record.
    if (std::fwrite(line.data(), 1, line.size(), s.file) != line.size() || std::fflush(s.file) != 0) {
      engine::Log::error("analytics log " + s.path + ": " + std::strerror(errno));
      std::fclose(s.file);
      s.file = nullptr;
    }
  }
  // Comes last because r is moved from, and jsonLine above still needs it. The record is kept even
  // when the file write failed.
  s.records.push_back(std::move(r));
}

std::vector<AnalyticsRecord> AnalyticsLog::records() {
  auto& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  // Returns a copy made under the lock, so texts() and events() can walk it without blocking
  // record().
  return s.records;
}

std::vector<std::string> AnalyticsLog::texts() {
  std::vector<std::string> out;
  for (const auto& r : records()) out.push_back(r.text());
  return out;
}

std::vector<std::string> AnalyticsLog::events() {
  std::vector<std::string> out;
  // Relies on trackEvent passing the event id as its first argument; other metrona calls such as
  // setLevel are filtered out by the call name.
  for (const auto& r : records())
    if (r.service == "metrona" && r.call == "event" && !r.args.empty()) out.push_back(r.args[0].second);
  return out;
}

void AnalyticsLog::clear() {
  auto& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  s.records.clear();
}

bool AnalyticsLog::openFile(const std::string& path) {
  auto& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  // One file is open at a time. Mode "w" empties an existing file, and records already in memory
  // are not written to the new one.
  if (s.file) std::fclose(s.file);
  s.file = std::fopen(path.c_str(), "w");
  if (!s.file) {
    engine::Log::error("cannot open analytics log " + path + ": " + std::strerror(errno));
    // The earlier file is already closed by now, so a failed open leaves no file at all and
    // filePath() returns an empty string.
    s.path.clear();
    return false;
  }
  s.path = path;
  return true;
}

void AnalyticsLog::closeFile() {
  auto& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.file) std::fclose(s.file);
  s.file = nullptr;
  s.path.clear();
}

// Both functions take the lock themselves. Holding it around them would lock a non-recursive mutex
// twice.
const engine::StateReset logReset([] {
  AnalyticsLog::clear();
  AnalyticsLog::closeFile();
});

std::string AnalyticsLog::filePath() {
  auto& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.path;
}

std::string AnalyticsLog::defaultPath() { return Application::persistentDataPath() + "/analytics.jsonl"; }

// ---- Metrona ----

namespace {
// A non-empty failure makes trackEvent throw that text; the other calls ignore it.
struct MetronaState {
  bool started = false;
  bool tracking = false;
  std::string failure;
};
MetronaState& metrona() {
  static MetronaState m;
  return m;
}
}  // namespace

void Metrona::start(const std::string& appId, const std::string& channel, const std::string& gameVersion,
                    bool requestPermission) {
  metrona().started = true;
  metrona().tracking = true;
  AnalyticsLog::record("metrona", "start",
                       {{"appId", appId},
                        {"channel", channel},
                        {"gameVersion", gameVersion},
                        {"requestPermission", requestPermission ? "true" : "false"}});
}

void Metrona::stopTracking() {
  // Only the flag changes: started stays true, and trackEvent does not consult tracking, so events
  // sent while stopped are still recorded.
  metrona().tracking = false;
  AnalyticsLog::record("metrona", "stopTracking");
}

void Metrona::resumeTracking() {
  metrona().tracking = true;
  AnalyticsLog::record("metrona", "resumeTracking");
}

void Metrona::setUser(const std::string& userId, int userType, int userSex, int userAge, const std::string& userName) {
  AnalyticsLog::record("metrona", "setUser",
                       {{"userId", userId},
                        {"userType", std::to_string(userType)},
                        {"userSex", std::to_string(userSex)},
                        {"userAge", std::to_string(userAge)},
                        {"userName", userName}});
}

void Metrona::setLevel(int level) { AnalyticsLog::record("metrona", "setLevel", {{"level", std::to_string(level)}}); }

void Metrona::setServer(const std::string& server) { AnalyticsLog::record("metrona", "setServer", {{"server", server}}); }

void Metrona::trackEvent(const std::string& eventId) {
  // Thrown before recording, so a failed event leaves no trace in the log. SelfTrackEvent catches
  // it.
  if (!metrona().failure.empty()) throw std::runtime_error(metrona().failure);
  AnalyticsLog::record("metrona", "event", {{"eventId", eventId}});
}

bool Metrona::started() { return metrona().started; }
bool Metrona::tracking() { return metrona().tracking; }
void Metrona::setFailure(std::string message) { metrona().failure = std::move(message); }
// Assigning a fresh state clears both flags and also any failure text set through setFailure.
void Metrona::reset() { metrona() = MetronaState{}; }
const engine::StateReset metronaReset(&Metrona::reset);

// ---- Analytics ----

void Analytics::StartAfterStatus(const std::string& version) {
  if (!Application::isMobile()) return;
  const std::string appId = AppConst::GetMetaValueString("metrona");
  // Without an app id start is not called, so started() stays false and no start record is
  // written.
  if (appId.empty()) return;
  Metrona::start(appId, AppConst::PLATFORM, version, false);
}

void Analytics::OnApplicationPause(bool paused) {
  if (!Application::isMobile()) return;
  if (paused) Metrona::stopTracking();
  else Metrona::resumeTracking();
}

void Analytics::OnApplicationQuit() {
  if (Application::isMobile()) Metrona::stopTracking();
}

void Analytics::SelfTrackEvent(const std::string& eventId) {
  // Tested before the try block, so a skipped event is neither logged to the host nor recorded.
  if (Application::isEditor() || AppConst::Is147()) return;
  try {
    HostLog::Log("SelfTrackEvent:" + eventId);
    Metrona::trackEvent(eventId);
  } catch (const std::exception& e) {
    // The error ends here, so a failing analytics call cannot interrupt the caller. After
    // setFailure("offline") the logged line is "SelfTrackEvent:offline".
    HostLog::LogError(std::string("SelfTrackEvent:") + e.what());
  }
}

// ---- VantriiOSManager ----

std::string VantriiOSManager::getDistinctId() {
  HostLog::Log("c# getdistinctid：");
  return "";
}
