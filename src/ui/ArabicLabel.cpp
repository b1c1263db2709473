// ArabicLabel: shaping into the label and keeping it shaped.
#include "ui/ArabicLabel.h"

#include "engine/RectTransform.h"
#include "engine/UIComponents.h"
#include "ui/ArabicSupport.h"

// Shapes the source text into the label beside it; each late update compares the current inputs
// with those stored by the last Refresh.
ArabicLabel::Shaped ArabicLabel::current() const {
  Shaped s{sourceText, showTashkeel, useHinduNumbers, 0, {}};
  if (auto* label = GetComponent<engine::Text>()) s.fontSize = label->fontSize;
  if (auto* rect = gameObject().rectTransform()) s.size = rect->rect().size();
  return s;
}

void ArabicLabel::Refresh() {
  engine::Text* label = GetComponent<engine::Text>();
  if (!label) return;
  label->text = ArabicSupport::Fix(sourceText, showTashkeel, useHinduNumbers);
  last_ = current();
  shaped_ = true;
}

void ArabicLabel::LateUpdate() {
  // Without a label Refresh leaves shaped_ false, so the next late update tries again.
  if (!shaped_ || !(current() == last_)) Refresh();
}
