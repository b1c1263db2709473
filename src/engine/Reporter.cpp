// The in-game log viewer and its template.
#include "engine/Reporter.h"

#include <algorithm>
#include <mutex>

#include "engine/Canvas.h"
#include "engine/EventTrigger.h"
#include "engine/GameObject.h"
#include "engine/Layout.h"
#include "engine/RectTransform.h"
#include "engine/UIButton.h"
#include "engine/UIComponents.h"
#include "engine/UIEffects.h"

namespace engine {

// Lines from any thread wait here until the main thread takes them.
class Reporter::Sink final : public LogSink {
 public:
  // Runs on whichever thread logs, so it touches only the fields under the mutex. The queue is
  // capped at kMaxLines: if the main thread takes nothing for a while, the oldest waiting line
  // gives way and is counted in lost_.
  void write(LogLevel level, std::string_view line) override {
    std::lock_guard lock(mutex_);
    if (pending_.size() >= kMaxLines) {
      pending_.pop_front();
      ++lost_;
    }
    pending_.push_back({level, std::string(line.substr(0, kMaxLineBytes))});
  }
  // Moves the whole queue out under the lock, so the caller can work through it without holding up
  // threads that log. The lost count is handed over once and starts again from zero.
  std::deque<Line> takeAll(size_t& lost) {
    std::lock_guard lock(mutex_);
    lost = lost_;
    lost_ = 0;
    return std::exchange(pending_, {});
  }

 private:
  std::mutex mutex_;
  std::deque<Line> pending_;
  size_t lost_ = 0;
};

namespace {

constexpr int kSortingOrder = 32000;  // above every game canvas

Color levelColor(LogLevel level) {
  switch (level) {
    case LogLevel::Warning: return {1, 0.85f, 0.3f, 1};
    case LogLevel::Error: return {1, 0.45f, 0.4f, 1};
    default: return {0.92f, 0.92f, 0.92f, 1};
  }
}

// Sets anchors and pivot only. The size delta keeps its default of 100 by 100 until the caller
// sets a size or offsets.
GameObject* part(const char* name, GameObject* parent, Vector2 anchorMin, Vector2 anchorMax, Vector2 pivot) {
  GameObject* g = GameObject::CreateAsset(name, TransformKind::Rect);
  g->transform().SetParent(&parent->transform(), false);
  RectTransform* r = g->rectTransform();
  r->setAnchorMin(anchorMin);
  r->setAnchorMax(anchorMax);
  r->setPivot(pivot);
  return g;
}

Text* label(GameObject* g, const std::string& text, int size, TextAnchor alignment) {
  auto* t = g->AddComponent<Text>();
  t->text = text;
  t->fontSize = size;
  t->alignment = alignment;
  t->color = levelColor(LogLevel::Info);
  // Labels take no pointers, so a press on the caption is left to the button around it.
  t->raycastTarget = false;
  t->horizontalOverflow = HorizontalWrapMode::Overflow;
  return t;
}

}  // namespace

// The names given here form the paths that Awake() looks up, such as "Panel/Lines/Line0". Awake()
// skips a part it can't find without an error, so a name must change in both places.
GameObject* Reporter::CreateTemplate() {
  GameObject* root = GameObject::CreateAsset("Reporter", TransformKind::Rect);
  auto* canvas = root->AddComponent<Canvas>();
  canvas->renderMode = RenderMode::ScreenSpaceOverlay;
  canvas->sortingOrder = kSortingOrder;
  root->AddComponent<Reporter>();

  // The upper half of the screen.
  GameObject* panel = part("Panel", root, {0, 0.5f}, {1, 1}, {0.5f, 0.5f});
  // Zero makes the panel fill its anchored area exactly; the default of 100 would overhang it by
  // 50 on each side.
  panel->rectTransform()->setSizeDelta({0, 0});
  // The panel lets pointers through to the game; only its strip and button take them.
  auto* shade = panel->AddComponent<Image>();
  shade->color = {0, 0, 0, 0.78f};
  shade->raycastTarget = false;
  panel->AddComponent<RectMask2D>();

  GameObject* strip = part("Scroll", panel, {1, 0}, {1, 1}, {1, 0.5f});
  // Both x anchors sit on the panel's right edge, so the strip is 32 wide and ends 4 short of that
  // edge. The 42 left free at the top makes room for the title and the button.
  strip->rectTransform()->setOffsetMin({-36, 6});
  strip->rectTransform()->setOffsetMax({-4, -42});
  strip->AddComponent<Image>()->color = {1, 1, 1, 0.14f};
  strip->AddComponent<EventTrigger>();

  GameObject* title = part("Title", panel, {0, 1}, {1, 1}, {0, 1});
  title->rectTransform()->setOffsetMin({10, -36});
  title->rectTransform()->setOffsetMax({-120, -4});
  label(title, "Log", 20, TextAnchor::MiddleLeft);

  GameObject* clear = part("Clear", panel, {1, 1}, {1, 1}, {1, 1});
  clear->rectTransform()->setSizeDelta({100, 30});
  clear->rectTransform()->setAnchoredPosition({-10, -5});
  clear->AddComponent<Image>()->color = {0.35f, 0.35f, 0.4f, 1};
  clear->AddComponent<UIButton>();
  GameObject* caption = part("Text", clear, {0, 0}, {1, 1}, {0.5f, 0.5f});
  caption->rectTransform()->setSizeDelta({0, 0});
  label(caption, "Clear", 18, TextAnchor::MiddleCenter);

  GameObject* rows = part("Lines", panel, {0, 0}, {1, 1}, {0.5f, 0.5f});
  rows->rectTransform()->setOffsetMin({10, 6});
  // The rows end 44 from the right edge, 8 clear of the strip, which begins at 36.
  rows->rectTransform()->setOffsetMax({-44, -42});
  auto* list = rows->AddComponent<VerticalLayoutGroup>();
  list->childForceExpandHeight = false;
  for (int i = 0; i < kVisibleLines; ++i) {
    GameObject* row = part(("Line" + std::to_string(i)).c_str(), rows, {0, 1}, {0, 1}, {0.5f, 0.5f});
    label(row, "", 18, TextAnchor::MiddleLeft);
    row->AddComponent<LayoutElement>()->preferredHeight = kLineHeight;
  }
  return root;
}

// The log lets go of the sink in OnDestroy, which every awake viewer gets;
// the log itself may be gone when the last objects go at process exit.
Reporter::~Reporter() = default;

// Lines start to collect in the sink from here on and wait for the next LateUpdate().
void Reporter::Awake() {
  sink_ = std::make_shared<Sink>();
  Log::addSink(sink_);
  if (Transform* t = transform().Find("Panel/Title"))
    title_ = Handle<Text>(t->gameObject().GetComponent<Text>());
  // A missing row is left out, so rows_ can be shorter than kVisibleLines; refresh() goes by its
  // actual size.
  for (int i = 0; i < kVisibleLines; ++i)
    if (Transform* t = transform().Find("Panel/Lines/Line" + std::to_string(i)))
      rows_.emplace_back(t->gameObject().GetComponent<Text>());

  // The listeners capture a handle instead of this, and do nothing when it no longer resolves to a
  // viewer.
  Handle<Reporter> self(this);
  if (Transform* t = transform().Find("Panel/Clear"))
    if (auto* button = t->gameObject().GetComponent<UIButton>())
      button->onClick.AddListener([self] {
        if (Reporter* r = self.get()) r->Clear();
      });
  if (Transform* t = transform().Find("Panel/Scroll"))
    if (auto* trigger = t->gameObject().GetComponent<EventTrigger>())
      trigger->AddEntry(EventTriggerType::Drag)->callback.AddListener([self](const std::shared_ptr<BaseEventData>& data) {
        Reporter* r = self.get();
        auto* pointer = dynamic_cast<PointerEventData*>(data.get());
        if (!r || !pointer) return;
        // Dragging down pulls older lines into view.
        r->dragCarry_ -= pointer->delta.y;
        // The cast rounds towards zero, so both directions behave alike. A delta.y of -30 from
        // rest carries 30, which scrolls one line and leaves 6 for the next event; +30 scrolls one
        // line the other way and leaves -6.
        const int whole = static_cast<int>(r->dragCarry_ / kLineHeight);
        r->dragCarry_ -= static_cast<float>(whole) * kLineHeight;
        if (whole != 0) r->Scroll(whole);
      });
}

// With sink_ reset, a later take() returns at once.
void Reporter::OnDestroy() {
  if (sink_) Log::removeSink(sink_);
  sink_.reset();
}

// Moves waiting lines into the history on the main thread, which alone touches lines_ and the
// counts, so those need no lock.
void Reporter::take() {
  if (!sink_) return;
  size_t lost = 0;
  std::deque<Line> fresh = sink_->takeAll(lost);
  dropped_ += lost;
  if (fresh.empty()) return;
  for (Line& line : fresh) {
    // The level's numeric value is the index, so LogLevel must stay within 0 to 2 in the order
    // refresh() prints: info, warnings, errors. Counts run since the last Clear() and do not fall
    // when old lines are trimmed.
    ++counts_[static_cast<int>(line.level)];
    lines_.push_back(std::move(line));
    // Scrolled back, the view stays on the lines it shows.
    if (scrollBack_ > 0) ++scrollBack_;
  }
  while (lines_.size() > kMaxLines) {
    lines_.pop_front();
    ++dropped_;
  }
  // At the far end the view has to move, because its oldest lines are gone. With 1000 lines and
  // scrollBack_ 988, one new line makes it 989, the trim restores 1000 lines, and this brings it
  // back to 988.
  scrollBack_ = std::min(scrollBack_, std::max(0, static_cast<int>(lines_.size()) - kVisibleLines));
  dirty_ = true;
}

// With 100 lines and scrollBack_ 5 the range is [83, 95). With fewer than kVisibleLines lines it
// starts at 0 and the spare rows stay blank.
std::pair<int, int> Reporter::visibleRange() const {
  const int end = static_cast<int>(lines_.size()) - scrollBack_;
  return {std::max(0, end - kVisibleLines), end};
}

std::vector<std::string> Reporter::shownLines() const {
  std::vector<std::string> out;
  const auto [first, end] = visibleRange();
  for (int i = first; i < end; ++i) out.push_back(lines_[static_cast<size_t>(i)].text);
  return out;
}

void Reporter::Scroll(int lines) {
  const int most = std::max(0, static_cast<int>(lines_.size()) - kVisibleLines);
  scrollBack_ = std::clamp(scrollBack_ + lines, 0, most);
  dirty_ = true;
}

// Lines still waiting in the sink are not discarded; they appear with the next take().
void Reporter::Clear() {
  lines_.clear();
  dropped_ = 0;
  counts_[0] = counts_[1] = counts_[2] = 0;
  scrollBack_ = 0;
  dirty_ = true;
}

void Reporter::LateUpdate() {
  // Taken before the dirty check, so new lines are drawn in this same call.
  take();
  if (dirty_) refresh();
}

void Reporter::refresh() {
  dirty_ = false;
  if (Text* t = title_.get()) {
    std::string text = "Log  " + std::to_string(counts_[0]) + " info  " + std::to_string(counts_[1]) + " warnings  " +
                       std::to_string(counts_[2]) + " errors";
    if (dropped_ > 0) text += "  (" + std::to_string(dropped_) + " older dropped)";
    if (scrollBack_ > 0) text += "  [" + std::to_string(scrollBack_) + " back]";
    t->text = text;
  }
  const auto [first, end] = visibleRange();
  for (size_t row = 0; row < rows_.size(); ++row) {
    Text* t = rows_[row].get();
    if (!t) continue;
    const int index = first + static_cast<int>(row);
    if (index < end) {
      t->text = lines_[static_cast<size_t>(index)].text;
      t->color = levelColor(lines_[static_cast<size_t>(index)].level);
    } else {
      // The rows are reused, so one past the end would otherwise go on showing an old line.
      t->text.clear();
    }
  }
}

}  // namespace engine
