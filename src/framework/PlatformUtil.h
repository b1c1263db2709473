// PlatformUtil: The small platform members of the script utility library: the error log
// switch, the editor's runtime-file check, analytics events, the in-game log
// viewer and ending the run. Scripts see them on `Util`.
#pragma once

#include <string>

#include "engine/GameObject.h"
#include "engine/Lifetime.h"

class PlatformUtil {
 public:
  // Switches the error log overlay.
  static void LogEnable(bool flag);
  // 0 outside the editor; -1 when the editor's packaged folder lacks "files.txt".
  static int CheckRuntimeFile();
  static void SelfTrackEvent(const std::string& eventId);
  // The log viewer overlay, once created.
  static engine::Handle<engine::GameObject> reporterGo;
  static void CheckShowReport();
  // Ends the run with status 0 (Java's System.exit on Android).
  static void Exit();
  static bool CheckEnvironment() { return true; }
  static void ClearMemory() {}
  static void ShowQuillo() {}
  static void SetKrasoUseId(const std::string&) {}
  static void ExportByteNote() {}
  static void StartRecording() {}
  static void StopRecording() {}
  static void Preview() {}
  static void Discard() {}
  // The log viewer back to unset; for tests.
  static void reset();
};
