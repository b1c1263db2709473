// AndroidExtractHelper: first-start copy of the packaged resources on
// Android, where the package can only be read through jar:file:// web
// requests. Up to eight reads run at once; driven every frame; hands over to
// the pipeline's update step when every job is finished.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Component.h"

namespace engine {
class WebRequest;
class Routine;
}

class ExtractInfo {
 public:
  ExtractInfo(std::string infile, std::string outfile);
  ~ExtractInfo();
  std::string infile;   // package folder + name (a jar:file:// URL)
  std::string outfile;  // data folder + name
  std::unique_ptr<engine::WebRequest> www;
  void StartExtract();
};

class AndroidExtractHelper : public engine::Component {
 public:
  AndroidExtractHelper() = default;
  AndroidExtractHelper(const AndroidExtractHelper&) = delete;

  // The manifest lines of the next extraction.
  static std::vector<std::string> files;
  // Stores the lines, creates "AndroidExtractHelper" under the game manager's parent and starts.
  static AndroidExtractHelper* StartExtracter(const std::vector<std::string>& lines);

  std::vector<std::shared_ptr<ExtractInfo>> wait_extracts;
  std::vector<std::shared_ptr<ExtractInfo>> running_extracts;
  int total = 0;
  int extractCount = 0;
  bool isComplete = false;
  bool isError = false;
  std::optional<std::vector<std::string>> jumps;

 protected:
  void Awake() override;
  void Update() override;

 private:
  void Save(ExtractInfo& job);
  engine::Routine Complete();
};

// "jump_extract" patterns: a name containing any non-empty one is skipped.
bool MatchesJump(const std::string& name, const std::vector<std::string>& jumps);
