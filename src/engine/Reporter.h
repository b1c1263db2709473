// Reporter: the engine's in-game log viewer. It hears the engine log (every
// level, from any thread) and shows the newest lines on an overlay canvas
// in the upper half of the screen, coloured by level, under a title with
// the counts. A drag along the strip at its right edge scrolls back through
// the history (one line per line height dragged, down for older lines);
// "Clear" empties it. Elsewhere pointers pass through to the game.
//
// Limits: the history keeps the newest kMaxLines lines (older ones are
// dropped, and counted); kVisibleLines lines show at once; a line is cut
// at kMaxLineBytes. While scrolled back the view stays on the same lines as
// new ones arrive; scrolling to the newest follows the log again.
//
// The viewer's object tree is a built-in template (BuiltinResources.h,
// "Reporter"); the component finds its parts by path when it wakes.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/Component.h"
#include "engine/Log.h"
#include "engine/Object.h"

namespace engine {

class GameObject;
class Text;

class Reporter : public Component {
 public:
  static constexpr size_t kMaxLines = 1000;
  static constexpr int kVisibleLines = 12;
  static constexpr size_t kMaxLineBytes = 400;
  static constexpr float kLineHeight = 24;

  struct Line {
    LogLevel level;
    std::string text;
  };

  Reporter() = default;
  Reporter(const Reporter& other) : Component(other) {}  // a copy hears the log on its own
  ~Reporter() override;

  const std::deque<Line>& lines() const { return lines_; }
  // The lines on screen now, oldest first.
  std::vector<std::string> shownLines() const;
  size_t dropped() const { return dropped_; }
  // How many lines the view is scrolled back from the newest (0: following).
  int scrollBack() const { return scrollBack_; }
  // Positive: towards older lines; kept within the history.
  void Scroll(int lines);
  void Clear();

  // The viewer's template: an inactive tree outside the scene.
  static GameObject* CreateTemplate();

 protected:
  void Awake() override;
  void OnDestroy() override;
  void LateUpdate() override;

 private:
  class Sink;
  void take();
  void refresh();
  // The history indices on screen: [first, end).
  std::pair<int, int> visibleRange() const;

  std::shared_ptr<Sink> sink_;
  std::deque<Line> lines_;
  size_t dropped_ = 0;
  size_t counts_[3] = {0, 0, 0};
  int scrollBack_ = 0;
  float dragCarry_ = 0;  // dragged distance not yet a whole line
  bool dirty_ = true;
  Handle<Text> title_;
  std::vector<Handle<Text>> rows_;
};

}  // namespace engine
