// Scheduled input for a headless run (`velmor run --input FILE`): one event
// per line, fed to Input when the frame it names begins.
//
//   # a comment; blank lines are skipped
//   WHEN EVENT ARGUMENTS
//
//   WHEN    a frame number (Time.frameCount of the frame that sees the
//           event; the first frame is 1, and 0 means the first too), or
//           seconds with an "s" ("2.5s": the first frame whose unscaled
//           time since the start has reached 2.5 s)
//   EVENT   press KEY                   the key goes down, and up again in the next frame
//           keydown KEY                 the key goes down and stays held ...
//           keyup KEY                   ... until this
//           type TEXT                   the rest of the line typed (UTF-8) into the focused
//                                       input field; backspace and return are keys
//           tap X Y                     the finger (the left mouse button on the desktop
//                                       and editor profiles) down at X Y, up in the next frame
//           drag X1 Y1 X2 Y2 [FRAMES]   down at X1 Y1, then FRAMES frames (10 when left
//                                       out, at most 100000) of moves ending at X2 Y2, and
//                                       up there in the frame after the last move
//   KEY     the rest of the line: a key's input name ("space", "a", "left shift",
//           "escape", "up") or its KeyCode name ("Space", "LeftShift", "Escape")
//   X Y     screen pixels from the lower left corner, as Input.mousePosition
//
// Events that fall due in the same frame are fed in the order of the file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Input.h"
#include "engine/Math.h"

namespace engine {

class InputScript {
 public:
  enum class Kind { Press, KeyDown, KeyUp, Tap, Drag, Type };
  struct Event {
    int line = 0;
    int64_t frame = -1;   // due at this frame, or
    double seconds = -1;  // at this unscaled time
    Kind kind = Kind::Press;
    KeyCode key = KeyCode::None;
    Vector2 from, to;
    int frames = 10;
    std::string text;  // Type
    bool fed = false;
  };

  // The script of a file's text; nullopt and `error` ("line 3: unknown event
  // 'jump'") when a line does not parse. Nothing is scheduled then.
  static std::optional<InputScript> Parse(std::string_view text, std::string* error = nullptr);

  // Feeds the events that are due to Input; called when a frame begins.
  void feedDueEvents();
  const std::vector<Event>& events() const { return events_; }
  size_t pending() const;

  // Makes `script` the feed of Input's frames (it stays alive with the
  // feed); null stops it.
  static void Install(std::shared_ptr<InputScript> script);

 private:
  std::vector<Event> events_;
};

}  // namespace engine
