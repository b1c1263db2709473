// The video player's frames in a raw image, its errors in the overlay.
#include "ui/AVPlayOnUGUI.h"

#include "core/Ports.h"
#include "engine/ComponentRegistry.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Texture.h"

void AVPlayOnUGUI::Start() {
  UI = DisplayUI::RawImage;
  player = GetComponent<engine::VideoPlayer>();
  rawImage = GetComponent<engine::RawImage>();
  if (!player || !rawImage)
    engine::Log::warning("AVPlayOnUGUI on '" + gameObject().path() + "': needs a VideoPlayer and a RawImage beside it");
  if (engine::VideoPlayer* p = player.get()) {
    // The player draws nothing itself: its frames are read here.
    p->renderMode = engine::VideoRenderMode::APIOnly;
    errorHandler_ = p->errorReceived.AddListener(
        [](engine::VideoPlayer&, const std::string& message) { Port<IErrorLog>::get().Log({message}); });
  }
}

void AVPlayOnUGUI::Update() {
  engine::VideoPlayer* p = player.get();
  engine::RawImage* raw = rawImage.get();
  if (!p || !raw) return;
  // Until the first frame is decoded the raw image keeps the template's texture.
  if (auto frame = p->texture(); frame && raw->picture() != frame) raw->setPicture(std::move(frame));
}

void AVPlayOnUGUI::OnDestroy() {
  if (engine::VideoPlayer* p = player.get(); p && errorHandler_) p->errorReceived.RemoveListener(errorHandler_);
  errorHandler_ = 0;
}

void registerVideoUIComponents(engine::ComponentRegistry& registry) {
  registry.add<AVPlayOnUGUI>("AVPlayOnUGUI")
      .enumField("UI", &AVPlayOnUGUI::UI,
                 {{"None", AVPlayOnUGUI::DisplayUI::None},
                  {"Image", AVPlayOnUGUI::DisplayUI::Image},
                  {"RawImage", AVPlayOnUGUI::DisplayUI::RawImage}});
}
