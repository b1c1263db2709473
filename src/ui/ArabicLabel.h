// ArabicLabel: the self-updating shaped label. It shapes its source text
// into the label (Text) on the same object and shapes it again whenever the
// source, the label's font size or its rectangle's size changes.
#pragma once

#include <string>

#include "engine/Component.h"
#include "engine/Math.h"

class ArabicLabel : public engine::Component {
 public:
  std::string sourceText;
  bool showTashkeel = false;
  bool useHinduNumbers = false;

  // Shapes sourceText into the label now (nothing when the object has no label).
  void Refresh();

 protected:
  void Awake() override { Refresh(); }
  void LateUpdate() override;

 private:
  struct Shaped {
    std::string source;
    bool showTashkeel = false;
    bool useHinduNumbers = false;
    int fontSize = 0;
    engine::Vector2 size;
    bool operator==(const Shaped&) const = default;
  };
  Shaped current() const;
  Shaped last_;
  bool shaped_ = false;
};
