// The crash reporter stand-in ("kraso"): started by the launcher when the
// meta-data string "kraso_app_id" is set. Its exception handler records an
// uncaught exception (std::terminate) in the analytics log before the
// process ends.
#pragma once

#include <string>

class Kraso {
 public:
  // The launcher's step: log "InitKrasoSDK" + id; when the id is set, mark
  // AppConst::boolKrasoInited, start the reporter and enable its handler.
  static void StartFromMeta();

  static void Init(const std::string& appId);
  static void EnableExceptionHandler();
  static bool inited();
  static bool handlerEnabled();
  static const std::string& appId();
  // Writes the crash record the handler would write; for tests.
  static void ReportCrash(const std::string& reason);
  static void reset();
};
