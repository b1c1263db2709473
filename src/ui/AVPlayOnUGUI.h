// AVPlayOnUGUI: shows the frames of the video player on its object inside the
// raw image beside it, so a panel can play a clip whose settings come from
// its template, and writes the player's errors into the error log overlay.
#pragma once

#include "engine/Component.h"
#include "engine/Object.h"
#include "engine/UIComponents.h"
#include "engine/VideoPlayer.h"

namespace engine {
class ComponentRegistry;
}

class AVPlayOnUGUI : public engine::Component {
 public:
  // Where the frames go; always RawImage once the component has started.
  enum class DisplayUI { None = 0, Image = 1, RawImage = 2 };

  AVPlayOnUGUI() = default;
  // A copy finds its own player and raw image when it starts.
  AVPlayOnUGUI(const AVPlayOnUGUI& other) : Component(other), UI(other.UI) {}

  engine::Handle<engine::VideoPlayer> player;
  engine::Handle<engine::RawImage> rawImage;
  DisplayUI UI = DisplayUI::None;

  std::string typeName() const override { return "AVPlayOnUGUI"; }

 protected:
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  int errorHandler_ = 0;  // the subscription to the player's errors
};

// Registers "AVPlayOnUGUI" (UI) for scene and template files.
void registerVideoUIComponents(engine::ComponentRegistry& registry);
