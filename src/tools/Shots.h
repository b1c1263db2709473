// Pictures of the screen during a run: `velmor run --shot STAGE=FILE.png`
// and `velmor demo --shots DIR`. A stage is a milestone (as for --until, and
// the demo's script stages), "frame:N" (once N frames have run), "loading"
// (the first frame whose loading bar stands part-way, with its tip) or
// "end" (when the run stops). Each shot is taken once, before the next
// frame starts, so it shows the frame that reached its stage.
//
// Without shots nothing is drawn and no renderer is made.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace render {
class Renderer;
}

namespace tools {

struct ShotRequest {
  std::string stage;
  std::string path;
  int64_t frame = -1;  // for "frame:N"
};

// "STAGE=FILE.png"; nullopt (and `why`) for a malformed request.
std::optional<ShotRequest> parseShot(const std::string& text, std::string* why);

class ShotTaker {
 public:
  explicit ShotTaker(std::vector<ShotRequest> requests);
  ~ShotTaker();

  bool empty() const { return pending_.empty(); }
  // Takes the shots whose stage is reached. Cheap when there are none.
  void check();
  // Takes the "end" shots and names the others that never came.
  void finish();
  // The pictures written so far, in the order taken.
  const std::vector<std::string>& written() const { return written_; }
  int failures() const { return failures_; }

 private:
  bool due(const ShotRequest& request) const;
  void take(const ShotRequest& request);

  std::vector<ShotRequest> pending_;
  std::vector<std::string> written_;
  std::unique_ptr<render::Renderer> renderer_;  // made at the first shot
  int failures_ = 0;
};

}  // namespace tools
