// The sound manager.
#include "ui/SoundManager.h"

void SoundManager::PlayEffectSound(const std::string& audioName, const std::string& abName, int type) {}
