// The analytics stand-ins. The vendor services are outside this host: every
// call the host makes to them is recorded, in memory (tests read it) and,
// once a file is opened, as one JSON object per line in that file.
//
//   AnalyticsLog    the record of calls
//   Metrona         the analytics service (start, tracking, events, user)
//   Analytics       how the host uses it: the start after a valid status
//                   reply, pause/resume/quit, SelfTrackEvent
//   VantriiOSManager the second, inert iOS analytics bridge
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct AnalyticsRecord {
  std::string service;  // "metrona", "trackly", "kraso", "sdk"
  std::string call;     // "start", "event", ...
  std::vector<std::pair<std::string, std::string>> args;
  int64_t frame = 0;
  double time = 0;  // unscaled seconds
  // "service.call(v1, v2)"; for tests.
  std::string text() const;
};

class AnalyticsLog {
 public:
  static void record(std::string service, std::string call,
                     std::vector<std::pair<std::string, std::string>> args = {});
  static std::vector<AnalyticsRecord> records();
  // text() of every record, in order.
  static std::vector<std::string> texts();
  // The ids sent with Metrona "event", in order.
  static std::vector<std::string> events();
  static void clear();

  // Starts a fresh file for this run (truncated); records are appended as
  // they happen. False (and an error line) when it cannot be opened.
  static bool openFile(const std::string& path);
  static void closeFile();
  static std::string filePath();
  // <persistent data path>/analytics.jsonl
  static std::string defaultPath();
};

class Metrona {
 public:
  static void start(const std::string& appId, const std::string& channel, const std::string& gameVersion,
                    bool requestPermission);
  static void stopTracking();
  static void resumeTracking();
  static void setUser(const std::string& userId, int userType, int userSex, int userAge, const std::string& userName);
  static void setLevel(int level);
  static void setServer(const std::string& server);
  // Throws std::runtime_error with the configured text when failing is set (tests).
  static void trackEvent(const std::string& eventId);

  static bool started();
  static bool tracking();
  // Makes trackEvent fail with this message ("" = succeed); for tests.
  static void setFailure(std::string message);
  static void reset();
};

class Analytics {
 public:
  // After a valid status reply, on iOS and Android, when the meta-data
  // string "metrona" is set: start with it, AppConst::PLATFORM and `version`.
  static void StartAfterStatus(const std::string& version);
  // Application paused / resumed / quitting (iOS and Android only).
  static void OnApplicationPause(bool paused);
  static void OnApplicationQuit();
  // Util.SelfTrackEvent: skipped in the editor and on the 147 channels;
  // logs "SelfTrackEvent:" + id and sends it; a service error is logged.
  static void SelfTrackEvent(const std::string& eventId);
};

// The iOS analytics bridge; every operation is inert.
class VantriiOSManager {
 public:
  static void login(const std::string& accountId) {}
  static void logout() {}
  static void track(const std::string& event_name, const std::string& propertyStr) {}
  static void timeEvent(const std::string& event_name) {}
  static void setSuperProperties(const std::string& propertyStr) {}
  // Logs "c# getdistinctid：" and returns "".
  static std::string getDistinctId();
};
