// HttpView: the server picker of the test channels. Six buttons, each sets
// the channel and the status gateway, calls the launcher's completion
// callback (which starts the status query) and hides the picker.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "engine/Component.h"
#include "engine/Object.h"

namespace engine {
class UIButton;
}

class HttpView : public engine::Component {
 public:
  static constexpr std::array<const char*, 6> kButtonNames = {
      "btn_pt147", "btn_home_pt147", "btn_home_cn_pt147", "btn_cn_pt147", "btn_googleTest", "btn_google"};
  static bool isButtonName(const std::string& name);

  engine::Handle<engine::UIButton> btn_pt147, btn_home_pt147, btn_home_cn_pt147, btn_cn_pt147, btn_googleTest,
      btn_google;

  // The first call finds the buttons and arms them; later calls change nothing.
  void Show(std::function<void()> callback);
  bool shown() const { return shown_; }

 private:
  void chosen(int androidChannel, int iosChannel);

  std::function<void()> callback_;
  bool isIOS_ = false;
  bool shown_ = false;
};
