// HostLog: the host's log functions and their switches.
#include "core/HostLog.h"

#include <cctype>
#include <optional>

#include "core/AppConst.h"
#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/StateReset.h"
#include "engine/Time.h"

using engine::Application;
using engine::Platform;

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

// .NET composite formatting over string arguments: {index[,alignment][:format]}.
// The format part is ignored, as strings have no format of their own.
std::optional<std::string> composite(std::string_view format, const std::vector<std::string>& args) {
  std::string out;
  size_t i = 0;
  const size_t n = format.size();
  auto readInt = [&](long& value) {
    size_t start = i;
    value = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(format[i]))) {
      value = value * 10 + (format[i] - '0');
      if (value > 1000000) return false;  // .NET's limit is far lower; this only stops overflow
      ++i;
    }
    return i > start;
  };
  auto skipSpaces = [&] {
    while (i < n && format[i] == ' ') ++i;
  };
  while (i < n) {
    char c = format[i];
    if (c == '}') {
      if (i + 1 < n && format[i + 1] == '}') {
        out += '}';
        i += 2;
        continue;
      }
      return std::nullopt;
    }
    if (c != '{') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < n && format[i + 1] == '{') {
      out += '{';
      i += 2;
      continue;
    }
    ++i;
    long index = 0;
    if (!readInt(index) || index >= static_cast<long>(args.size())) return std::nullopt;
    skipSpaces();
    long width = 0;
    bool left = false;
    if (i < n && format[i] == ',') {
      ++i;
      skipSpaces();
      if (i < n && format[i] == '-') {
        left = true;
        ++i;
      }
      if (!readInt(width)) return std::nullopt;
      skipSpaces();
    }
    if (i < n && format[i] == ':') {
      while (i < n && format[i] != '}') {
        if (format[i] == '{') return std::nullopt;
        ++i;
      }
    }
    if (i >= n || format[i] != '}') return std::nullopt;
    ++i;
    const std::string& value = args[static_cast<size_t>(index)];
    std::string pad(value.size() < static_cast<size_t>(width) ? static_cast<size_t>(width) - value.size() : 0, ' ');
    out += left ? value + pad : pad + value;
  }
  return out;
}

std::string formatted(std::string_view format, const std::vector<std::string>& args) {
  if (auto text = composite(format, args)) return *text;
  return std::string(format);
}

}  // namespace

void HostLog::Log(std::string_view obj) {
  if (!EnableLog) return;
  engine::Log::info(std::to_string(engine::Time::frameCount()) + " " + std::string(obj));
}

void HostLog::LogWarning(std::string_view obj) {
  if (EnableLogWarning) engine::Log::warning(obj);
}

void HostLog::LogError(std::string_view obj) {
  if (EnableLogError) engine::Log::error(obj);
}

void HostLog::LogFormat(std::string_view format, const std::vector<std::string>& args) {
  if (EnableLog) engine::Log::info(formatted(format, args));
}

void HostLog::LogWarningFormat(std::string_view format, const std::vector<std::string>& args) {
  if (EnableLogWarning) engine::Log::warning(formatted(format, args));
}

void HostLog::LogErrorFormat(std::string_view format, const std::vector<std::string>& args) {
  if (EnableLogError) engine::Log::error(formatted(format, args));
}

void HostLog::ForceLog(std::string_view obj) { engine::Log::info("ForceLog:" + std::string(obj)); }

void HostLog::LogOnScreen(std::string_view text) { ForceLog("LogOnScreen:" + std::string(text)); }

void HostLog::ApplyStartupLogSwitches() {
  EnableLogWarning = true;
  EnableLogError = true;
  switch (Application::platform()) {
    case Platform::Editor:
      EnableLog = true;
      break;
    case Platform::Android:
    case Platform::IOS:
      EnableLog = AppConst::GetMetaValueInt("enableLog") == 1;
      break;
    default:
      EnableLog = false;
      break;
  }
  // Same start-up step: no build keeps the development flag.
  AppConst::DebugMode = false;
}

