// Building blocks of the UI tests' scenes: a laid-out canvas and a rect child.
#pragma once

#include <string>

#include "engine/Canvas.h"
#include "engine/GameObject.h"
#include "engine/Math.h"
#include "engine/RectTransform.h"

namespace enginetest {

// A root canvas with its sorting order, laid out over the screen.
inline engine::GameObject* makeCanvas(const std::string& name, int sortingOrder) {
  engine::GameObject* g = engine::GameObject::Create(name, engine::TransformKind::Rect);
  engine::Canvas* c = g->AddComponent<engine::Canvas>();
  c->sortingOrder = sortingOrder;
  c->UpdateLayout();
  return g;
}

// A rect of `size` at `at` (anchored in the parent's centre) under `parent`.
inline engine::GameObject* rectChild(engine::GameObject* parent, const std::string& name, engine::Vector2 size,
                                     engine::Vector2 at) {
  engine::GameObject* g = engine::GameObject::Create(name, engine::TransformKind::Rect);
  g->transform().SetParent(&parent->transform(), false);
  g->rectTransform()->setSizeDelta(size);
  g->rectTransform()->setAnchoredPosition(at);
  return g;
}

}  // namespace enginetest
