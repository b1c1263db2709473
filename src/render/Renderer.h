// Pictures of the headless client's screen: the scene drawn as its cameras
// see it, at the screen's size.
//
// Cameras draw in depth order, each clearing as its clear flags say, then
// the canvases and other drawables it sees (its culling mask against the
// canvas's layer): screen-space-camera canvases of that camera and world-
// space canvases, by sorting order, then farther first, then scene order.
// Overlay canvases come last, by sorting order. A nested canvas that
// overrides sorting is drawn as a canvas of its own. Inside a canvas the
// objects are drawn parents first, siblings in order, with canvas-group
// alpha, masks clipping the children, toggles hiding their check mark while
// off and input fields showing their text or placeholder.
//
// Nothing here runs unless a picture is asked for; a Renderer keeps the
// decoded pictures, fonts and laid-out texts between pictures.
#pragma once

#include <memory>
#include <string>

#include "render/Picture.h"

namespace render {

class Renderer {
 public:
  Renderer();
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // The screen now (opaque RGBA, Screen::width() x Screen::height()).
  Picture render();
  // render() written as a PNG at `path` (whole, replaced atomically).
  bool shoot(const std::string& path, std::string* error = nullptr);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace render
