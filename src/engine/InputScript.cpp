// The input file's reader and its per-frame feed.
#include "engine/InputScript.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "engine/Text.h"
#include "engine/Time.h"

namespace engine {

namespace {

constexpr int kMaxDragFrames = 100000;
constexpr double kTimeSlack = 1e-6;

std::string_view trim(std::string_view s) { return Trim(s, " \t\r"); }

// Splits off the first blank-separated word of `rest`.
std::string_view nextWord(std::string_view& rest) {
  rest = trim(rest);
  const size_t end = rest.find_first_of(" \t");
  std::string_view word = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  return word;
}

bool parseInt64(std::string_view text, int64_t& out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size();
}

bool parseNumber(std::string_view text, double& out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size() && std::isfinite(out);
}

bool parseWhen(std::string_view word, InputScript::Event& e) {
  if (!word.empty() && word.back() == 's') {
    double seconds = 0;
    if (!parseNumber(word.substr(0, word.size() - 1), seconds) || seconds < 0) return false;
    e.seconds = seconds;
    return true;
  }
  int64_t frame = 0;
  if (!parseInt64(word, frame) || frame < 0) return false;
  e.frame = frame;
  return true;
}

// `count` numbers from `rest` (screen coordinates); false when one is missing or bad.
bool parsePoints(std::string_view& rest, float* out, int count) {
  for (int i = 0; i < count; ++i) {
    double v = 0;
    if (!parseNumber(nextWord(rest), v) || std::fabs(v) > 1e7) return false;
    out[i] = static_cast<float>(v);
  }
  return true;
}

}  // namespace

std::optional<InputScript> InputScript::Parse(std::string_view text, std::string* error) {
  InputScript script;
  int lineNumber = 0;
  auto fail = [&](const std::string& why) -> std::optional<InputScript> {
    if (error) *error = "line " + std::to_string(lineNumber) + ": " + why;
    return std::nullopt;
  };
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    ++lineNumber;
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;

    Event e;
    e.line = lineNumber;
    std::string_view rest = line;
    const std::string_view when = nextWord(rest);
    if (!parseWhen(when, e)) return fail("bad frame or time '" + std::string(when) + "' (a frame number, or seconds like 2.5s)");
    const std::string_view name = nextWord(rest);
    if (name == "press" || name == "keydown" || name == "keyup") {
      e.kind = name == "press" ? Kind::Press : name == "keydown" ? Kind::KeyDown : Kind::KeyUp;
      const std::string_view keyName = trim(rest);
      auto key = keyFromName(keyName);
      if (!key) return fail("unknown key '" + std::string(keyName) + "'");
      e.key = *key;
    } else if (name == "type") {
      e.kind = Kind::Type;
      e.text = std::string(trim(rest));
      if (e.text.empty()) return fail("type needs TEXT");
    } else if (name == "tap") {
      e.kind = Kind::Tap;
      float p[2];
      if (!parsePoints(rest, p, 2)) return fail("tap needs X Y");
      e.from = e.to = {p[0], p[1]};
    } else if (name == "drag") {
      e.kind = Kind::Drag;
      float p[4];
      if (!parsePoints(rest, p, 4)) return fail("drag needs X1 Y1 X2 Y2 [FRAMES]");
      e.from = {p[0], p[1]};
      e.to = {p[2], p[3]};
      if (const std::string_view frames = nextWord(rest); !frames.empty()) {
        int64_t n = 0;
        if (!parseInt64(frames, n) || n < 1 || n > kMaxDragFrames)
          return fail("drag frames '" + std::string(frames) + "' (1 to " + std::to_string(kMaxDragFrames) + ")");
        e.frames = static_cast<int>(n);
      }
    } else {
      return fail(name.empty() ? "no event" : "unknown event '" + std::string(name) + "'");
    }
    if (e.kind == Kind::Tap || e.kind == Kind::Drag) {
      if (!trim(rest).empty()) return fail("unexpected '" + std::string(trim(rest)) + "'");
    }
    script.events_.push_back(e);
  }
  return script;
}

void InputScript::feedDueEvents() {
  const int64_t frame = Time::frameCount();
  const double now = Time::unscaledTime();
  for (Event& e : events_) {
    if (e.fed) continue;
    // A microsecond of slack: a run's time is a sum of frame steps (120 steps
    // of 1/30 s fall just short of 4 s), and "4s" means the frame at 4 s.
    const bool due = e.frame >= 0 ? e.frame <= frame : e.seconds <= now + kTimeSlack;
    if (!due) continue;
    e.fed = true;
    switch (e.kind) {
      case Kind::Press: Input::pressKey(e.key); break;
      case Kind::KeyDown: Input::keyDown(e.key); break;
      case Kind::KeyUp: Input::keyUp(e.key); break;
      case Kind::Tap: Input::tap(e.from); break;
      case Kind::Drag: Input::drag(e.from, e.to, e.frames); break;
      case Kind::Type: Input::typeText(e.text); break;
    }
  }
}

size_t InputScript::pending() const {
  size_t n = 0;
  for (const Event& e : events_) n += e.fed ? 0 : 1;
  return n;
}

void InputScript::Install(std::shared_ptr<InputScript> script) {
  if (!script) {
    Input::setFrameFeed({});
    return;
  }
  Input::setFrameFeed([script] { script->feedDueEvents(); });
}

}  // namespace engine
