// HostLog: the host's log functions and their switches.
#include "core/HostLog.h"

#include <charconv>
#include <cstring>

#include "core/AppConst.h"
#include "engine/Application.h"
#include "engine/CompositeFormat.h"
#include "engine/Log.h"
#include "engine/StateReset.h"
#include "engine/Time.h"

using engine::Application;
using engine::Platform;

// All three start on, so lines logged before ApplyStartupLogSwitches are written.
bool HostLog::EnableLog = true;
bool HostLog::EnableLogWarning = true;
bool HostLog::EnableLogError = true;

void HostLog::reset() {
  EnableLog = true;
  EnableLogWarning = true;
  EnableLogError = true;
}

const engine::StateReset switchesReset(&HostLog::reset);

namespace {

// Callers test their switch first, so a disabled log costs no formatting.
std::string formatted(std::string_view format, const std::vector<std::string>& args) {
  return engine::CompositeFormatOrVerbatim(format, args);
}

}  // namespace

void HostLog::Log(std::string_view obj) {
  if (!EnableLog) return;
  // Built on the stack when it fits: this runs for every network event.
  char small[256];
  // 24 characters hold any 64-bit integer with its sign (at most 20), so the conversion cannot run
  // out of room and the space after it still fits.
  char* end = std::to_chars(small, small + 24, engine::Time::frameCount()).ptr;
  *end++ = ' ';
  const size_t head = static_cast<size_t>(end - small);
  // For frame 1234 the head is "1234 ", 5 characters, so up to 251 characters of text fit in the
  // buffer; a longer text takes the heap path below with the same result.
  if (obj.size() <= sizeof small - head) {
    std::memcpy(end, obj.data(), obj.size());
    engine::Log::info(std::string_view(small, head + obj.size()));
    return;
  }
  std::string line(small, head);
  line += obj;
  engine::Log::info(line);
}

void HostLog::LogWarning(std::string_view obj) {
  if (EnableLogWarning) engine::Log::warning(obj);
}

void HostLog::LogError(std::string_view obj) {
  if (EnableLogError) engine::Log::error(obj);
}

// Unlike Log, this adds no frame number.
void HostLog::LogFormat(std::string_view format, const std::vector<std::string>& args) {
  if (EnableLog) engine::Log::info(formatted(format, args));
}

void HostLog::LogWarningFormat(std::string_view format, const std::vector<std::string>& args) {
  if (EnableLogWarning) engine::Log::warning(formatted(format, args));
}

void HostLog::LogErrorFormat(std::string_view format, const std::vector<std::string>& args) {
  if (EnableLogError) engine::Log::error(formatted(format, args));
}

// No switch is tested here, so the line appears even with EnableLog off.
void HostLog::ForceLog(std::string_view obj) { engine::Log::info("ForceLog:" + std::string(obj)); }

// Goes through ForceLog, so "hi" is written as "ForceLog:LogOnScreen:hi".
void HostLog::LogOnScreen(std::string_view text) { ForceLog("LogOnScreen:" + std::string(text)); }

// Assigns all three switches whatever they held, so calling it again undoes changes made by
// scripts.
void HostLog::ApplyStartupLogSwitches() {
  EnableLogWarning = true;
  EnableLogError = true;
  switch (Application::platform()) {
    case Platform::Editor:
      EnableLog = true;
      break;
    case Platform::Android:
    case Platform::IOS:
      // Only the exact value 1 turns the log on; any other number turns it off.
      EnableLog = AppConst::GetMetaValueInt("enableLog") == 1;
      break;
    default:
      EnableLog = false;
      break;
  }
  // Same start-up step: no build keeps the development flag.
  AppConst::DebugMode = false;
}

