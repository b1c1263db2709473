// The error log overlay.
#include "framework/ErrorLog.h"

#include <filesystem>

#include "engine/Application.h"
#include "engine/StateReset.h"

// Collects log lines in static storage, so lines can be added before a component has started or
// after it is gone. Log and HandleLog feed addLine, and each GUI pass copies the current lines
// into the component.
ErrorLog* ErrorLog::Instance = nullptr;
std::deque<std::string> ErrorLog::mLines;
std::vector<std::string> ErrorLog::mWriteTxt;

void ErrorLog::reset() {
  Instance = nullptr;
  mLines.clear();
  mWriteTxt.clear();
}

const engine::StateReset linesReset(&ErrorLog::reset);

void ErrorLog::addLine(std::string line) {
  // The size is tested before the push: with 20 lines nothing is dropped and 21 remain, with 21
  // one goes and one comes.
  if (mLines.size() > kMaxLines) mLines.pop_front();
  mLines.push_back(line);
  mWriteTxt.push_back(std::move(line));
}

void ErrorLog::Log(const std::vector<std::string>& objs) {
  std::string line;
  for (size_t i = 0; i < objs.size(); ++i) line += (i ? ", " : "") + objs[i];
  addLine(std::move(line));
}

void ErrorLog::Log(std::initializer_list<std::string_view> objs) {
  std::vector<std::string> texts;
  for (auto o : objs) texts.emplace_back(o);
  Log(texts);
}

// Empties only the displayed lines; mWriteTxt keeps its content until reset.
void ErrorLog::Clear() { mLines.clear(); }

void ErrorLog::SetEnable(bool b) {
  if (Instance) Instance->setEnabled(b);
}

void ErrorLog::HandleLog(const std::string& logString, const std::string&, engine::LogLevel type) {
  if (type == engine::LogLevel::Error || logString.find("log") != std::string::npos) addLine(logString);
}

void ErrorLog::Start() {
  Instance = this;
  outpath = engine::Application::persistentDataPath() + "/errorLog.txt";
  // A file left by an earlier run is removed; nothing writes it afterwards.
  std::error_code ec;
  std::filesystem::remove(outpath, ec);
  if (ec) engine::Log::warning("ErrorLog: cannot remove " + outpath + ": " + ec.message());
}

void ErrorLog::OnGUI() { drawn_.assign(mLines.begin(), mLines.end()); }

void ErrorLog::OnDestroy() {
  // A component started later may have taken over Instance, which must then stay set.
  if (Instance == this) Instance = nullptr;
}
