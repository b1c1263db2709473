// ExtractHelper: first-start copy of the packaged resources where the
// package is a plain folder (iOS, desktop). One routine copies the files in
// manifest order, a frame after every fifth, then hands over to the
// pipeline's update step.
#pragma once

#include <string>
#include <vector>

#include "engine/Component.h"

namespace engine {
class Routine;
}

class ExtractHelper : public engine::Component {
 public:
  // The manifest lines of the next extraction.
  static std::vector<std::string> files;
  // Stores the lines, creates "ExtractHelper" under the game manager's parent and starts.
  static ExtractHelper* StartExtracter(const std::vector<std::string>& lines);

 protected:
  void Awake() override;

 private:
  engine::Routine Extract();
};
