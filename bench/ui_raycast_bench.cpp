// The event system's raycast through a panel of 2,000 controls, next to two
// linear scans in plain C++, in one run: of the controls' screen rectangles
// computed once beforehand, and of the controls' rect transforms asked in
// turn whether they hold the point (RectTransformUtility, the geometry of
// each control worked out for each point).
//
// The panel: an overlay canvas at 1334 x 750 holding a panel of 50 x 40
// buttons (each an image with a label), so 4,000 graphics of which the 2,000
// buttons are raycast targets. Both sides answer the same 1,000 points (the
// topmost control holding each, or none) and must agree. Each figure is the
// median of --repeat passes (default 7), the two sides interleaved.
// Goal: the raycast at most 2 times the scan. Also timed: a raycast right
// after a control moved, which first gathers the targets anew.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/Canvas.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/EventSystem.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/RectTransform.h"
#include "engine/RectTransformUtility.h"
#include "engine/Screen.h"
#include "engine/UIButton.h"
#include "engine/UIComponents.h"

namespace {

using Clock = std::chrono::steady_clock;
using engine::GameObject;
using engine::Vector2;

constexpr int kColumns = 50, kRows = 40;

struct Box {
  float x0, y0, x1, y1;
  int id;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

GameObject* rectChild(GameObject* parent, const std::string& name, Vector2 size, Vector2 at) {
  GameObject* g = GameObject::Create(name, engine::TransformKind::Rect);
  g->transform().SetParent(&parent->transform(), false);
  g->rectTransform()->setSizeDelta(size);
  g->rectTransform()->setAnchoredPosition(at);
  return g;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 7;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
  engine::Log::setStderrEnabled(false);
  engine::Engine::instance().reset();
  engine::Engine::instance().setClock(std::make_unique<engine::SteppedClock>(1.0 / 30));
  engine::Screen::setSize(1334, 750);

  GameObject* canvas = GameObject::Create("Canvas", engine::TransformKind::Rect);
  canvas->AddComponent<engine::Canvas>()->UpdateLayout();
  GameObject* panel = rectChild(canvas, "Panel", {1300, 720}, {0, 0});
  std::vector<GameObject*> buttons;
  std::vector<Box> boxes;
  const float w = 24, h = 16;  // 26 x 18 cells
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) {
      const Vector2 at{-650 + 13 + 26.0f * c, -360 + 9 + 18.0f * r};
      GameObject* b = rectChild(panel, "Btn", {w, h}, at);
      b->AddComponent<engine::Image>();
      b->AddComponent<engine::UIButton>();
      GameObject* label = rectChild(b, "Label", {w, h}, {0, 0});
      label->AddComponent<engine::Text>()->raycastTarget = false;
      buttons.push_back(b);
      // On the overlay, canvas units are pixels from the lower left.
      const float cx = 667 + at.x, cy = 375 + at.y;
      boxes.push_back({cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2, static_cast<int>(buttons.size()) - 1});
    }
  engine::Engine::instance().step();

  std::mt19937 rng(7);
  std::uniform_real_distribution<float> px(0, 1334), py(0, 750);
  std::vector<Vector2> points(1000);
  for (auto& p : points) p = {px(rng), py(rng)};

  // Both sides once, to check they agree.
  int agree = 0, hits = 0;
  for (const Vector2 p : points) {
    GameObject* hit = engine::EventSystem::ObjectAt(p);
    int found = -1;
    for (auto it = boxes.rbegin(); it != boxes.rend(); ++it)
      if (p.x >= it->x0 && p.x <= it->x1 && p.y >= it->y0 && p.y <= it->y1) {
        found = it->id;
        break;
      }
    agree += (found < 0 ? hit == nullptr : hit == buttons[static_cast<size_t>(found)]) ? 1 : 0;
    hits += found >= 0 ? 1 : 0;
  }

  // Topmost first: the last button holding the point.
  auto scanRects = [&](Vector2 p) {
    for (auto it = buttons.rbegin(); it != buttons.rend(); ++it)
      if (engine::RectTransformUtility::RectangleContainsScreenPoint(*(*it)->rectTransform(), p, nullptr))
        return static_cast<int>(it - buttons.rbegin());
    return -1;
  };
  // A raycast right after a control moved (to where it was): the event
  // system works the list of targets out again first.
  auto changed = [&](Vector2 p, size_t i) {
    engine::RectTransform* moved = buttons[i % buttons.size()]->rectTransform();
    moved->setAnchoredPosition(moved->anchoredPosition());
    return engine::EventSystem::ObjectAt(p) != nullptr;
  };
  constexpr size_t kChangedPoints = 50;
  std::vector<double> raycast, scan, rects, rebuilt;
  volatile long sink = 0;
  for (int pass = 0; pass < repeat; ++pass) {
    auto t0 = Clock::now();
    for (const Vector2 p : points) sink = sink + (engine::EventSystem::ObjectAt(p) != nullptr);
    auto t1 = Clock::now();
    for (const Vector2 p : points) {
      int found = -1;
      for (auto it = boxes.rbegin(); it != boxes.rend(); ++it)
        if (p.x >= it->x0 && p.x <= it->x1 && p.y >= it->y0 && p.y <= it->y1) {
          found = it->id;
          break;
        }
      sink = sink + found;
    }
    auto t2 = Clock::now();
    for (const Vector2 p : points) sink = sink + scanRects(p);
    auto t3 = Clock::now();
    for (size_t i = 0; i < kChangedPoints; ++i) sink = sink + changed(points[i], i);
    auto t4 = Clock::now();
    rebuilt.push_back(std::chrono::duration<double, std::micro>(t4 - t3).count() / kChangedPoints);
    raycast.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() / points.size());
    scan.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count() / points.size());
    rects.push_back(std::chrono::duration<double, std::micro>(t3 - t2).count() / points.size());
  }
  const double r = median(raycast), s = median(scan), t = median(rects), b = median(rebuilt);
  std::printf("ui_raycast_bench: %d controls, %zu points (%d on a control), %d of them agree\n",
              kColumns * kRows, points.size(), hits, agree);
  std::printf("  raycast                           %10.2f us a point\n", r);
  std::printf("  linear scan of ready rectangles   %10.2f us a point\n", s);
  std::printf("  linear scan of rect transforms    %10.2f us a point\n", t);
  std::printf("  raycast after a control moved     %10.2f us a point\n", b);
  std::printf("  ratio to the ready rectangles     %10.2f (goal: at most 2)\n", r / s);
  std::printf("  ratio to the rect transforms      %10.2f\n", r / t);
  return agree == static_cast<int>(points.size()) ? 0 : 1;
}
