// The sound manager: background track with cross-fades, effect and skill sounds.
#pragma once

#include <string>

#include "framework/Base.h"

class SoundManager : public Manager {
 public:
  // `type` 1 plays on the effect source; anything else as an overlapping one-shot.
  void PlayEffectSound(const std::string& audioName, const std::string& abName, int type);
};
