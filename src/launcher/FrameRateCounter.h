// A development aid on test channels: frames per second over the last half
// second, and the number of live engine objects, as one text line.
#pragma once

#include <string>

#include "engine/Component.h"

class FrameRateCounter : public engine::Component {
 public:
  float fps() const { return fps_; }
  const std::string& text() const { return text_; }

 protected:
  void Update() override;

 private:
  double elapsed_ = 0;
  int frames_ = 0;
  float fps_ = 0;
  std::string text_;
};
