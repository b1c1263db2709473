// TestPanel: the launcher's address test panel, shown while the launcher's
// isTest is 1. Two input fields edit AppConst.HttpAddress and
// AppConst.WebUrl, and the button "开 始" starts the status query (Begin).
// It is real UI on an overlay canvas of its own, so pictures show it and
// taps and typed text reach it; the launcher places it on every GUI pass
// at the screen positions the panel's layout gives (Main::LayoutTestPanel).
// A field shows the address as it is now unless the player is editing it.
#pragma once

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Object.h"
#include "launcher/Main.h"

namespace engine {
class GameObject;
class InputField;
class UIButton;
}  // namespace engine

class TestPanel : public engine::Component {
 public:
  static constexpr int kSortingOrder = 31000;  // over the game, under the log viewer

  // The panel's object at the scene root, wired to `launcher`.
  static TestPanel* Create(Main& launcher);

  engine::InputField* httpAddressField() const;
  engine::InputField* webUrlField() const;
  engine::UIButton* startButton() const;

  // Places the controls at the layout's GUI rects (from the top-left, y down)
  // and shows the addresses of fields not being edited.
  void Place(const Main::TestPanelLayout& layout);

 private:
  engine::Handle<engine::InputField> httpAddress_, webUrl_;
  engine::Handle<engine::UIButton> start_;
};
