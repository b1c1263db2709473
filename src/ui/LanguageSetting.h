// LanguageSetting: a view that marks a label whose text the scripts localise
// by message id. It does nothing by itself; Util.GetLangGameObjects finds
// the marked objects.
#pragma once

#include <cstdint>

#include "core/Manager.h"

class LanguageSetting : public View {
 public:
  int32_t messageId = 0;  // set in the template
};
