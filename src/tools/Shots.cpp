// Shots of a run: when each is due, and writing it.
#include "tools/Shots.h"

#include <algorithm>

#include "engine/Log.h"
#include "engine/Milestones.h"
#include "engine/Time.h"
#include "launcher/StartLoading.h"
#include "render/Renderer.h"

namespace tools {

// Parses shot requests and takes each picture once its stage is reached. Requests wait in a
// pending list; check() tests them against the frame counter, the loading screen or the
// milestones, and drops each one it takes, written or not. finish() runs a last check and then
// settles what is left, so it belongs after the last frame.
std::optional<ShotRequest> parseShot(const std::string& text, std::string* why) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 >= text.size()) {
    if (why) *why = "expected STAGE=FILE.png, got \"" + text + "\"";
    return std::nullopt;
  }
  ShotRequest request{text.substr(0, eq), text.substr(eq + 1)};
  if (request.stage.rfind("frame:", 0) == 0) {
    const std::string n = request.stage.substr(6);
    // At most 12 digits pass, so std::stoll can neither throw nor overflow: "frame:120" gives 120.
    // A sign is refused too, which leaves negative values to mean "not a frame stage".
    if (n.empty() || n.size() > 12 || n.find_first_not_of("0123456789") != std::string::npos) {
      if (why) *why = "expected frame:N with a frame count N, got \"" + request.stage + "\"";
      return std::nullopt;
    }
    request.frame = std::stoll(n);
  }
  return request;
}

ShotTaker::ShotTaker(std::vector<ShotRequest> requests) : pending_(std::move(requests)) {}
ShotTaker::~ShotTaker() = default;

bool ShotTaker::due(const ShotRequest& request) const {
  // Never due here, so check() leaves it pending for finish() to take.
  if (request.stage == "end") return false;
  if (request.frame >= 0) return engine::Time::frameCount() >= request.frame;
  if (request.stage == "loading") {
    const LoadingScreenState state = StartLoading::CurrentState();
    return state.exists && state.loadVisible && !state.tip.empty() && state.maxValue > 0 && state.value > 0 &&
           state.value < state.maxValue;
  }
  return engine::Milestones::reached(request.stage);
}

void ShotTaker::take(const ShotRequest& request) {
  if (!renderer_) renderer_ = std::make_unique<render::Renderer>();
  std::string error;
  if (renderer_->shoot(request.path, &error)) {
    engine::Log::info("shot " + request.stage + ": " + request.path);
    written_.push_back(request.path);
  } else {
    engine::Log::error("shot " + request.stage + ": " + error);
    ++failures_;
  }
}

void ShotTaker::check() {
  if (pending_.empty()) return;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (!due(*it)) {
      ++it;
      continue;
    }
    take(*it);
    // Erased even when the write failed, so a bad path counts one failure instead of one per
    // frame.
    it = pending_.erase(it);
  }
}

void ShotTaker::finish() {
  check();
  for (const ShotRequest& request : pending_) {
    if (request.stage == "end") take(request);
    else engine::Log::warning("shot " + request.stage + ": the run never reached it; no " + request.path);
  }
  pending_.clear();
}

}  // namespace tools
